// The single changed span between two texts: the common prefix and suffix
// (in graphemes) stripped, what is left is the change.
import { hasMultiUnitGraphemes, splitGraphemes } from './grapheme';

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
