// The four status tones of the navigation dots, settings banners and
// top-bar chips. They never follow the accent colour: "warn" is the fixed
// brand saffron.

export type EnvStatusTone = 'ok' | 'warn' | 'error' | 'idle';

export const ENV_STATUS_TONES: readonly EnvStatusTone[] = ['ok', 'warn', 'error', 'idle'];

/** The style sheet's colour of each tone. */
export const ENV_STATUS_TONE_COLOR_VAR: Readonly<Record<EnvStatusTone, string>> = {
  ok: 'var(--status-ok)',
  warn: 'var(--status-warn)',
  error: 'var(--status-error)',
  idle: 'var(--status-idle)',
};

/** ok when true; otherwise warn when the warn flag is set, else error. */
export function envStatusToneFromOk(ok: boolean, warn = false): EnvStatusTone {
  if (ok) return 'ok';
  return warn ? 'warn' : 'error';
}

/** The modifier class of a tone: "{base}--{tone}". */
export function envStatusToneClass(base: string, tone: EnvStatusTone): string {
  return `${base} ${base}--${tone}`;
}
