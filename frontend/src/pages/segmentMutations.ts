// Structure operations on the open file's segments: split, merge, delete,
// insert, bounds commit and text edits. Each first tries the editor's own
// structure command (the editor shows the result at once and keeps its
// scroll); without an editor the list is changed directly. Refusals are
// checked before either path, so their messages are the same on both.
import type { SegmentDto } from '../ipc/types/project';
import {
  dispatchTranscriptApplySegments,
  dispatchTranscriptDeleteAt,
  dispatchTranscriptDeleteIndices,
  dispatchTranscriptDeleteRange,
  dispatchTranscriptInsertAt,
  dispatchTranscriptMergeRange,
  dispatchTranscriptMergeWithNext,
  dispatchTranscriptSplitAtMidpoint,
  dispatchTranscriptSplitAtTime,
  dispatchTranscriptSyncMetaFromSegments,
} from '../components/editor/core/transcriptEditorViewHandle';
import { flushCm6TextProjection, flushPendingOnDocChangedProjection } from '../components/editor/core/onDocChanged';
import { findSplitTargetIndex } from '../components/editor/core/structureCommands';
import { persistTranscriptStructureFromView } from '../components/editor/core/structurePersistence';
import {
  clampSegmentBoundsToNeighbors,
  clampSegmentTimeBounds,
  findSegmentInsertIndexByStart,
  resolveInsertAfterSpan,
  SEGMENT_MIN_SPAN_SEC,
} from '../services/editor/segmentGapPolicy';
import { roundSec3 } from '../utils/mediaSeconds';
import { buildSplitPair, mergeTwoSegments } from '../services/editor/segmentListHelpers';
import { renumberSegments } from '../services/editor/segmentList';
import { resolveSegmentIdxContainingPlayhead } from '../services/playback/segmentPlaybackStructureRemap';
import { newUserCreatedSegment, withAiRevisedStage, withManualTranscribeStage } from '../services/editor/segmentStagePersist';
import type { SegmentMutationApi } from '../contracts/editing';
import { describeCreateRangePolicyFailure, resolveCreateRangeForPolicy } from '../services/editor/segmentTimeRange';
import { createSegmentUid, segmentUidOf } from '../services/editor/segmentUid';
import { clampSegmentIndex, mergeSegmentRangeFold, resolveSelectedIdxAfterIndexRemoval } from '../services/selection/segmentSelection';
import { isWaveformPaneShown } from '../services/waveform/waveformPanePresence';
import { selectPackableSegmentIndices } from '../services/waveform/waveformSegmentPackable';
import type { SegmentPublishApi } from './segmentPublish';
import type { SegmentUndoRedo } from './segmentUndoRedo';
import { selectionStore } from '../stores/selectionStore';
import type { WorkspaceContext } from './workspaceCore';

export const FROZEN_STRUCTURE_MESSAGE = '请先解冻语段后再合并、拆分或删除';
export const FROZEN_BOUNDS_MESSAGE = '请先解冻语段后再调整边界';
export const SPLIT_TOO_SHORT_MESSAGE = '语段太短，无法拆分。';
export const SPLIT_NO_TARGET_MESSAGE = '指针时间不在任一语段内，无法拆分。';
export const INSERT_GAP_TOO_SMALL_MESSAGE = '与下一条无足够间隙：请在波形区拖动语段边界留出空档后再插入。';
/** The same refusal while no waveform is on the page to drag in. */
export const INSERT_GAP_TOO_SMALL_NO_WAVEFORM_MESSAGE = '与下一条无足够间隙，无法插入新语段。';
export const INSERT_INVALID_SPAN_MESSAGE = '无法插入：时间范围无效。';
export const RANGE_OUT_OF_MEDIA_MESSAGE = '选区超出媒体时长。';
export const RANGE_TOO_SHORT_MESSAGE = '选区过短。';

export interface SegmentMutationDeps {
  ctx: WorkspaceContext;
  publish: SegmentPublishApi;
  undo: SegmentUndoRedo;
  /** Sets the host's selection (and the editor's primary when it differs). */
  setSelectedIdx(idx: number): void;
  pendingAiRevisedUids: Set<string>;
  /**
   * Segments whose stage undo, redo, a split or a merge set with their
   * text, by uid with that text: the save keeps the stage while the text
   * is unchanged (a hand edit afterwards makes the segment hand-edited).
   */
  stagePins?: Map<string, string>;
  readPlayheadSec(): number | null;
  /**
   * Sticky playback follows a structure change: after a split or merge the
   * playhead's segment is remapped; after a delete only a segment session.
   */
  remapPlayback?(kind: 'structure' | 'delete', segments: readonly SegmentDto[]): void;
}

