// The settings profile (YAML through the back end): built from the stores
// for export, applied section by section on import. The language-model,
// online-speech and local-ASR sections belong to their features, which
// register an adapter here; the editor section is built from the appearance
// and the display preferences. No key is ever part of a profile: only key ids.
import { isKnownLlmProviderId } from '../../config/cloudLlmProviders';
import { legacyAccentPresetBase, OFFICE_ACCENT_PRESETS } from '../../config/officeAccentThemes';
import { findOfficeShellTheme } from '../../config/officeShellThemes';
import type {
  SettingsProfile,
  SettingsProfileEditor,
  SettingsProfileLlm,
  SettingsProfileLlmPrompt,
  SettingsProfileLocalAsr,
  SettingsProfileOnlineStt,
} from '../../ipc/types/profile';
import { normalizeAccentColor } from '../../utils/accentRamp';
import type { EditorDisplayPrefsPort } from '../ui/editorDisplayPrefsPort';
import { fillPageSlot, pageSlot, type PageSlotName, type PageSlots, type SettingsProfileSectionAdapter } from '../pageSlots';

export type { SettingsProfileSectionAdapter };

export const SETTINGS_PROFILE_VERSION = 2;

/** The online speech services a profile may name. */
export const PROFILE_ONLINE_STT_PROVIDER_IDS: readonly string[] = ['dashscope-asr', 'iflytek-speed-asr', 'openai', 'assemblyai', 'deepgram', 'custom-proxy'];

export interface SettingsProfileAdapters {
  llm?: SettingsProfileSectionAdapter<SettingsProfileLlm>;
  onlineStt?: SettingsProfileSectionAdapter<SettingsProfileOnlineStt>;
  localAsr?: SettingsProfileSectionAdapter<SettingsProfileLocalAsr>;
}

/** Each section's slot of services/pageSlots. */
const SECTION_SLOTS = {
  llm: 'llmProfileSection',
  onlineStt: 'onlineSttProfileSection',
  localAsr: 'localAsrProfileSection',
} as const satisfies Record<keyof SettingsProfileAdapters, PageSlotName>;

/**
 * How a section is read and stored, until the release. The page's list of
 * sections is in App.tsx; the local ASR one is the open workspace's, whose
 * controller fills its slot while mounted (a section without an adapter is
 * left out).
 */
export function registerSettingsProfileSection<K extends keyof SettingsProfileAdapters>(key: K, adapter: NonNullable<SettingsProfileAdapters[K]>): () => void {
  return fillPageSlot(SECTION_SLOTS[key], adapter as PageSlots[(typeof SECTION_SLOTS)[K]]);
}

export function registeredSettingsProfileAdapters(): SettingsProfileAdapters {
  const out: SettingsProfileAdapters = {};
  for (const key of Object.keys(SECTION_SLOTS) as (keyof SettingsProfileAdapters)[]) {
    const adapter = pageSlot(SECTION_SLOTS[key]);
    if (adapter) (out as Record<string, unknown>)[key] = adapter;
  }
  return out;
}

/** What the editor section reads and writes besides the display preferences. */
export interface ProfileAppearanceAccess {
  read(): { shellThemeId: string; accentColor: string };
  applyShellTheme(id: string): void;
  applyAccentColor(color: string): void;
}

export interface SettingsProfileContext {
  adapters: SettingsProfileAdapters;
  appearance: ProfileAppearanceAccess;
  displayPrefs: EditorDisplayPrefsPort | null;
}

// ---- export --------------------------------------------------------------

const PROMPT_KEYS: ReadonlyArray<keyof SettingsProfileLlmPrompt> = [
  'stage_b_system',
  'stage_b_instructions',
  'auto_punctuate_system',
  'auto_punctuate_instructions',
  'export_polish_system',
  'export_polish_instructions',
];

function nonBlank(v: unknown): v is string {
  return typeof v === 'string' && v.trim() !== '';
}

/** Only the fields the profile knows, so nothing else (never a key) travels. */
function llmSection(s: SettingsProfileLlm): SettingsProfileLlm {
  const out: SettingsProfileLlm = { provider_id: s.provider_id, base_url: s.base_url, model: s.model };
  if (nonBlank(s.api_key_id)) out.api_key_id = s.api_key_id.trim();
  if (s.prompt) {
    const prompt: SettingsProfileLlmPrompt = {};
    for (const k of PROMPT_KEYS) if (nonBlank(s.prompt[k])) prompt[k] = s.prompt[k];
    if (Object.keys(prompt).length > 0) out.prompt = prompt;
  }
  return out;
}

function onlineSttSection(s: SettingsProfileOnlineStt): SettingsProfileOnlineStt {
  const out: SettingsProfileOnlineStt = { enabled: s.enabled === true, provider_id: s.provider_id, timeout_ms: Math.round(s.timeout_ms) };
  if (nonBlank(s.endpoint)) out.endpoint = s.endpoint.trim();
  if (nonBlank(s.app_key)) out.app_key = s.app_key.trim();
  if (nonBlank(s.api_key_id)) out.api_key_id = s.api_key_id.trim();
  return out;
}

