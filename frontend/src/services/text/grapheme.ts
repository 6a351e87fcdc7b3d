// User-perceived characters: the platform's grapheme segmenter, code points
// where there is none. Cuts made here never split a surrogate pair.

type Segmenter = { segment(text: string): Iterable<{ segment: string; index: number }> };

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

export function splitGraphemes(text: string): string[] {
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
