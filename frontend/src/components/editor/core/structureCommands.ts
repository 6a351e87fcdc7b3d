// Structure rewrites of the editor (split, merge, delete, insert, replace):
// the record rules run on the baseline with the live editor texts laid over
// it, and the result replaces the document in one annotated transaction.
import type { EditorState, StateEffect, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { renumberSegments } from '../../../services/editor/segmentList';
import type { SegmentDto } from '../../../ipc/types/project';
import { isDefaultSegmentListFilter, segmentDtoToListFilterMatchInput, segmentMatchesListFilterInput } from '../../../services/editor/segmentListFilter';
import { buildSplitPair, mergeTwoSegments, SPLIT_MARGIN_SEC } from '../../../services/editor/segmentListHelpers';
import { roundSec3 } from '../../../utils/mediaSeconds';
import { withManualTranscribeStage } from '../../../services/editor/segmentStagePersist';
import { mergeSegmentRangeFold, resolveSelectedIdxAfterIndexRemoval } from '../../../services/selection/segmentSelection';
import { readLineText } from './buildTranscriptEditorState';
import { getTranscriptFilterCriteria, setTranscriptFilterCriteriaEffect, setTranscriptFilterVisibleEffect } from './filterLineVisibility';
import { cancelPendingOnDocChangedFlush } from './onDocChanged';
import { readSegmentViewportAnchorOffsetPx, revealSegmentAfterStructureChange } from './revealSegment';
import { encodeSegmentTextForDocLine } from './segmentNewlineCodec';
import { segmentDtoToMeta, segmentMetaField, setSegmentMetaEffect, transcriptStructureEditAnnotation } from './segmentMetaField';
import { primarySegmentIdx, setTranscriptMultiSelectionEffect } from './selectionField';

export { segmentDtoToMeta } from './segmentMetaField';

/**
 * The baseline with the editor's decoded line texts laid over it. A line
 * whose text the host has not received yet was typed: it is hand-edited,
 * whatever stage the split or merge would otherwise carry over.
 */
export function withLiveTextsFromState(state: EditorState, baseline: readonly SegmentDto[]): SegmentDto[] {
  const n = Math.min(baseline.length, state.doc.lines);
  return baseline.map((s, i) => {
    if (i >= n) return s;
    const text = readLineText(state, i)!;
    return text === s.text ? s : withManualTranscribeStage({ ...s, text });
  });
}

const renumber = renumberSegments;

/** The smallest change from the current lines to the new ones: common head and tail kept. */
function minimalDocChange(state: EditorState, lines: readonly string[]): { from: number; to: number; insert: string } | null {
  const doc = state.doc;
  const oldCount = doc.lines;
  const emptyOld = doc.length === 0 && (state.field(segmentMetaField, false)?.length ?? 0) === 0;
  if (lines.length === 0) return doc.length === 0 ? null : { from: 0, to: doc.length, insert: '' };
  if (emptyOld) return { from: 0, to: 0, insert: lines.join('\n') };
  let head = 0;
  const maxHead = Math.min(oldCount, lines.length);
  while (head < maxHead && doc.line(head + 1).text === lines[head]) head += 1;
  let tail = 0;
  while (tail < maxHead - head && doc.line(oldCount - tail).text === lines[lines.length - 1 - tail]) tail += 1;
  if (head === oldCount && head === lines.length) return null;
  const middle = lines.slice(head, lines.length - tail);
  const oldFromLine = head + 1;
  const oldToLine = oldCount - tail;
  if (oldFromLine <= oldToLine) {
    const from = doc.line(oldFromLine).from;
    const to = doc.line(oldToLine).to;
    if (middle.length > 0) return { from, to, insert: middle.join('\n') };
    // Whole lines removed: take one adjacent line break with them.
    if (oldToLine < oldCount) return { from, to: to + 1, insert: '' };
    return { from: from - 1, to, insert: '' };
  }
  // Only insertions between kept lines.
  if (head < oldCount) return { from: doc.line(head + 1).from, to: doc.line(head + 1).from, insert: `${middle.join('\n')}\n` };
  return { from: doc.length, to: doc.length, insert: `\n${middle.join('\n')}` };
}

export function replaceTranscriptSegmentsTransaction(state: EditorState, nextSegments: readonly SegmentDto[], primaryIdx: number): TransactionSpec {
  const annotations = transcriptStructureEditAnnotation.of(true);
  const criteria = getTranscriptFilterCriteria(state);
  const filterEffects = (segments: readonly SegmentDto[]): StateEffect<unknown>[] => {
    if (!criteria || isDefaultSegmentListFilter(criteria)) return [setTranscriptFilterCriteriaEffect.of(null), setTranscriptFilterVisibleEffect.of(null)];
    const visible = new Set<number>();
    segments.forEach((s, i) => {
      if (segmentMatchesListFilterInput(segmentDtoToListFilterMatchInput(s), criteria)) visible.add(i);
    });
    return [setTranscriptFilterCriteriaEffect.of(criteria), setTranscriptFilterVisibleEffect.of(visible.size >= segments.length ? null : visible)];
  };
  const lines = nextSegments.map((s) => encodeSegmentTextForDocLine(s.text ?? ''));
  const change = minimalDocChange(state, lines);
  if (nextSegments.length === 0) {
    return {
      changes: change ?? undefined,
      selection: { anchor: 0 },
      effects: [
        setSegmentMetaEffect.of([]),
        setTranscriptMultiSelectionEffect.of({ selectedSet: new Set(), rangeAnchor: 0, primaryIdx: -1 }),
        ...filterEffects([]),
      ],
      annotations,
      scrollIntoView: false,
    };
  }
  const primary = Math.min(Math.max(0, Math.trunc(primaryIdx) || 0), nextSegments.length - 1);
  let caret = 0;
  for (let i = 0; i < primary; i += 1) caret += lines[i]!.length + 1;
  return {
    changes: change ?? undefined,
    selection: { anchor: caret },
    effects: [
      setSegmentMetaEffect.of(nextSegments.map(segmentDtoToMeta)),
      setTranscriptMultiSelectionEffect.of({ selectedSet: new Set([primary]), rangeAnchor: primary, primaryIdx: primary }),
      ...filterEffects(nextSegments),
    ],
    annotations,
    scrollIntoView: false,
  };
}

/** The segments the last structure command built, by line uid: the merge takes their fields (one editor per page, one hand-over at a time). */
let lastBuiltByUid: Map<string, SegmentDto> | null = null;

export function takeLastStructureBuiltSegments(): Map<string, SegmentDto> | null {
  const m = lastBuiltByUid;
  lastBuiltByUid = null;
  return m;
}

export function applyTranscriptSegmentsStructure(view: EditorView, nextSegments: readonly SegmentDto[], primaryIdx: number): boolean {
  cancelPendingOnDocChangedFlush();
  const revealIdx = nextSegments.length === 0 ? -1 : Math.min(Math.max(0, primaryIdx), nextSegments.length - 1);
  let priorAnchorOffsetPx: number | undefined;
  const oldPrimary = primarySegmentIdx(view.state);
  const oldUid = view.state.field(segmentMetaField, false)?.[oldPrimary]?.uid;
  if (revealIdx >= 0 && oldUid !== undefined && segmentDtoToMeta(nextSegments[revealIdx]!, revealIdx).uid === oldUid) {
    priorAnchorOffsetPx = readSegmentViewportAnchorOffsetPx(view, oldPrimary) ?? undefined;
  }
  view.dispatch(replaceTranscriptSegmentsTransaction(view.state, nextSegments, primaryIdx));
  lastBuiltByUid = new Map(nextSegments.map((s, i) => [segmentDtoToMeta(s, i).uid, s]));
  if (revealIdx >= 0) revealSegmentAfterStructureChange(view, revealIdx, { priorAnchorOffsetPx });
  return true;
}

/**
 * Another version of the file merged under the user's hands: the rows take
 * the merged segments, and the caret and selection stay where they were,
 * carried through the change (the primary row follows its uid).
 */
export function applyTranscriptSegmentsInPlace(view: EditorView, nextSegments: readonly SegmentDto[]): number {
  cancelPendingOnDocChangedFlush();
  const state = view.state;
  const oldPrimary = primarySegmentIdx(state);
  const oldUid = state.field(segmentMetaField, false)?.[oldPrimary]?.uid;
  const byUid = oldUid === undefined ? -1 : nextSegments.findIndex((s, i) => segmentDtoToMeta(s, i).uid === oldUid);
  const primary = byUid >= 0 ? byUid : Math.min(Math.max(0, oldPrimary), Math.max(0, nextSegments.length - 1));
  const spec = replaceTranscriptSegmentsTransaction(state, nextSegments, primary);
  const changes = spec.changes === undefined ? state.changes([]) : state.changes(spec.changes);
  view.dispatch({ ...spec, selection: state.selection.map(changes) });
  lastBuiltByUid = new Map(nextSegments.map((s, i) => [segmentDtoToMeta(s, i).uid, s]));
  return primary;
}

function apply(view: EditorView, next: SegmentDto[], primary: number): boolean {
  return applyTranscriptSegmentsStructure(view, renumber(next), primary);
}

export function splitSegmentAtMidpointCommand(view: EditorView, baseline: readonly SegmentDto[], idx: number): boolean {
  const live = withLiveTextsFromState(view.state, baseline);
  const seg = live[idx];
  if (!seg) return false;
  const pair = buildSplitPair(seg, (seg.start_sec + seg.end_sec) / 2);
  if (!pair) return false;
  return apply(view, [...live.slice(0, idx), ...pair, ...live.slice(idx + 1)], idx + 1);
}

/** The first segment a cut at t may split (more than 0.02 s inside it), or -1. */
export function findSplitTargetIndex(segments: readonly SegmentDto[], timeSec: number): number {
  const t = roundSec3(timeSec);
  return segments.findIndex((s) => s.start_sec + SPLIT_MARGIN_SEC < t && t < s.end_sec - SPLIT_MARGIN_SEC);
}

export function splitSegmentAtTimeCommand(view: EditorView, baseline: readonly SegmentDto[], timeSec: number): boolean {
  const live = withLiveTextsFromState(view.state, baseline);
  const idx = findSplitTargetIndex(live, timeSec);
  if (idx < 0) return false;
  const pair = buildSplitPair(live[idx]!, roundSec3(timeSec));
  if (!pair) return false;
  return apply(view, [...live.slice(0, idx), ...pair, ...live.slice(idx + 1)], idx + 1);
}

export function mergeWithNextCommand(view: EditorView, baseline: readonly SegmentDto[], idx: number): boolean {
  if (idx < 0 || idx > baseline.length - 2) return false;
  const live = withLiveTextsFromState(view.state, baseline);
  return apply(view, [...live.slice(0, idx), mergeTwoSegments(live[idx]!, live[idx + 1]!), ...live.slice(idx + 2)], idx);
}

export function mergeWithPrevCommand(view: EditorView, baseline: readonly SegmentDto[], idx: number): boolean {
  if (idx < 1 || idx > baseline.length - 1) return false;
  return mergeWithNextCommand(view, baseline, idx - 1);
}

export function mergeSegmentRangeCommand(view: EditorView, baseline: readonly SegmentDto[], lo: number, hi: number): boolean {
  if (lo < 0 || hi > baseline.length - 1 || lo >= hi) return false;
  const live = withLiveTextsFromState(view.state, baseline);
  return apply(view, [...live.slice(0, lo), mergeSegmentRangeFold(live, lo, hi), ...live.slice(hi + 1)], lo);
}

function deleteSet(view: EditorView, baseline: readonly SegmentDto[], removed: ReadonlySet<number>, prevPrimary: number): boolean {
  const live = withLiveTextsFromState(view.state, baseline);
  const next = live.filter((_, i) => !removed.has(i));
  const primary = next.length === 0 ? 0 : resolveSelectedIdxAfterIndexRemoval(live.length, removed, prevPrimary);
  return apply(view, next, primary);
}

export function deleteSegmentAtCommand(view: EditorView, baseline: readonly SegmentDto[], idx: number): boolean {
  if (idx < 0 || idx >= baseline.length) return false;
  return deleteSet(view, baseline, new Set([idx]), primarySegmentIdx(view.state));
}

export function deleteSegmentRangeCommand(view: EditorView, baseline: readonly SegmentDto[], lo: number, hi: number): boolean {
  if (lo < 0 || hi > baseline.length - 1 || lo > hi) return false;
  const removed = new Set<number>();
  for (let i = lo; i <= hi; i += 1) removed.add(i);
  return deleteSet(view, baseline, removed, primarySegmentIdx(view.state));
}

export function deleteSegmentIndicesCommand(view: EditorView, baseline: readonly SegmentDto[], indices: readonly number[], prevPrimaryIdx: number): boolean {
  const valid = [...new Set(indices)].filter((i) => Number.isInteger(i) && i >= 0 && i < baseline.length).sort((a, b) => a - b);
  if (valid.length === 0) return false;
  return deleteSet(view, baseline, new Set(valid), prevPrimaryIdx);
}

export function insertSegmentAtCommand(view: EditorView, baseline: readonly SegmentDto[], insertAt: number, newSegment: SegmentDto): boolean {
  if (insertAt < 0 || insertAt > baseline.length) return false;
  const live = withLiveTextsFromState(view.state, baseline);
  return apply(view, [...live.slice(0, insertAt), newSegment, ...live.slice(insertAt)], insertAt);
}