function localAsrSection(s: SettingsProfileLocalAsr): SettingsProfileLocalAsr | undefined {
  const out: SettingsProfileLocalAsr = {};
  if (nonBlank(s.hub_model_id)) out.hub_model_id = s.hub_model_id.trim();
  if (nonBlank(s.recognition_language)) out.recognition_language = s.recognition_language.trim();
  return Object.keys(out).length > 0 ? out : undefined;
}

export function buildEditorProfileSection(ctx: Pick<SettingsProfileContext, 'appearance' | 'displayPrefs'>): SettingsProfileEditor {
  const a = ctx.appearance.read();
  const out: SettingsProfileEditor = {};
  const p = ctx.displayPrefs?.read();
  if (p) {
    out.tab_advance_loops_segment = p.tabAdvanceLoopsSegment;
    out.waveform_minimap = p.minimapEnabled;
    // The profile keeps the follow mode as a flag: on is the centred mode.
    out.playback_scroll_follow = p.playbackScrollFollowMode === 'center';
    out.transcript_playback_follow = p.transcriptPlaybackFollow;
    out.global_playback_rate = p.globalPlaybackRate;
    out.transcript_font_px = Math.round(p.transcriptFontPx);
    out.waveform_height_px = Math.round(p.waveformHeightPx);
  }
  out.shell_theme = a.shellThemeId;
  out.accent_color = a.accentColor;
  return out;
}

export function buildSettingsProfile(ctx: SettingsProfileContext): SettingsProfile {
  const profile: SettingsProfile = { version: SETTINGS_PROFILE_VERSION };
  const llm = ctx.adapters.llm?.read();
  if (llm) profile.llm = llmSection(llm);
  const stt = ctx.adapters.onlineStt?.read();
  if (stt) profile.online_stt = onlineSttSection(stt);
  profile.editor = buildEditorProfileSection(ctx);
  const asr = ctx.adapters.localAsr?.read();
  const asrSection = asr ? localAsrSection(asr) : undefined;
  if (asrSection) profile.local_asr = asrSection;
  return profile;
}

// ---- import --------------------------------------------------------------

export class SettingsProfileImportError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SettingsProfileImportError';
  }
}

function finiteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

/** The accent of an editor section: a valid colour, else the legacy preset's base. */
export function profileAccentColor(e: SettingsProfileEditor): string | null {
  const color = typeof e.accent_color === 'string' ? normalizeAccentColor(e.accent_color) : null;
  if (color) return color;
  if (typeof e.accent_theme === 'string' && e.accent_theme.trim() !== '') {
    const id = e.accent_theme.trim();
    if (id === 'purple' || OFFICE_ACCENT_PRESETS.some((p) => p.id === id)) return legacyAccentPresetBase(id);
  }
  return null;
}

/** The note of an editor value this page has no use for (a theme of a newer version). */
function profileUnusedThemeNote(id: string): string {
  return `界面主题「${id}」在本机不可用，已保留当前主题。`;
}
function profileUnusedAccentNote(color: string): string {
  return `强调色「${color}」无效，已保留当前强调色。`;
}

/** Applies what it can; the notes say what it kept as it was. */
function applyEditorSection(e: SettingsProfileEditor, ctx: SettingsProfileContext): string {
  const port = ctx.displayPrefs;
  if (port) {
    if (typeof e.tab_advance_loops_segment === 'boolean') port.setTabAdvanceLoopsSegment(e.tab_advance_loops_segment);
    if (typeof e.waveform_minimap === 'boolean') port.setMinimapEnabled(e.waveform_minimap);
    if (typeof e.playback_scroll_follow === 'boolean') port.setPlaybackScrollFollowMode(e.playback_scroll_follow ? 'center' : 'edge');
    if (typeof e.transcript_playback_follow === 'boolean') port.setTranscriptPlaybackFollow(e.transcript_playback_follow);
    if (finiteNumber(e.global_playback_rate)) port.setGlobalPlaybackRate(e.global_playback_rate);
    // The port's writers clamp the sizes.
    if (finiteNumber(e.transcript_font_px)) port.setTranscriptFontPx(e.transcript_font_px);
    if (finiteNumber(e.waveform_height_px)) port.setWaveformHeightPx(e.waveform_height_px);
  }
  let notes = '';
  if (typeof e.shell_theme === 'string' && e.shell_theme.trim() !== '') {
    if (findOfficeShellTheme(e.shell_theme)) ctx.appearance.applyShellTheme(e.shell_theme);
    else notes += profileUnusedThemeNote(e.shell_theme);
  }
  const accent = profileAccentColor(e);
  if (accent) ctx.appearance.applyAccentColor(accent);
  else if (typeof e.accent_color === 'string' && e.accent_color.trim() !== '') notes += profileUnusedAccentNote(e.accent_color);
  return notes;
}

