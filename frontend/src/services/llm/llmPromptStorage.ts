// The user's overrides of the six prompt texts; absent fields fall back to
// the back end's defaults.
import type { LlmPromptOverrides } from '../../ipc/types/llm';
import type { SettingsProfileLlmPrompt } from '../../ipc/types/profile';
import { readStoredString, removeStored, writeStoredString } from '../../utils/safeStorage';
import { LlmConfigValidationError } from './llmRuntimeErrors';

export const LLM_PROMPT_FIELDS = [
  'stageBSystem',
  'stageBInstructions',
  'autoPunctuateSystem',
  'autoPunctuateInstructions',
  'exportPolishSystem',
  'exportPolishInstructions',
] as const;

export type LlmPromptField = (typeof LLM_PROMPT_FIELDS)[number];
export type { LlmPromptOverrides };
export type LlmPromptDefaults = Record<LlmPromptField, string>;
export type LlmPromptDraft = Record<LlmPromptField, string>;

const STORAGE_KEY: Readonly<Record<LlmPromptField, string>> = {
  stageBSystem: 'velto.llm.prompt.stageBSystem',
  stageBInstructions: 'velto.llm.prompt.stageBInstructions',
  autoPunctuateSystem: 'velto.llm.prompt.autoPunctuateSystem',
  autoPunctuateInstructions: 'velto.llm.prompt.autoPunctuateInstructions',
  exportPolishSystem: 'velto.llm.prompt.exportPolishSystem',
  exportPolishInstructions: 'velto.llm.prompt.exportPolishInstructions',
};

const PROFILE_KEY: Readonly<Record<LlmPromptField, keyof SettingsProfileLlmPrompt>> = {
  stageBSystem: 'stage_b_system',
  stageBInstructions: 'stage_b_instructions',
  autoPunctuateSystem: 'auto_punctuate_system',
  autoPunctuateInstructions: 'auto_punctuate_instructions',
  exportPolishSystem: 'export_polish_system',
  exportPolishInstructions: 'export_polish_instructions',
};

/** The export-polish instruction template must keep these. */
export const EXPORT_POLISH_PLACEHOLDERS = ['{line_count}', '{batch_note}', '{rule_hints}', '{body}'] as const;

function trimmed(v: unknown): string {
  return typeof v === 'string' ? v.trim() : '';
}

export function readLlmPromptOverridesFromStorage(): LlmPromptOverrides {
  const out: LlmPromptOverrides = {};
  for (const f of LLM_PROMPT_FIELDS) {
    const v = trimmed(readStoredString(STORAGE_KEY[f]));
    if (v !== '') out[f] = v;
  }
  return out;
}

export function hasLlmPromptOverrides(o: LlmPromptOverrides | null | undefined): boolean {
  return !!o && LLM_PROMPT_FIELDS.some((f) => trimmed(o[f]) !== '');
}

/** Null when valid, else the refusal. */
export function validateLlmPromptOverrides(o: LlmPromptOverrides): string | null {
  const template = trimmed(o.exportPolishInstructions);
  if (template === '') return null;
  const missing = EXPORT_POLISH_PLACEHOLDERS.filter((p) => !template.includes(p));
  return missing.length > 0 ? `导出润色 User 指令缺少占位符：${missing.join('、')}。` : null;
}

/** Validates, then stores each non-empty field and removes the others. */
export function persistLlmPromptOverrides(o: LlmPromptOverrides): void {
  const refusal = validateLlmPromptOverrides(o);
  if (refusal) throw new LlmConfigValidationError(refusal);
  for (const f of LLM_PROMPT_FIELDS) {
    const v = trimmed(o[f]);
    if (v === '') removeStored(STORAGE_KEY[f]);
    else writeStoredString(STORAGE_KEY[f], v);
  }
}

export function clearLlmPromptOverrides(): void {
  for (const f of LLM_PROMPT_FIELDS) removeStored(STORAGE_KEY[f]);
}

/** The fields that differ from the defaults, or null when none does. */
export function resolveEffectiveLlmPromptOverrides(draft: LlmPromptDraft, defaults: LlmPromptDefaults): LlmPromptOverrides | null {
  const out: LlmPromptOverrides = {};
  for (const f of LLM_PROMPT_FIELDS) {
    const v = trimmed(draft[f]);
    if (v !== '' && v !== trimmed(defaults[f])) out[f] = v;
  }
  return Object.keys(out).length > 0 ? out : null;
}

export function mergePromptDraftWithDefaults(draft: LlmPromptOverrides, defaults: LlmPromptDefaults): LlmPromptDraft {
  const out = {} as LlmPromptDraft;
  for (const f of LLM_PROMPT_FIELDS) out[f] = trimmed(draft[f]) || defaults[f];
  return out;
}

// ---- settings profile ------------------------------------------------------

export function buildProfilePromptSection(o: LlmPromptOverrides): SettingsProfileLlmPrompt | undefined {
  const out: SettingsProfileLlmPrompt = {};
  for (const f of LLM_PROMPT_FIELDS) {
    const v = trimmed(o[f]);
    if (v !== '') out[PROFILE_KEY[f]] = v;
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

export function profilePromptSectionToOverrides(section: SettingsProfileLlmPrompt): LlmPromptOverrides {
  const out: LlmPromptOverrides = {};
  for (const f of LLM_PROMPT_FIELDS) {
    const v = trimmed(section[PROFILE_KEY[f]]);
    if (v !== '') out[f] = v;
  }
  return out;
}
