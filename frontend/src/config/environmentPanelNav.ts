// The pages of the settings panel, in navigation order, and which page a
// request to open the panel for one section lands on.

export const ENVIRONMENT_PANEL_SECTIONS = [
  'local-asr',
  'online-stt',
  'llm',
  'preferences',
  'shortcuts',
  'profile',
  'quality',
  'about',
] as const;

export type EnvironmentPanelSection = (typeof ENVIRONMENT_PANEL_SECTIONS)[number];

/** The three sections other screens open the panel for; each has its own focus counter. */
export type EnvironmentFocusSection = 'local-asr' | 'online-stt' | 'llm';

export interface EnvironmentFocusCounters {
  localAsr: number;
  onlineStt: number;
  llm: number;
}

export const NO_ENVIRONMENT_FOCUS: EnvironmentFocusCounters = { localAsr: 0, onlineStt: 0, llm: 0 };

export const DEFAULT_ENVIRONMENT_PANEL_SECTION: EnvironmentPanelSection = 'local-asr';

export function isEnvironmentPanelSection(value: unknown): value is EnvironmentPanelSection {
  return typeof value === 'string' && (ENVIRONMENT_PANEL_SECTIONS as readonly string[]).includes(value);
}

/** The local-ASR counter wins, then the online one, then the language model's. */
export function resolveEnvironmentFocusSection(c: EnvironmentFocusCounters): EnvironmentFocusSection | null {
  if (c.localAsr > 0) return 'local-asr';
  if (c.onlineStt > 0) return 'online-stt';
  if (c.llm > 0) return 'llm';
  return null;
}

/** Opening for one section zeroes the other two counters and raises its own. */
export function bumpEnvironmentFocus(c: EnvironmentFocusCounters, section: EnvironmentFocusSection): EnvironmentFocusCounters {
  return {
    localAsr: section === 'local-asr' ? c.localAsr + 1 : 0,
    onlineStt: section === 'online-stt' ? c.onlineStt + 1 : 0,
    llm: section === 'llm' ? c.llm + 1 : 0,
  };
}