/** How the result of an import names a section. */
export const PROFILE_SECTION_LABELS = {
  llm: 'LLM',
  online_stt: '在线 STT',
  editor: '转写编辑偏好',
  local_asr: '本机 ASR',
} as const;

export type ProfileSectionKey = keyof typeof PROFILE_SECTION_LABELS;

/** Present in a profile but nothing on this page can store it. */
export const PROFILE_SECTION_UNAVAILABLE_TEXT = '该部分的设置尚未加载，无法应用；请稍后重试';

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

/** A section that was not applied, and why. */
export interface ProfileSectionFailure {
  section: ProfileSectionKey;
  message: string;
}

/**
 * One message for an import that left sections out: each refusal with the
 * section it kept out, then what was applied.
 */
export function settingsProfileSectionFailureText(failures: readonly ProfileSectionFailure[], applied: readonly ProfileSectionKey[]): string {
  const done = applied.length > 0 ? `；已导入：${applied.map((k) => PROFILE_SECTION_LABELS[k]).join('、')}` : '';
  return failures
    .map((f, i) => `${f.message}（「${PROFILE_SECTION_LABELS[f.section]}」部分未导入${i === failures.length - 1 ? done : ''}）`)
    .join('；');
}

/** What an import applied, and the notes of sections that were changed to fit (a language the model cannot use). */
export interface SettingsProfileApplied {
  applied: ProfileSectionKey[];
  notes: string[];
}

/**
 * Applies an imported profile section by section (llm, online speech, then
 * for version 2 the editor and local ASR) and answers the sections it
 * applied. Each section is applied whatever became of the others; a section
 * the back end left out (a value of the wrong kind) counts as not applied
 * with its reason. When any could not be, the error names each of them with
 * its reason and what was applied.
 */
export async function applySettingsProfile(profile: SettingsProfile, ctx: SettingsProfileContext): Promise<SettingsProfileApplied> {
  const version = (profile as { version?: unknown }).version;
  if (version !== 1 && version !== 2) throw new SettingsProfileImportError(`仅支持导入 version=1 或 2 的 profile，当前为 ${String(version)}。`);
  const applied: ProfileSectionKey[] = [];
  const notes: string[] = [];
  const failures: ProfileSectionFailure[] = [];
  const skipped = Array.isArray(profile.skipped_sections) ? profile.skipped_sections : [];
  const noteSkipped = (section: ProfileSectionKey) => {
    for (const s of skipped) if (s.section === section) failures.push({ section, message: String(s.reason ?? s.message ?? '') });
  };
  const step = async (section: ProfileSectionKey, run: () => void | string | Promise<void | string>) => {
    try {
      const note = await run();
      applied.push(section);
      if (typeof note === 'string' && note !== '') notes.push(note);
    } catch (err) {
      failures.push({ section, message: errorText(err) });
    }
  };
  const need = <A,>(adapter: A | undefined): A => {
    if (!adapter) throw new SettingsProfileImportError(PROFILE_SECTION_UNAVAILABLE_TEXT);
    return adapter;
  };
  noteSkipped('llm');
  if (profile.llm) {
    const llm = profile.llm;
    await step('llm', async () => {
      const id = String(llm.provider_id ?? '').trim();
      if (!isKnownLlmProviderId(id)) throw new SettingsProfileImportError(`不支持的 LLM provider：${id}`);
      await need(ctx.adapters.llm).apply({ ...llm, provider_id: id });
    });
  }
  noteSkipped('online_stt');
  if (profile.online_stt) {
    const stt = profile.online_stt;
    await step('online_stt', async () => {
      const id = String(stt.provider_id ?? '').trim();
      if (!PROFILE_ONLINE_STT_PROVIDER_IDS.includes(id)) throw new SettingsProfileImportError(`不支持的在线 STT provider：${id}`);
      await need(ctx.adapters.onlineStt).apply({ ...stt, provider_id: id });
    });
  }
  if (version === 2) {
    noteSkipped('editor');
    const editor = profile.editor;
    if (editor) await step('editor', () => applyEditorSection(editor, ctx));
    noteSkipped('local_asr');
    const asr = profile.local_asr;
    if (asr) await step('local_asr', () => need(ctx.adapters.localAsr).apply(asr));
  }
  if (failures.length > 0) throw new SettingsProfileImportError(`${settingsProfileSectionFailureText(failures, applied)}${notes.join('')}`);
  return { applied, notes };
}

/** The toast of an import that applied every section it held. */
export function settingsProfileImportedText(r: SettingsProfileApplied): string {
  return `${SETTINGS_PROFILE_IMPORTED_TEXT}${r.notes.join('')}`;
}

export const SETTINGS_PROFILE_IMPORTED_TEXT = '已导入；若本机无对应密钥，请在各页重新保存。';
export const SETTINGS_PROFILE_EXPORTED_PREFIX = '已导出配置文件：';
