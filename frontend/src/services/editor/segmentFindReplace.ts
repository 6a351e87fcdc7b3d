// Literal find and replace over a file's segments. Frozen segments are never
// matched, so nothing here can change them. Offsets are UTF-16 code units,
// the editor's position units.
import type { SegmentDto } from '../../ipc/types/project';
import { explicitPairVerdict, type CorrectionPairVerdict } from '../glossary/correctionInferPair';

export const FIND_SEARCH_DEBOUNCE_MS = 320;
export const FIND_REPLACE_PANEL_ID = 'find-replace-v2';
export const FIND_REPLACE_PREVIEW_PANEL_ID = `${FIND_REPLACE_PANEL_ID}-preview`;
export const FIND_REPLACE_LAYOUT_REV = 6;
export const FIND_INPUT_ID = 'find-replace-find-input';
export const REPLACE_INPUT_ID = 'find-replace-replace-input';
export const findMatchRowId = (globalIndex: number) => `find-replace-match-${globalIndex}`;

export interface FindMatch {
  globalIndex: number;
  segmentIdx: number;
  charStart: number;
  charEnd: number;
}

export interface MatchSnippet {
  text: string;
  hlStart: number;
  hlEnd: number;
}

/** A result row; its snippet is cut when the row is drawn (`buildMatchDisplaySnippet`). */
export interface FindMatchListItem extends FindMatch {
  segmentNumber: number;
  segmentText: string;
}

/** A preview row; its snippets are cut when the row is drawn (`previewRowSnippets`). */
export interface ReplaceAllPreviewRow {
  match: FindMatch;
  segmentNumber: number;
  before: string;
  after: string;
  /** Where the replacement ends in `after`. */
  insertedEnd: number;
}

type Findable = Pick<SegmentDto, 'text' | 'frozen'>;

/** Every non-overlapping occurrence, segment by segment; frozen segments skipped. */
export function collectLiteralFindMatches(segments: readonly Findable[], query: string): FindMatch[] {
  const out: FindMatch[] = [];
  if (query === '') return out;
  for (let i = 0; i < segments.length; i += 1) {
    const s = segments[i]!;
    if (s.frozen) continue;
    const text = s.text ?? '';
    let at = text.indexOf(query);
    while (at >= 0) {
      out.push({ globalIndex: out.length, segmentIdx: i, charStart: at, charEnd: at + query.length });
      at = text.indexOf(query, at + query.length);
    }
  }
  return out;
}

/** From the match to the end of the text ("…" before it when cut), the match highlighted. */
export function buildMatchDisplaySnippet(text: string, charStart: number, charEnd: number): MatchSnippet {
  if (text === '') return { text: '（空）', hlStart: 0, hlEnd: 0 };
  const lead = charStart > 0 ? '…' : '';
  return { text: lead + text.slice(charStart), hlStart: lead.length, hlEnd: lead.length + (charEnd - charStart) };
}

export function buildFindMatchListItems(segments: readonly Findable[], matches: readonly FindMatch[]): FindMatchListItem[] {
  return matches.map((m) => ({
    globalIndex: m.globalIndex,
    segmentIdx: m.segmentIdx,
    charStart: m.charStart,
    charEnd: m.charEnd,
    segmentNumber: m.segmentIdx + 1,
    segmentText: segments[m.segmentIdx]?.text ?? '',
  }));
}

export function replaceRange(text: string, charStart: number, charEnd: number, replacement: string): string {
  return text.slice(0, charStart) + replacement + text.slice(charEnd);
}

export function buildReplaceAllPreviewRows(segments: readonly Findable[], matches: readonly FindMatch[], replacement: string): ReplaceAllPreviewRow[] {
  return matches.map((m) => {
    const before = segments[m.segmentIdx]?.text ?? '';
    const after = replaceRange(before, m.charStart, m.charEnd, replacement);
    return { match: m, segmentNumber: m.segmentIdx + 1, before, after, insertedEnd: m.charStart + replacement.length };
  });
}

