// Whether the Word writer will mark a polished line with tracked changes. It
// mirrors the writer: small changes are marked whole; larger ones only in
// the hunks that look like a typo, a punctuation mark or a collapsed stutter.
import { splitGraphemes } from '../text/grapheme';
import { isPunctuationOnlyChange, stripPunctuationAndSpace, withinEditMeasure } from './exportPolishLines';

export const EXPORT_POLISH_LCS_MAX_CELLS = 2_500_000;
const HUNK_MAX_GRAPHEMES = 10;
const PURE_EDIT_MAX_GRAPHEMES = 2;
const FILLERS = new Set(Array.from('啊呃嗯喔噢呜哇鹅'));
const PUNCT_OR_SPACE = /^[\p{P}\s\u3000]+$/u;

/** Runs of three or more equal graphemes, and repeated filler syllables, collapsed to one. */
export function collapseStuttersAndFillers(g: readonly string[]): string[] {
  const out: string[] = [];
  let i = 0;
  while (i < g.length) {
    let j = i + 1;
    while (j < g.length && g[j] === g[i]) j += 1;
    const run = j - i;
    if (run >= 3 || (run >= 2 && FILLERS.has(g[i]!))) out.push(g[i]!);
    else for (let k = i; k < j; k += 1) out.push(g[k]!);
    i = j;
  }
  return out;
}

type Op = { kind: 'eq' | 'del' | 'ins'; g: string };

/** A grapheme diff by longest common subsequence; prefix and suffix only for very long lines. */
export function graphemeDiff(a: readonly string[], b: readonly string[]): Op[] {
  let p = 0;
  const max = Math.min(a.length, b.length);
  while (p < max && a[p] === b[p]) p += 1;
  let s = 0;
  while (s < max - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s += 1;
  const ops: Op[] = a.slice(0, p).map((g) => ({ kind: 'eq' as const, g }));
  const am = a.slice(p, a.length - s);
  const bm = b.slice(p, b.length - s);
  const n = am.length;
  const m = bm.length;
  if ((n + 1) * (m + 1) > EXPORT_POLISH_LCS_MAX_CELLS) {
    for (const g of am) ops.push({ kind: 'del', g });
    for (const g of bm) ops.push({ kind: 'ins', g });
  } else {
    const w = m + 1;
    const t = new Uint32Array((n + 1) * w);
    for (let i = n - 1; i >= 0; i -= 1) {
      for (let j = m - 1; j >= 0; j -= 1) {
        t[i * w + j] = am[i] === bm[j] ? t[(i + 1) * w + j + 1]! + 1 : Math.max(t[(i + 1) * w + j]!, t[i * w + j + 1]!);
      }
    }
    let i = 0;
    let j = 0;
    while (i < n && j < m) {
      if (am[i] === bm[j]) {
        ops.push({ kind: 'eq', g: am[i]! });
        i += 1;
        j += 1;
      } else if (t[(i + 1) * w + j]! >= t[i * w + j + 1]!) {
        ops.push({ kind: 'del', g: am[i]! });
        i += 1;
      } else {
        ops.push({ kind: 'ins', g: bm[j]! });
        j += 1;
      }
    }
    for (; i < n; i += 1) ops.push({ kind: 'del', g: am[i]! });
    for (; j < m; j += 1) ops.push({ kind: 'ins', g: bm[j]! });
  }
  for (const g of a.slice(a.length - s)) ops.push({ kind: 'eq', g });
  return ops;
}

interface Hunk {
  removed: string[];
  inserted: string[];
  prev: string | undefined;
  next: string | undefined;
}

function hunksOf(ops: readonly Op[]): Hunk[] {
  const hunks: Hunk[] = [];
  let cur: Hunk | null = null;
  let prev: string | undefined;
  for (const op of ops) {
    if (op.kind === 'eq') {
      if (cur) {
        cur.next = op.g;
        hunks.push(cur);
        cur = null;
      }
      prev = op.g;
      continue;
    }
    cur ??= { removed: [], inserted: [], prev, next: undefined };
    if (op.kind === 'del') cur.removed.push(op.g);
    else cur.inserted.push(op.g);
  }
  if (cur) hunks.push(cur);
  return hunks;
}

/** A deletion of graphemes equal to a neighbour, from a stutter run or a repeated filler. */
function isCollapseHunk(h: Hunk): boolean {
  if (h.inserted.length > 0 || h.removed.length === 0) return false;
  const c = h.removed[0]!;
  if (!h.removed.every((g) => g === c)) return false;
  const neighbours = (h.prev === c ? 1 : 0) + (h.next === c ? 1 : 0);
  if (neighbours === 0) return false;
  return FILLERS.has(c) || h.removed.length + neighbours >= 3;
}

function hunkEligible(h: Hunk): boolean {
  const total = h.removed.length + h.inserted.length;
  if (total > HUNK_MAX_GRAPHEMES) return false;
  if (isCollapseHunk(h)) return true;
  const removed = h.removed.join('');
  const inserted = h.inserted.join('');
  if ((removed === '' || PUNCT_OR_SPACE.test(removed)) && (inserted === '' || PUNCT_OR_SPACE.test(inserted))) return true;
  if (inserted === '') return h.removed.length <= PURE_EDIT_MAX_GRAPHEMES;
  if (removed === '') return h.inserted.length <= PURE_EDIT_MAX_GRAPHEMES;
  return withinEditMeasure(h.removed, h.inserted);
}

export function lineWouldHaveWordTrackMarkup(before: string, after: string): boolean {
  if (before === after) return false;
  const a = splitGraphemes(before);
  const b = splitGraphemes(after);
  const collapseOnly = collapseStuttersAndFillers(a).join('') === collapseStuttersAndFillers(b).join('');
  if (collapseOnly || isPunctuationOnlyChange(before, after)) return true;
  if (withinEditMeasure(splitGraphemes(stripPunctuationAndSpace(before)), splitGraphemes(stripPunctuationAndSpace(after)))) return true;
  return hunksOf(graphemeDiff(a, b)).some(hunkEligible);
}
