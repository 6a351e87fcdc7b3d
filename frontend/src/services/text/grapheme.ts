// User-perceived characters: the platform's grapheme segmenter, code points
// where there is none. Cuts made here never split a surrogate pair.

type Segmenter = { segment(text: string): Iterable<{ segment: string; index: number }> };

// Built on first use, once per page (null: the runtime has none).
let segmenter: Segmenter | null | undefined;

function getSegmenter(): Segmenter | null {
  if (segmenter !== undefined) return segmenter;
  const I = (globalThis as { Intl?: { Segmenter?: new (locale: string, o: { granularity: string }) => Segmenter } }).Intl;
  try {
    segmenter = I?.Segmenter ? new I.Segmenter('zh', { granularity: 'grapheme' }) : null;
  } catch {
    segmenter = null;
  }
  return segmenter;
}

/** For tests: run without the platform segmenter (true) or restore it (false). */
export function disableGraphemeSegmenterForTests(disabled: boolean): void {
  segmenter = disabled ? null : undefined;
}

// Characters that can join a neighbour into one grapheme (marks, joiners,
// surrogates, CR, Hangul jamo, Thai and Lao spacing vowels, prepended
// concatenation marks). A text without any is one grapheme per code unit.
const MULTI_UNIT_GRAPHEME = /[\r\p{M}\p{Cs}\u200c\u200d\u0600-\u0605\u06dd\u070f\u0890\u0891\u08e2\u0e33\u0eb3\u1100-\u11ff\ua960-\ua97f\ud7b0-\ud7ff\uff9e\uff9f\ufe00-\ufe0f]|[\u{10000}-\u{10ffff}]/u;

// Code units that always form a grapheme of their own (most Chinese text is
// made of them); checked before the slower property test above.
function standsAlone(c: number): boolean {
  if (c < 0x0300) return c !== 0x0d;
  if (c >= 0x4e00 && c <= 0x9fff) return true;
  if (c >= 0x3000 && c <= 0x3029) return true;
  if (c >= 0x3030 && c <= 0x3098) return true;
  if (c >= 0x309b && c <= 0x4dbf) return true;
  if (c >= 0xff00 && c <= 0xff9d) return true;
  if (c >= 0x2010 && c <= 0x205f) return true;
  return c >= 0x2100 && c <= 0x2bff;
}

/** Whether some grapheme of the text spans more than one UTF-16 code unit. */
export function hasMultiUnitGraphemes(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    if (!standsAlone(text.charCodeAt(i))) return MULTI_UNIT_GRAPHEME.test(text);
  }
  return false;
}

export function splitGraphemes(text: string): string[] {
  // Most texts have one grapheme per code unit: no segmenter needed.
  if (!hasMultiUnitGraphemes(text)) return text.split('');
  const s = getSegmenter();
  if (!s) return Array.from(text);
  const out: string[] = [];
  for (const part of s.segment(text)) out.push(part.segment);
  return out;
}

export function graphemeCount(text: string): number {
  return splitGraphemes(text).length;
}

export function sliceGraphemes(text: string, start: number, end?: number): string {
  return splitGraphemes(text).slice(start, end).join('');
}

/** The code-unit offset where grapheme `graphemeIndex` starts (the text length past the end). */
export function graphemeIndexToCodeUnitOffset(text: string, graphemeIndex: number): number {
  if (graphemeIndex <= 0) return 0;
  let offset = 0;
  let i = 0;
  for (const g of splitGraphemes(text)) {
    if (i === graphemeIndex) return offset;
    offset += g.length;
    i += 1;
  }
  return text.length;
}

/** Every code-unit offset at which a grapheme starts, plus the text length. */
export function graphemeBoundaries(text: string): number[] {
  const out = [0];
  let offset = 0;
  for (const g of splitGraphemes(text)) {
    offset += g.length;
    out.push(offset);
  }
  return out;
}

/** The grapheme boundary nearest to a code-unit position (the earlier one on a tie). */
export function nearestGraphemeBoundary(text: string, pos: number): number {
  if (pos <= 0) return 0;
  if (pos >= text.length) return text.length;
  let best = 0;
  for (const b of graphemeBoundaries(text)) {
    if (Math.abs(b - pos) < Math.abs(best - pos)) best = b;
    if (b >= pos) break;
  }
  return best;
}