/** The one entry through which auto punctuation and the correction popover write a text back: one undo step each. */
export function applySegmentTextChange(
  _segment: SegmentDto,
  index: number,
  text: string,
  updateSegmentText: SegmentMutationApi['updateSegmentText'],
  fromLlm = false,
): boolean {
  return updateSegmentText(index, text, { fromLlm, ownStep: true });
}

const renumber = renumberSegments;

/** The segment a playhead lies in; in a gap the nearest one (ties to the later). */
export function segmentIndexAtPlayhead(list: readonly SegmentDto[], t: number): number {
  if (!Number.isFinite(t)) return -1;
  return resolveSegmentIdxContainingPlayhead(list, t);
}

export function createSegmentMutations(deps: SegmentMutationDeps): SegmentMutationApi {
  const { ctx, publish, undo } = deps;
  const current = () => publish.getCurrentSegmentsSnapshot();
  const busy = () => ctx.get().busy;
  const fail = (message: string) => {
    ctx.setError(message);
    return false;
  };
  const anyFrozen = (list: readonly SegmentDto[], indices: Iterable<number>) => {
    for (const i of indices) if (list[i]?.frozen) return true;
    return false;
  };
  const publishStructure = (list: SegmentDto[]) => {
    publish.publishStructure(list);
  };

  /** The editor path; true when the editor took the change and it was published. */
  const viaEditor = (baseline: SegmentDto[], command: () => boolean): boolean => {
    if (!command()) return false;
    const merged = persistTranscriptStructureFromView(baseline, { pushUndo: () => undo.pushUndo(), publishStructure });
    return merged !== false;
  };

  const finalizeStructureChangeSelection = (naturalIdx: number, span: { start: number; end: number } | null) => {
    const list = current();
    if (list.length === 0) return;
    let idx = naturalIdx;
    const t = deps.readPlayheadSec();
    if (t !== null && Number.isFinite(t)) {
      const candidate = segmentIndexAtPlayhead(list, t);
      const outside = span !== null && (t < span.start || t >= span.end);
      if (!outside && candidate >= 0) idx = candidate;
    }
    deps.setSelectedIdx(clampSegmentIndex(idx, list.length));
    deps.remapPlayback?.('structure', list);
  };

  // A split's left half and a merged segment carry the stage the structure
  // rules gave them; the save's "text changed, so hand-edited" step must not
  // take it (their uid is the old one, their text is new).
  const pinStage = (idx: number) => {
    const s = current()[idx];
    const u = s ? segmentUidOf(s) : null;
    if (s && u !== null) deps.stagePins?.set(u, s.text);
  };

  const splitAt = (idx: number, cut: number, span: { start: number; end: number } | null, editor: (b: SegmentDto[]) => boolean): boolean => {
    const baseline = current();
    if (viaEditor(baseline, () => editor(baseline))) {
      pinStage(idx);
      finalizeStructureChangeSelection(idx + 1, span);
      ctx.setError('');
      return true;
    }
    publish.commitTextDraftsForStructureMutation();
    const list = current();
    const seg = list[idx];
    if (!seg) return false;
    if (seg.frozen) return fail(FROZEN_STRUCTURE_MESSAGE);
    const pair = buildSplitPair(seg, cut);
    if (!pair) return fail(SPLIT_TOO_SHORT_MESSAGE);
    undo.pushUndo();
    publishStructure(renumber([...list.slice(0, idx), ...pair, ...list.slice(idx + 1)]));
    pinStage(idx);
    finalizeStructureChangeSelection(idx + 1, span);
    ctx.setError('');
    return true;
  };

  const mergeRange = (lo: number, hi: number): boolean => {
    const list = current();
    if (lo < 0 || hi > list.length - 1 || lo >= hi) return false;
    if (anyFrozen(list, Array.from({ length: hi - lo + 1 }, (_, k) => lo + k))) return fail(FROZEN_STRUCTURE_MESSAGE);
    const span = { start: Math.min(...list.slice(lo, hi + 1).map((s) => s.start_sec)), end: Math.max(...list.slice(lo, hi + 1).map((s) => s.end_sec)) };
    const baseline = current();
    const editor = hi === lo + 1 ? () => dispatchTranscriptMergeWithNext(baseline, lo) : () => dispatchTranscriptMergeRange(baseline, lo, hi);
    if (!viaEditor(baseline, editor)) {
      publish.commitTextDraftsForStructureMutation();
      const live = current();
      if (hi > live.length - 1) return false;
      undo.pushUndo();
      const merged = hi === lo + 1 ? mergeTwoSegments(live[lo]!, live[hi]!) : mergeSegmentRangeFold(live, lo, hi);
      publishStructure(renumber([...live.slice(0, lo), merged, ...live.slice(hi + 1)]));
    }
    pinStage(lo);
    finalizeStructureChangeSelection(lo, span);
    return true;
  };

  const deleteSet = (removed: ReadonlySet<number>, editor: (b: SegmentDto[]) => boolean): boolean => {
    const list = current();
    if (anyFrozen(list, removed)) return fail(FROZEN_STRUCTURE_MESSAGE);
    const prevSel = selectionStore.getState().selectedIdx;
    const baseline = current();
    if (!viaEditor(baseline, () => editor(baseline))) {
      publish.commitTextDraftsForStructureMutation();
      const live = current();
      undo.pushUndo();
      publishStructure(renumber(live.filter((_, i) => !removed.has(i))));
    }
    const count = current().length;
    deps.setSelectedIdx(count === 0 ? 0 : clampSegmentIndex(resolveSelectedIdxAfterIndexRemoval(list.length, removed, prevSel), count));
    deps.remapPlayback?.('delete', current());
    ctx.setError('');
    return true;
  };

  const newEmptySegment = (start: number, end: number): SegmentDto =>
    newUserCreatedSegment({
      uid: createSegmentUid(),
      idx: 0,
      start_sec: start,
      end_sec: end,
      text: '',
      confidence: null,
      low_confidence: false,
      detail: null,
      kind: 'speech' as const,
      annotation: null,
      frozen: false,
    });

  const insertAt = (at: number, seg: SegmentDto) => {
    const baseline = current();
    if (!viaEditor(baseline, () => dispatchTranscriptInsertAt(baseline, at, seg))) {
      publish.commitTextDraftsForStructureMutation();
      const live = current();
      undo.pushUndo();
      publishStructure(renumber([...live.slice(0, at), seg, ...live.slice(at)]));
    }
    deps.setSelectedIdx(at);
    ctx.setError('');
  };

  // Typing the editor has not handed over yet becomes an undo step first, so
  // an undo right after typing takes back that typing and nothing older.
  const undoStep = (take: () => SegmentDto[] | null): boolean => {
    flushPendingOnDocChangedProjection();
    return restoreFromHistory(take());
  };

  const noteRestoredStages = (entry: readonly SegmentDto[]) => {
    const pins = deps.stagePins;
    if (!pins) return;
    const before = new Map<string, SegmentDto>();
    for (const s of current()) {
      const u = segmentUidOf(s);
      if (u !== null) before.set(u, s);
    }
    for (const s of entry) {
      const u = segmentUidOf(s);
      if (u === null) continue;
      const was = before.get(u);
      if (was && was.text === s.text && was.text_stage === s.text_stage && (was.finalize_via ?? null) === (s.finalize_via ?? null)) continue;
      pins.set(u, s.text);
    }
  };

  const restoreFromHistory = (entry: SegmentDto[] | null): boolean => {
    if (!entry) return false;
    noteRestoredStages(entry);
    const sel = clampSegmentIndex(selectionStore.getState().selectedIdx, entry.length);
    dispatchTranscriptApplySegments(entry, sel);
    publish.publishTextBulk(entry);
    deps.setSelectedIdx(sel);
    return true;
  };

  const api: SegmentMutationApi = {
    splitAtSelection(selectedIdx) {
      if (busy()) return false;
      const list = current();
      if (list.length === 0) return false;
      const idx = clampSegmentIndex(selectedIdx, list.length);
      const seg = list[idx]!;
      if (seg.frozen) return fail(FROZEN_STRUCTURE_MESSAGE);
      const mid = (seg.start_sec + seg.end_sec) / 2;
      if (!buildSplitPair(seg, mid)) return fail(SPLIT_TOO_SHORT_MESSAGE);
      return splitAt(idx, mid, { start: seg.start_sec, end: seg.end_sec }, (b) => dispatchTranscriptSplitAtMidpoint(b, idx));
    },
    splitAtPlayhead(timeSec) {
      if (busy()) return false;
      const t = typeof timeSec === 'number' && Number.isFinite(timeSec) ? timeSec : (deps.readPlayheadSec() ?? NaN);
      const list = current();
      const idx = findSplitTargetIndex(list, t);
      if (idx < 0) return fail(SPLIT_NO_TARGET_MESSAGE);
      if (list[idx]!.frozen) return fail(FROZEN_STRUCTURE_MESSAGE);
      return splitAt(idx, roundSec3(t), null, (b) => dispatchTranscriptSplitAtTime(b, t));
    },
    mergeWithPrev: (idx) => (busy() ? false : mergeRange(idx - 1, idx)),
    mergeWithPrevAt: (idx) => (busy() ? false : mergeRange(idx - 1, idx)),
    mergeWithNext: (idx) => (busy() ? false : mergeRange(idx, idx + 1)),
    mergeWithNextAt: (idx) => (busy() ? false : mergeRange(idx, idx + 1)),
    mergeSegmentRange: (lo, hi) => (busy() ? false : mergeRange(lo, hi)),
    deleteSegmentAt(idx) {
      if (busy() || idx < 0 || idx >= current().length) return false;
      return deleteSet(new Set([idx]), (b) => dispatchTranscriptDeleteAt(b, idx));
    },
    deleteSegmentRange(lo, hi) {
      const n = current().length;
      if (busy() || lo < 0 || hi > n - 1 || lo > hi) return false;
      if (lo === hi) return api.deleteSegmentAt(lo);
      const removed = new Set(Array.from({ length: hi - lo + 1 }, (_, k) => lo + k));
      return deleteSet(removed, (b) => dispatchTranscriptDeleteRange(b, lo, hi));
    },
    deleteSegmentIndices(indices) {
      const n = current().length;
      const valid = [...new Set(indices)].filter((i) => Number.isInteger(i) && i >= 0 && i < n).sort((a, b) => a - b);
      if (busy() || valid.length === 0) return false;
      if (valid.length === 1) return api.deleteSegmentAt(valid[0]!);
      if (valid[valid.length - 1]! - valid[0]! === valid.length - 1) return api.deleteSegmentRange(valid[0]!, valid[valid.length - 1]!);
      const prev = selectionStore.getState().selectedIdx;
      return deleteSet(new Set(valid), (b) => dispatchTranscriptDeleteIndices(b, valid, prev));
    },
    insertSegmentAfter(idx, mediaDurationSec) {
      if (busy()) return false;
      const list = current();
      const prev = list[idx];
      if (!prev) return false;
      const span = resolveInsertAfterSpan(prev.end_sec, list[idx + 1]?.start_sec, mediaDurationSec);
      if (!span.ok) {
        if (span.reason !== 'gap-too-small') return fail(INSERT_INVALID_SPAN_MESSAGE);
        return fail(isWaveformPaneShown() ? INSERT_GAP_TOO_SMALL_MESSAGE : INSERT_GAP_TOO_SMALL_NO_WAVEFORM_MESSAGE);
      }
      insertAt(idx + 1, newEmptySegment(span.startSec, span.endSec));
      return true;
    },
    insertSegmentFromTimeRange(start, end, mediaDurationSec, policy = 'trim') {
      if (busy()) return null;
      const known = mediaDurationSec > 0;
      let lo = roundSec3(Math.min(start, end));
      let hi = roundSec3(Math.max(start, end));
      if (known) ({ startSec: lo, endSec: hi } = clampSegmentTimeBounds(lo, hi, mediaDurationSec));
      if (hi - lo < SEGMENT_MIN_SPAN_SEC) {
        fail(known && hi <= lo ? RANGE_OUT_OF_MEDIA_MESSAGE : RANGE_TOO_SHORT_MESSAGE);
        return null;
      }
      const list = current();
      const packable = selectPackableSegmentIndices(list, mediaDurationSec).packableIndices.map((i) => list[i]!);
      const fitted = resolveCreateRangeForPolicy(packable, lo, hi, policy);
      if (!fitted) {
        fail(describeCreateRangePolicyFailure(policy, lo, hi, packable));
        return null;
      }
      let { startSec, endSec } = fitted;
      if (known) {
        ({ startSec, endSec } = clampSegmentTimeBounds(startSec, endSec, mediaDurationSec));
        if (endSec - startSec < SEGMENT_MIN_SPAN_SEC) {
          fail(RANGE_OUT_OF_MEDIA_MESSAGE);
          return null;
        }
      }
      const at = findSegmentInsertIndexByStart(list, startSec);
      insertAt(at, newEmptySegment(startSec, endSec));
      return at;
    },
    updateSegmentBounds(idx, start, end, _phase, patches = [], deleteIndices = []) {
      const list = current();
      const seg = list[idx];
      if (!seg) return false;
      const eat = patches.length > 0 || deleteIndices.length > 0;
      if (seg.frozen || anyFrozen(list, patches.map((p) => p.idx)) || anyFrozen(list, deleteIndices)) return fail(FROZEN_BOUNDS_MESSAGE);
      let b = { startSec: roundSec3(Math.min(start, end)), endSec: roundSec3(Math.max(start, end)) };
      if (!eat) b = clampSegmentBoundsToNeighbors(start, end, list[idx - 1]?.end_sec, list[idx + 1]?.start_sec);
      if (b.endSec - b.startSec < SEGMENT_MIN_SPAN_SEC) return false;
      if (patches.some((p) => p.endSec - p.startSec < SEGMENT_MIN_SPAN_SEC)) return false;
      if (!eat && Math.abs(b.startSec - seg.start_sec) < 0.0005 && Math.abs(b.endSec - seg.end_sec) < 0.0005) return false;
      undo.pushUndo();
      let next = list.slice();
      next[idx] = { ...seg, start_sec: b.startSec, end_sec: b.endSec };
      for (const p of patches) {
        const s = next[p.idx];
        if (s) next[p.idx] = { ...s, start_sec: roundSec3(p.startSec), end_sec: roundSec3(p.endSec) };
      }
      if (deleteIndices.length > 0) {
        publish.commitTextDraftsForStructureMutation();
        const live = current();
        next = next.map((s, i) => ({ ...s, text: live[i]?.text ?? s.text }));
        const removed = new Set(deleteIndices);
        const kept = renumber(next.filter((_, i) => !removed.has(i)));
        const sel = clampSegmentIndex(resolveSelectedIdxAfterIndexRemoval(next.length, removed, selectionStore.getState().selectedIdx), kept.length);
        dispatchTranscriptApplySegments(kept, sel);
        publishStructure(kept);
        deps.setSelectedIdx(sel);
        deps.remapPlayback?.('delete', kept);
        return true;
      }
      next = renumber(next);
      dispatchTranscriptSyncMetaFromSegments(next);
      publishStructure(next);
      return true;
    },
    updateSegmentText(idx, text, opts = {}) {
      if (busy()) return false;
      const list = current();
      const seg = list[idx];
      if (!seg || seg.text === text) return false;
      if (opts.ownStep) undo.pushUndo();
      else undo.pushUndoForTextEdit(idx);
      const uid = segmentUidOf(seg);
      let updated: SegmentDto = { ...seg, text };
      if (opts.fromLlm) {
        updated = withAiRevisedStage(updated);
        if (uid) deps.pendingAiRevisedUids.add(uid);
      } else {
        updated = withManualTranscribeStage(updated);
        if (uid) deps.pendingAiRevisedUids.delete(uid);
      }
      const next = list.slice();
      next[idx] = { ...updated, finalize_via: null };
      publish.publishTextBulk(next);
      return true;
    },
    undo: () => (busy() ? false : undoStep(() => undo.undo())),
    redo: () => (busy() ? false : undoStep(() => undo.redo())),
    pushUndo: () => undo.pushUndo(),
    resetMutationHistory: () => undo.reset(),
    flushTranscriptTextProjection: () =>
      flushCm6TextProjection({ baseline: current(), updateSegmentText: (i, text) => void api.updateSegmentText(i, text) }),
  };
  return api;
}
