// The stored transcript font (one value for the whole application) and the
// store the editor and the preferences page follow.
import { createStore } from 'zustand/vanilla';
import { readStoredString, writeStoredString } from '../../utils/safeStorage';
import { DEFAULT_FONT_OPTIONS } from './editorTranscriptFontCatalogCore';
import { normalizeFontFamily } from './editorTranscriptFontLabels';

export const TRANSCRIPT_FONT_FAMILY_STORAGE_KEY = 'velto.editor.transcript.fontFamily';
export const TRANSCRIPT_FONT_WEIGHT_STORAGE_KEY = 'velto.editor.transcript.fontWeight';
export const TRANSCRIPT_FONT_ITALIC_STORAGE_KEY = 'velto.editor.transcript.fontItalic';

export type TranscriptFontWeight = 500 | 700;

export const DEFAULT_TRANSCRIPT_FONT_FAMILY = DEFAULT_FONT_OPTIONS[0]!;

/** The stored family, normalised; none when empty or missing. */
export function readStoredTranscriptFontFamily(): string | null {
  const f = normalizeFontFamily(readStoredString(TRANSCRIPT_FONT_FAMILY_STORAGE_KEY));
  return f === '' ? null : f;
}

/** An empty family is not written. */
export function writeStoredTranscriptFontFamily(family: string): void {
  const f = normalizeFontFamily(family);
  if (f !== '') writeStoredString(TRANSCRIPT_FONT_FAMILY_STORAGE_KEY, f);
}

/** "700" gives 700, anything else 500. */
export function readStoredTranscriptFontWeight(): TranscriptFontWeight {
  return readStoredString(TRANSCRIPT_FONT_WEIGHT_STORAGE_KEY) === '700' ? 700 : 500;
}

export function writeStoredTranscriptFontWeight(weight: TranscriptFontWeight): void {
  writeStoredString(TRANSCRIPT_FONT_WEIGHT_STORAGE_KEY, weight === 700 ? '700' : '500');
}

/** "1" gives true, anything else false. */
export function readStoredTranscriptFontItalic(): boolean {
  return readStoredString(TRANSCRIPT_FONT_ITALIC_STORAGE_KEY) === '1';
}

export function writeStoredTranscriptFontItalic(italic: boolean): void {
  writeStoredString(TRANSCRIPT_FONT_ITALIC_STORAGE_KEY, italic ? '1' : '0');
}

export interface TranscriptFontAppearance {
  family: string;
  weight: TranscriptFontWeight;
  italic: boolean;
}

export function readStoredTranscriptFontAppearance(): TranscriptFontAppearance {
  return {
    family: readStoredTranscriptFontFamily() ?? DEFAULT_TRANSCRIPT_FONT_FAMILY,
    weight: readStoredTranscriptFontWeight(),
    italic: readStoredTranscriptFontItalic(),
  };
}

export const transcriptFontStore = createStore<TranscriptFontAppearance>()(() => readStoredTranscriptFontAppearance());

export function setTranscriptFontFamily(family: string): void {
  const f = normalizeFontFamily(family);
  if (f === '') return;
  writeStoredTranscriptFontFamily(f);
  transcriptFontStore.setState({ family: f });
}

export function setTranscriptFontWeight(weight: TranscriptFontWeight): void {
  const w: TranscriptFontWeight = weight === 700 ? 700 : 500;
  writeStoredTranscriptFontWeight(w);
  transcriptFontStore.setState({ weight: w });
}

export function setTranscriptFontItalic(italic: boolean): void {
  writeStoredTranscriptFontItalic(italic);
  transcriptFontStore.setState({ italic });
}
