// The transcript's default fonts: until a family is chosen, a stack of
// faces that draw Chinese, so Latin letters and digits never fall back to
// the editor's monospaced face.

/** The catalog before (and when) font discovery finds nothing. */
export const DEFAULT_FONT_OPTIONS = ['PingFang SC', 'Songti SC', 'Hiragino Sans GB', 'Noto Sans CJK SC'] as const;

/** The family in effect when none is stored. */
export const DEFAULT_TRANSCRIPT_FONT_FAMILY = 'PingFang SC';

const FALLBACK_STACK = ['"PingFang SC"', '"Hiragino Sans GB"', '"Noto Sans CJK SC"', 'system-ui', 'sans-serif'];

/** Strips surrounding quotes and blanks. */
export function normalizeFontFamily(raw: string): string {
  return raw.trim().replace(/^["']+|["']+$/g, '').trim();
}

/** The family first, then the Chinese fallbacks (a family already in them is not repeated). */
export function transcriptFontFamilyCssStack(family: string): string {
  const name = normalizeFontFamily(family);
  if (name === '') return FALLBACK_STACK.join(', ');
  const quoted = `"${name.replace(/["\\]/g, '')}"`;
  return [quoted, ...FALLBACK_STACK.filter((f) => f !== quoted)].join(', ');
}

/** What the transcript editor shows when no family has been chosen. */
export const DEFAULT_TRANSCRIPT_FONT_STACK = transcriptFontFamilyCssStack(DEFAULT_TRANSCRIPT_FONT_FAMILY);