export function previewRowSnippets(r: ReplaceAllPreviewRow): { before: MatchSnippet; after: MatchSnippet } {
  return {
    before: buildMatchDisplaySnippet(r.before, r.match.charStart, r.match.charEnd),
    after: buildMatchDisplaySnippet(r.after, r.match.charStart, r.insertedEnd),
  };
}

/** The new texts of the segments that change, each replaced from its last occurrence to its first. */
export function replaceAllMatches(segments: readonly Findable[], matches: readonly FindMatch[], replacement: string): Map<number, string> {
  const bySegment = new Map<number, FindMatch[]>();
  for (const m of matches) {
    if (segments[m.segmentIdx]?.frozen) continue;
    const list = bySegment.get(m.segmentIdx);
    if (list) list.push(m);
    else bySegment.set(m.segmentIdx, [m]);
  }
  const out = new Map<number, string>();
  for (const [idx, list] of bySegment) {
    let text = segments[idx]?.text ?? '';
    for (let k = list.length - 1; k >= 0; k -= 1) text = replaceRange(text, list[k]!.charStart, list[k]!.charEnd, replacement);
    if (text !== (segments[idx]?.text ?? '')) out.set(idx, text);
  }
  return out;
}

/**
 * After replacing in segment `segmentIdx` up to `insertedEnd`: the first match
 * that starts after the inserted text, wrapping to the first; -1 for none.
 */
export function nextMatchAfterReplace(matches: readonly FindMatch[], segmentIdx: number, insertedEnd: number): number {
  if (matches.length === 0) return -1;
  const next = matches.find((m) => m.segmentIdx > segmentIdx || (m.segmentIdx === segmentIdx && m.charStart >= insertedEnd));
  return next ? next.globalIndex : 0;
}

export function findReplaceBlockReason(p: { hasFile: boolean; busy: boolean; segmentCount: number }): string | null {
  if (!p.hasFile) return '请先打开一个文件';
  if (p.busy) return '处理中，请稍候';
  if (p.segmentCount === 0) return '当前文件没有语段';
  return null;
}

/** The explicit correction pair of a replace all, when query and replacement differ after trimming. */
export function replaceAllExplicitPair(query: string, replacement: string): { beforeText: string; afterText: string } | null {
  const beforeText = query.trim();
  const afterText = replacement.trim();
  return beforeText === afterText ? null : { beforeText, afterText };
}

/**
 * What a replace all does to the correction memory, in the back end's own
 * rule for an explicit pair: the pair (quoted as typed, trimmed; the memory
 * keeps it without spaces and punctuation), the rule that refuses it, or null
 * when there is no pair at all.
 */
export function replaceAllMemoryNote(query: string, replacement: string): CorrectionPairVerdict | null {
  const pair = replaceAllExplicitPair(query, replacement);
  if (!pair) return null;
  const verdict = explicitPairVerdict(pair.beforeText, pair.afterText);
  return verdict.ok ? { ok: true, before: pair.beforeText, after: pair.afterText } : verdict;
}

export function replaceAllDoneToast(count: number, query: string, replacement: string): { variant: 'success' | 'info'; text: string } {
  if (query === replacement) return { variant: 'info', text: `已处理 ${count} 处并已保存` };
  const memory = replaceAllMemoryNote(query, replacement);
  const done = `已替换 ${count} 处并已保存`;
  if (!memory) return { variant: 'success', text: done };
  return { variant: 'success', text: memory.ok ? `${done}；已纳入纠错记忆：「${memory.before}」→「${memory.after}」` : `${done}；${memory.reason}` };
}

export interface PanelBounds {
  maxWidth: number;
  maxHeight: number;
  minWidth: number;
  minHeight: number;
  defaultWidth: number;
  previewWidth: number;
}

export function resolveFindReplacePanelBounds(viewportWidth: number, viewportHeight: number): PanelBounds {
  const maxWidth = Math.min(640, Math.max(320, viewportWidth - 32));
  const maxHeight = Math.min(720, Math.max(280, viewportHeight - 32));
  return {
    maxWidth,
    maxHeight,
    minWidth: Math.min(400, maxWidth),
    minHeight: Math.min(280, maxHeight),
    defaultWidth: Math.min(480, maxWidth),
    previewWidth: Math.min(520, maxWidth),
  };
}
