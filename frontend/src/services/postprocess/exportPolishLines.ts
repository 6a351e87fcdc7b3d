// The model's polished lines against the segment lines: reconciling a
// different line count, keeping only changes the size of a typo or a
// punctuation mark, and the stable rules applied on top.
import { splitGraphemes } from '../text/grapheme';
import { boundedEditDistance } from '../text/editDistance';
import { joinRunningText } from '../text/runningText';

export const EXPORT_POLISH_MERGED_TAIL_MAX_GRAPHEMES = 8_000;
export const EXPORT_POLISH_MAX_EDITS = 4;
export const EXPORT_POLISH_MAX_EDIT_RATIO = 0.12;
export const EXPORT_POLISH_MAX_REPLACEMENTS_PER_RULE = 32;

const PUNCT_AND_SPACE = /[\p{P} \t\r\n\u3000]/gu;

/** The text without punctuation (the Unicode class) and the white space space, tab, CR, LF, U+3000. */
export function stripPunctuationAndSpace(text: string): string {
  return text.replace(PUNCT_AND_SPACE, '');
}

export function roughlyEqual(a: string, b: string): boolean {
  return a === b || stripPunctuationAndSpace(a) === stripPunctuationAndSpace(b);
}

/** Different texts that differ only in punctuation and white space. */
export function isPunctuationOnlyChange(before: string, after: string): boolean {
  return before !== after && stripPunctuationAndSpace(before) === stripPunctuationAndSpace(after);
}

/** Within the edit measure: at most 4 edits, or at most 0.12 of the longer side. */
export function withinEditMeasure(a: readonly string[], b: readonly string[]): boolean {
  const longer = Math.max(a.length, b.length);
  const limit = Math.max(EXPORT_POLISH_MAX_EDITS, Math.floor(EXPORT_POLISH_MAX_EDIT_RATIO * longer));
  return boundedEditDistance(a, b, limit) <= limit;
}

export interface ReconcileLlmLinesStats {
  llmCount: number;
  segmentCount: number;
  paddedFromBefore: number;
  mergedSegmentPairs: number;
  paddedLineIndices: number[];
}

export interface ReconcileResult {
  lines: string[];
  stats: ReconcileLlmLinesStats;
}

/**
 * One line per segment line, whatever number of lines the model returned.
 * The back end already places a reply of another line count by content and
 * answers one line per segment line, so this walk only meets replies handed
 * in directly.
 */
export function reconcileLlmPolishLines(before: readonly string[], llm: readonly string[]): ReconcileResult {
  const n = before.length;
  const m = llm.length;
  const stats: ReconcileLlmLinesStats = { llmCount: m, segmentCount: n, paddedFromBefore: 0, mergedSegmentPairs: 0, paddedLineIndices: [] };
  const pad = (out: string[], i: number) => {
    out.push(before[i]!);
    stats.paddedFromBefore += 1;
    stats.paddedLineIndices.push(out.length - 1);
  };
  if (n === 0) return { lines: [], stats };
  if (m === 0) {
    const out: string[] = [];
    for (let i = 0; i < n; i += 1) pad(out, i);
    return { lines: out, stats };
  }
  if (m === n) return { lines: [...llm], stats };
  if (m > n) {
    const tail = joinRunningText(llm.slice(n - 1));
    const g = splitGraphemes(tail);
    const last = g.length > EXPORT_POLISH_MERGED_TAIL_MAX_GRAPHEMES ? g.slice(0, EXPORT_POLISH_MERGED_TAIL_MAX_GRAPHEMES).join('') : tail;
    return { lines: [...llm.slice(0, n - 1), last], stats };
  }
  const out: string[] = [];
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    const seg = before[i]!;
    const line = llm[j]!;
    if (roughlyEqual(seg, line)) {
      out.push(line);
      i += 1;
      j += 1;
    } else if (i + 1 < n && roughlyEqual(seg + before[i + 1]!, line)) {
      out.push(line);
      stats.mergedSegmentPairs += 1;
      i += 2;
      j += 1;
    } else if (n - i > m - j) {
      pad(out, i);
      i += 1;
    } else {
      out.push(line);
      i += 1;
      j += 1;
    }
  }
  while (i < n) {
    pad(out, i);
    i += 1;
  }
  while (out.length < n) pad(out, out.length);
  return { lines: out.slice(0, n), stats };
}

/** Whether a model line may replace its segment line in the delivered text. */
export function lineEligibleForExportTrack(before: string, after: string): boolean {
  if (before === after) return false;
  const a = stripPunctuationAndSpace(before);
  const b = stripPunctuationAndSpace(after);
  if (a === b) return true;
  return withinEditMeasure(splitGraphemes(a), splitGraphemes(b));
}

/** The model line where it is unchanged or eligible, else the segment line; padded to the segment count. */
export function clampExportPolishLinesToEligible(before: readonly string[], llm: readonly string[]): string[] {
  return before.map((b, i) => {
    const a = llm[i];
    if (a === undefined) return b;
    return a === b || lineEligibleForExportTrack(b, a) ? a : b;
  });
}

export interface PolishRule {
  wrong: string;
  right: string;
  acceptedAsRule?: boolean;
}

export interface PolishRulesResult {
  lines: string[];
  changedLineIndices: number[];
  singleCharReplacements: number;
  multiCharReplacements: number;
}

function replaceLimited(text: string, wrong: string, right: string, max: number): { text: string; count: number } {
  let count = 0;
  let from = 0;
  const parts: string[] = [];
  while (count < max) {
    const at = text.indexOf(wrong, from);
    if (at < 0) break;
    parts.push(text.slice(from, at), right);
    from = at + wrong.length;
    count += 1;
  }
  if (count === 0) return { text, count };
  parts.push(text.slice(from));
  return { text: parts.join(''), count };
}

/**
 * Stable rules over the lines, longest wrong text first. A one-grapheme wrong
 * text is applied only when accepted as a rule; at most 32 replacements per
 * rule and line.
 */
export function applyStableRulesToPolishLines(lines: readonly string[], rules: readonly PolishRule[]): PolishRulesResult {
  const usable = rules
    .map((r, order) => ({ wrong: r.wrong.trim(), right: r.right.trim(), accepted: r.acceptedAsRule === true, order }))
    .filter((r) => r.wrong !== '' && r.right !== '' && r.wrong !== r.right)
    .map((r) => ({ ...r, lenG: splitGraphemes(r.wrong).length }))
    .sort((a, b) => b.lenG - a.lenG || a.order - b.order);
  let single = 0;
  let multi = 0;
  const changed: number[] = [];
  const out = lines.map((line, idx) => {
    let text = line;
    for (const r of usable) {
      if (r.lenG === 1 && !r.accepted) continue;
      const res = replaceLimited(text, r.wrong, r.right, EXPORT_POLISH_MAX_REPLACEMENTS_PER_RULE);
      if (res.count === 0) continue;
      text = res.text;
      if (r.lenG === 1) single += res.count;
      else multi += res.count;
    }
    if (text !== line) changed.push(idx);
    return text;
  });
  return { lines: out, changedLineIndices: changed, singleCharReplacements: single, multiCharReplacements: multi };
}
