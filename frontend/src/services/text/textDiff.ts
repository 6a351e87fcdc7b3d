// The single changed span between two texts: the common prefix and suffix
// (in graphemes) stripped, what is left is the change.
import { hasMultiUnitGraphemes, splitGraphemes } from './grapheme';
import { runningTextSeparator } from './runningText';

export type TextDiffKind = 'insert' | 'delete' | 'replace';

export interface TextDiffSpan {
  /** UTF-16 offsets of the change in the new text, end exclusive. */
  start: number;
  end: number;
  kind: TextDiffKind;
}

export interface TextDiffParts {
  prefix: string;
  removed: string;
  inserted: string;
  suffix: string;
  kind: TextDiffKind;
  /** Grapheme positions of the change: in the old text and in the new text. */
  beforeG: { startG: number; endG: number };
  afterG: { startG: number; endG: number };
}

const cut = (x: string | readonly string[], from: number, to?: number): string =>
  typeof x === 'string' ? x.slice(from, to) : x.slice(from, to).join('');

export function extractSingleTextDiffParts(before: string, after: string): TextDiffParts | null {
  if (before === after) return null;
  // Strings index like grapheme lists when no grapheme spans several code units.
  const simple = !hasMultiUnitGraphemes(before) && !hasMultiUnitGraphemes(after);
  const a: string | readonly string[] = simple ? before : splitGraphemes(before);
  const b: string | readonly string[] = simple ? after : splitGraphemes(after);
  let p = 0;
  const max = Math.min(a.length, b.length);
  while (p < max && a[p] === b[p]) p += 1;
  let s = 0;
  while (s < max - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s += 1;
  const removed = cut(a, p, a.length - s);
  const inserted = cut(b, p, b.length - s);
  const kind: TextDiffKind = removed === '' ? 'insert' : inserted === '' ? 'delete' : 'replace';
  return {
    prefix: cut(a, 0, p),
    removed,
    inserted,
    suffix: cut(a, a.length - s),
    kind,
    beforeG: { startG: p, endG: a.length - s },
    afterG: { startG: p, endG: b.length - s },
  };
}

export function computeSingleTextDiff(before: string, after: string): TextDiffSpan | null {
  const parts = extractSingleTextDiffParts(before, after);
  if (!parts) return null;
  const start = parts.prefix.length;
  return { start, end: start + parts.inserted.length, kind: parts.kind };
}

/**
 * Both texts cut alike to at most `max` characters. While their first
 * difference and a few characters after it fit, both are cut from the start;
 * otherwise both from a third of `max` before the difference, so that the
 * two excerpts of a change never read the same ("…" where text is left out).
 */
export function excerptPairAroundDifference(before: string, after: string, max: number): [string, string] {
  const a = Array.from(before);
  const b = Array.from(after);
  if (a.length <= max && b.length <= max) return [before, after];
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p += 1;
  const from = p + Math.ceil(max / 6) <= max ? 0 : p - Math.floor(max / 3);
  const cutOne = (x: readonly string[]) => `${from > 0 ? '…' : ''}${x.slice(from, from + max).join('')}${from + max < x.length ? '…' : ''}`;
  return [cutOne(a), cutOne(b)];
}

const LINE_BREAK = /[\r\n\u001e\u2028\u2029]/u;

/**
 * A text as one line for an excerpt: a run of white space becomes one space;
 * a run holding a line break or a record separator (where two lines or
 * segments meet) reads as running text, a space between words of scripts
 * written with spaces and nothing beside Chinese.
 */
export function flattenForExcerpt(text: string): string {
  return text
    .replace(/[\s\u001e]+/gu, (run: string, at: number, whole: string) =>
      LINE_BREAK.test(run) ? runningTextSeparator(whole.slice(0, at), whole.slice(at + run.length)) : ' ',
    )
    .trim();
}
