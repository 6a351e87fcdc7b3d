// Building the transcript font catalog: the candidates that really draw
// Chinese, the platform's local Chinese fonts (when it offers a local font
// query), and a stored family found on this machine.
import {
  CJK_FONT_PROBE,
  DEFAULT_FONT_OPTIONS,
  SYSTEM_FONT_CANDIDATES,
  buildLocalFontLabelIndex,
  fontFamilyNameHintsCjk,
  localFontDuplicatesCandidate,
  resolveNativeFontDisplayLabel,
  type LocalFontLabelIndex,
  type LocalFontRecord,
} from './editorTranscriptFontCatalogCore';
import { TRANSCRIPT_FONT_FAMILY_ZH_LABELS, normalizeFontFamily, transcriptFontFamilyDisplayLabel } from './editorTranscriptFontLabels';

export interface TranscriptFontCatalog {
  families: string[];
  displayLabels: Record<string, string>;
}

/** The part of the document's font set the catalog uses. */
export interface FontSetLike {
  check(font: string, text?: string): boolean;
  load(font: string, text?: string): Promise<unknown>;
}

/** Whether a family itself draws the text (not a fallback). */
export type FontRenderProbe = (family: string, text: string) => boolean;

export interface BuildTranscriptFontOptionsInput {
  queryLocalFonts?: (() => Promise<readonly LocalFontRecord[]>) | null;
  fonts?: FontSetLike | null;
  storedFamily?: string | null;
  probe?: FontRenderProbe | null;
}

function fontSpec(family: string): string {
  return `16px "${family.replace(/["\\\u0000-\u001f]/g, '')}"`;
}

/**
 * The font set answers "yes" for every family it does not itself hold (a
 * system font, installed or not), so the check is confirmed by drawing: an
 * installed family that covers the text draws it differently from at least
 * one of the generic fallbacks it is put in front of.
 */
export function createCanvasFontRenderProbe(): FontRenderProbe | null {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 28;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas.getContext('2d', { willReadFrequently: true });
  } catch {
    ctx = null;
  }
  if (!ctx || typeof ctx.getImageData !== 'function') return null;
  const c = ctx;
  const draw = (font: string, text: string): string => {
    c.clearRect(0, 0, canvas.width, canvas.height);
    c.font = font;
    c.textBaseline = 'top';
    c.fillStyle = '#000';
    c.fillText(text, 0, 2);
    const data = c.getImageData(0, 0, canvas.width, canvas.height).data;
    // A cheap digest of the alpha channel.
    let h = 0;
    for (let i = 3; i < data.length; i += 4) h = (Math.imul(h, 31) + data[i]!) | 0;
    return `${c.measureText(text).width}:${h}`;
  };
  const generics = ['serif', 'sans-serif', 'monospace'];
  const fallbackCache = new Map<string, string>();
  return (family, text) => {
    const f = family.replace(/["\\\u0000-\u001f]/g, '');
    for (const g of generics) {
      const key = `${g}|${text}`;
      let plain = fallbackCache.get(key);
      if (plain === undefined) {
        plain = draw(`16px ${g}`, text);
        fallbackCache.set(key, plain);
      }
      if (draw(`16px "${f}", ${g}`, text) !== plain) return true;
    }
    return false;
  };
}

/** A family known by name as a Chinese one. */
function namedChineseFamily(family: string): boolean {
  return fontFamilyNameHintsCjk(family) || TRANSCRIPT_FONT_FAMILY_ZH_LABELS[family] !== undefined;
}

/**
 * A family supports Chinese when the font set says so and, where drawing can
 * be tested, the family draws the probe text itself; a Chinese family that is
 * the system's own fallback for Chinese draws it like the fallback, so for
 * families known as Chinese it suffices that they are installed (they draw
 * Latin text differently).
 */
export function fontFamilySupportsCjkText(family: string, fonts: FontSetLike | null | undefined, probe?: FontRenderProbe | null): boolean {
  const f = normalizeFontFamily(family);
  if (f === '' || !fonts) return false;
  let ok = false;
  try {
    ok = fonts.check(fontSpec(f), CJK_FONT_PROBE);
  } catch {
    ok = false;
  }
  if (!ok) return false;
  if (!probe) return true;
  return probe(f, CJK_FONT_PROBE) || (namedChineseFamily(f) && probe(f, `Ag${CJK_FONT_PROBE}`));
}

/** Asks the font set to load the face for the probe text first (errors ignored), then tests. */
export async function ensureFontLoadedForCjkProbe(family: string, fonts: FontSetLike | null | undefined, probe?: FontRenderProbe | null): Promise<boolean> {
  const f = normalizeFontFamily(family);
  if (f === '' || !fonts) return false;
  try {
    await fonts.load(fontSpec(f), CJK_FONT_PROBE);
  } catch {
    // a face that cannot load fails the test below
  }
  return fontFamilySupportsCjkText(f, fonts, probe);
}

/** The catalog before discovery, and when it finds nothing. */
export function defaultTranscriptFontCatalog(): TranscriptFontCatalog {
  const displayLabels: Record<string, string> = {};
  for (const f of DEFAULT_FONT_OPTIONS) displayLabels[f] = transcriptFontFamilyDisplayLabel(f);
  return { families: [...DEFAULT_FONT_OPTIONS], displayLabels };
}

const zhCollator = (() => {
  try {
    return new Intl.Collator('zh-Hans-CN-u-co-pinyin', { numeric: true });
  } catch {
    return new Intl.Collator('zh-Hans-CN');
  }
})();

export async function buildTranscriptFontOptions(input: BuildTranscriptFontOptionsInput): Promise<TranscriptFontCatalog> {
  const fonts = input.fonts ?? null;
  if (!fonts) return defaultTranscriptFontCatalog();
  const probe = input.probe ?? null;

  let index: LocalFontLabelIndex | null = null;
  const localFamilies: string[] = [];
  if (input.queryLocalFonts) {
    try {
      const local = await input.queryLocalFonts();
      index = buildLocalFontLabelIndex(local);
      const seen = new Set<string>();
      for (const font of local) {
        const family = normalizeFontFamily(font.family);
        if (family === '' || seen.has(family)) continue;
        if (!fontFamilyNameHintsCjk(family)) continue;
        if (SYSTEM_FONT_CANDIDATES.some((c) => localFontDuplicatesCandidate(font, c))) continue;
        if (!fontFamilySupportsCjkText(family, fonts, probe)) continue;
        seen.add(family);
        localFamilies.push(family);
      }
    } catch {
      // no permission or no support: the candidates alone
    }
  }

  const found = await Promise.all(SYSTEM_FONT_CANDIDATES.map((c) => ensureFontLoadedForCjkProbe(c, fonts, probe)));
  const candidates = SYSTEM_FONT_CANDIDATES.filter((_, i) => found[i]);

  const stored = normalizeFontFamily(input.storedFamily);
  const others = [...localFamilies];
  if (stored !== '' && !candidates.includes(stored) && !others.includes(stored)) {
    if (await ensureFontLoadedForCjkProbe(stored, fonts, probe)) others.push(stored);
  }

  const labelOf = (f: string) => (index ? resolveNativeFontDisplayLabel(f, index) : null) ?? transcriptFontFamilyDisplayLabel(f);
  others.sort((a, b) => zhCollator.compare(labelOf(a), labelOf(b)));
  const families = [...candidates, ...others];
  if (families.length === 0) return defaultTranscriptFontCatalog();
  const displayLabels: Record<string, string> = {};
  for (const f of families) displayLabels[f] = labelOf(f);
  return { families, displayLabels };
}
