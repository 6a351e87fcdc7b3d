// Segment time arithmetic shared by the structure operations, the save path
// and the waveform gestures: rounding, the neighbour clamp, the insert-after
// gap rule and the push-or-eat rule of edge drags. Nothing here keeps state.
import type { SegmentDto } from '../../ipc/types/project';
import { roundSec3, type TimeBounds } from '../../utils/mediaSeconds';
import { applySnapToDragBounds, type SnapDragMode } from './segmentTimeSnap';

export const SEGMENT_MIN_SPAN_SEC = 0.05;
export const NEIGHBOUR_EPSILON_SEC = 0.000001;
export const INSERT_MIN_GAP_SEC = 0.12;
export const INSERT_GAP_SHARE = 0.45;
export const INSERT_MIN_LEN_SEC = 0.08;
export const INSERT_MAX_LEN_SEC = 2;
export const INSERT_TAIL_SEC = 1;
export const INSERT_INVALID_LEN_SEC = 0.04;

/** Ordered bounds kept clear of the immediate neighbours, both rounded. */
export function clampSegmentBoundsToNeighbors(
  start: number,
  end: number,
  prevEndSec?: number | null,
  nextStartSec?: number | null,
): TimeBounds {
  let lo = Math.min(start, end);
  let hi = Math.max(start, end);
  if (typeof prevEndSec === 'number' && Number.isFinite(prevEndSec)) lo = Math.max(lo, prevEndSec + NEIGHBOUR_EPSILON_SEC);
  if (typeof nextStartSec === 'number' && Number.isFinite(nextStartSec)) hi = Math.min(hi, nextStartSec - NEIGHBOUR_EPSILON_SEC);
  return { startSec: roundSec3(lo), endSec: roundSec3(hi) };
}

export function segmentBoundsMeetMinSpan(start: number, end: number, minSpan = SEGMENT_MIN_SPAN_SEC): boolean {
  return end - start >= minSpan;
}

/** The media clamp of the waveform: ordered, inside [0, max(duration, min span)], at least the min span long. */
export function clampSegmentTimeBounds(start: number, end: number, durationSec: number): TimeBounds {
  const lo = Math.min(start, end);
  const hi = Math.max(start, end);
  const d = Math.max(durationSec, SEGMENT_MIN_SPAN_SEC);
  const s = roundSec3(Math.max(0, lo));
  const e = roundSec3(Math.min(Math.max(s + SEGMENT_MIN_SPAN_SEC, hi), d));
  return { startSec: s, endSec: e };
}

export type InsertAfterSpan =
  | { ok: true; startSec: number; endSec: number }
  | { ok: false; reason: 'gap-too-small' | 'invalid-span' };

/** Where a segment inserted after one ending at prevEndSec goes. */
export function resolveInsertAfterSpan(prevEndSec: number, nextStartSec?: number | null, mediaDurationSec?: number | null): InsertAfterSpan {
  const start = prevEndSec;
  let end: number;
  if (typeof nextStartSec === 'number') {
    const gap = nextStartSec - prevEndSec;
    if (!Number.isFinite(gap) || gap < INSERT_MIN_GAP_SEC) return { ok: false, reason: 'gap-too-small' };
    end = start + Math.min(Math.max(gap * INSERT_GAP_SHARE, INSERT_MIN_LEN_SEC), INSERT_MAX_LEN_SEC);
  } else {
    end = start + INSERT_TAIL_SEC;
  }
  if (typeof mediaDurationSec === 'number' && mediaDurationSec > 0) end = Math.min(end, mediaDurationSec);
  end = roundSec3(end);
  if (!(end > start + INSERT_INVALID_LEN_SEC)) return { ok: false, reason: 'invalid-span' };
  return { ok: true, startSec: roundSec3(start), endSec: end };
}

/** Index of the first segment starting strictly after `start`, else the length. */
export function findSegmentInsertIndexByStart(list: readonly Pick<SegmentDto, 'start_sec'>[], start: number): number {
  const i = list.findIndex((s) => s.start_sec > start);
  return i < 0 ? list.length : i;
}

export interface NeighbourPatch {
  idx: number;
  startSec: number;
  endSec: number;
}

export interface ResizeEatResult {
  startSec: number;
  endSec: number;
  patches: NeighbourPatch[];
  /** Apply from the highest index down. */
  deleteIndices: number[];
}

/**
 * The edge-drag rule: a resized edge pushes the neighbours it reaches, and
 * eats those it would leave shorter than the minimum span. Null when refused.
 */
export function resolveResizeEatAgainstNeighbors(
  mode: SnapDragMode,
  activeIdx: number,
  raw: TimeBounds,
  segments: readonly SegmentDto[],
  durationSec: number,
  minSpan = SEGMENT_MIN_SPAN_SEC,
): ResizeEatResult | null {
  const active = segments[activeIdx];
  if (!active) return null;
  const duration = Number.isFinite(durationSec) && durationSec > 0 ? durationSec : Math.max(raw.startSec, raw.endSec);
  const clamped = clampSegmentTimeBounds(raw.startSec, raw.endSec, duration);
  if (mode === 'move') {
    const b = clampSegmentBoundsToNeighbors(clamped.startSec, clamped.endSec, segments[activeIdx - 1]?.end_sec, segments[activeIdx + 1]?.start_sec);
    if (b.endSec - b.startSec < minSpan) return null;
    return { ...b, patches: [], deleteIndices: [] };
  }
  const patches: NeighbourPatch[] = [];
  const deleteIndices: number[] = [];
  if (mode === 'resize-end') {
    const end = clamped.endSec;
    for (let j = activeIdx + 1; j < segments.length; j += 1) {
      const s = segments[j]!;
      if (s.start_sec >= end - NEIGHBOUR_EPSILON_SEC) break;
      if (s.end_sec - end >= minSpan) {
        patches.push({ idx: j, startSec: roundSec3(end), endSec: roundSec3(s.end_sec) });
        break;
      }
      deleteIndices.push(j);
    }
  } else {
    const start = clamped.startSec;
    for (let j = activeIdx - 1; j >= 0; j -= 1) {
      const s = segments[j]!;
      if (s.end_sec <= start + NEIGHBOUR_EPSILON_SEC) break;
      if (start - s.start_sec >= minSpan) {
        patches.push({ idx: j, startSec: roundSec3(s.start_sec), endSec: roundSec3(start) });
        break;
      }
      deleteIndices.push(j);
    }
  }
  const startSec = roundSec3(clamped.startSec);
  const endSec = roundSec3(clamped.endSec);
  if (endSec - startSec < minSpan) return null;
  deleteIndices.sort((a, b) => b - a);
  return { startSec, endSec, patches, deleteIndices };
}

/** Snap (when on), then the edge-drag rule. */
export function finalizeSegmentOverlayBoundsEat(
  mode: SnapDragMode,
  activeIdx: number,
  dragged: TimeBounds,
  segments: readonly SegmentDto[],
  durationSec: number,
  snapTargets: readonly number[],
  snapDistanceSec: number,
  snapEnabled: boolean,
  minSpan = SEGMENT_MIN_SPAN_SEC,
): ResizeEatResult | null {
  const snapped = applySnapToDragBounds(dragged, mode, snapTargets, snapDistanceSec, snapEnabled);
  return resolveResizeEatAgainstNeighbors(mode, activeIdx, snapped, segments, durationSec, minSpan);
}
