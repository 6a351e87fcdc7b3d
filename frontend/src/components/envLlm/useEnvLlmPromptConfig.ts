// The prompt texts of the "LLM 配置" page: defaults loaded once, the draft
// (stored overrides over the defaults) and what a save stores.
import { useEffect, useMemo, useState } from 'react';
import { commandErrorMessage } from '../../ipc/commandError';
import { getLlmPromptDefaults } from '../../ipc/llmApi';
import {
  LLM_PROMPT_FIELDS,
  mergePromptDraftWithDefaults,
  readLlmPromptOverridesFromStorage,
  resolveEffectiveLlmPromptOverrides,
  type LlmPromptDefaults,
  type LlmPromptDraft,
  type LlmPromptField,
  type LlmPromptOverrides,
} from '../../services/llm/llmPromptStorage';

export interface EnvLlmPromptConfig {
  defaults: LlmPromptDefaults | null;
  loadError: string | null;
  draft: LlmPromptDraft;
  customized: boolean;
  isFieldModified(field: LlmPromptField): boolean;
  setField(field: LlmPromptField, value: string): void;
  restoreAll(): void;
  /** The overrides a save stores: those that differ from the defaults, or the draft as it is without defaults. */
  overridesToSave(): LlmPromptOverrides;
}

function emptyDraft(): LlmPromptDraft {
  const stored = readLlmPromptOverridesFromStorage();
  const out = {} as LlmPromptDraft;
  for (const f of LLM_PROMPT_FIELDS) out[f] = stored[f] ?? '';
  return out;
}

export function useEnvLlmPromptConfig(): EnvLlmPromptConfig {
  const [defaults, setDefaults] = useState<LlmPromptDefaults | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [draft, setDraft] = useState<LlmPromptDraft>(emptyDraft);

  useEffect(() => {
    let alive = true;
    getLlmPromptDefaults().then(
      (d) => {
        if (!alive) return;
        setDefaults(d);
        setDraft(mergePromptDraftWithDefaults(readLlmPromptOverridesFromStorage(), d));
      },
      (err: unknown) => alive && setLoadError(commandErrorMessage(err).trim() || '无法加载默认提示词。'),
    );
    return () => {
      alive = false;
    };
  }, []);

  const effective = useMemo(() => (defaults ? resolveEffectiveLlmPromptOverrides(draft, defaults) : null), [draft, defaults]);

  return {
    defaults,
    loadError,
    draft,
    customized: effective !== null,
    isFieldModified: (f) => effective?.[f] !== undefined,
    setField: (f, value) => setDraft((d) => ({ ...d, [f]: value })),
    restoreAll: () => {
      if (defaults) setDraft({ ...defaults });
    },
    overridesToSave: () => {
      if (defaults) return effective ?? {};
      const out: LlmPromptOverrides = {};
      for (const f of LLM_PROMPT_FIELDS) if (draft[f].trim() !== '') out[f] = draft[f].trim();
      return out;
    },
  };
}
