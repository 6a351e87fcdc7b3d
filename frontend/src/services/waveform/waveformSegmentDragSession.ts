// Drag editing on the waveform as pure rules: modifiers, snapping and the
// neighbour rule of a move or resize, what a release means, and the
// interaction state machine of one pointer gesture.
import type { SegmentDto } from '../../ipc/types/project';
import { roundSec3 } from '../../utils/mediaSeconds';
import { clampSegmentBoundsToNeighbors, clampSegmentTimeBounds, type NeighbourPatch, type ResizeEatResult, resolveResizeEatAgainstNeighbors } from '../editor/segmentGapPolicy';
import { collectSegmentSnapTargets, resolveSnapThresholdSec, snapTimeSec } from '../editor/segmentTimeSnap';
import type { SegmentOverlapPolicy } from '../editor/segmentTimeRange';
import { computeDragSegmentBounds, WAVEFORM_OVERLAY_DRAG_MOVE_THRESHOLD_PX, WAVEFORM_SEGMENT_MIN_SPAN_SEC, type SegmentDragMode } from './waveformSegmentHitGeometry';
import { selectPackableSegmentIndices } from './waveformSegmentPackable';

export interface SegmentOverlayModifiers {
  altKey: boolean;
  shiftKey: boolean;
  toggleKey: boolean;
}

export function readSegmentOverlayModifiers(e: { altKey: boolean; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }): SegmentOverlayModifiers {
  return { altKey: e.altKey, shiftKey: e.shiftKey, toggleKey: e.ctrlKey || e.metaKey };
}

/** Alt+Shift "reject", Shift "allow", otherwise "trim". */
export function resolveCreateOverlapPolicy(m: SegmentOverlayModifiers): SegmentOverlapPolicy {
  if (m.altKey && m.shiftKey) return 'reject';
  if (m.shiftKey) return 'allow';
  return 'trim';
}

export function pointerMovedPastWaveformDragThreshold(anchorClientX: number, clientX: number): boolean {
  return Math.abs(clientX - anchorClientX) > WAVEFORM_OVERLAY_DRAG_MOVE_THRESHOLD_PX;
}

export interface SnapContext {
  segments: readonly SegmentDto[];
  durationSec: number;
  timelineWidthPx: number;
  playheadSec: number | null;
  /** The dragged segment, left out of the targets. */
  excludeIdx: number | null;
}

export function resolveSnapTargets(c: SnapContext): { targets: number[]; distanceSec: number } {
  const packable = selectPackableSegmentIndices(c.segments, c.durationSec).packableIndices;
  const spans = packable.filter((i) => i !== c.excludeIdx).map((i) => c.segments[i]!);
  return {
    targets: collectSegmentSnapTargets(spans, c.durationSec, c.playheadSec),
    distanceSec: resolveSnapThresholdSec(c.timelineWidthPx, c.durationSec),
  };
}

export type EditDragResult = ResizeEatResult;

/**
 * Snap (unless Alt), track clamp, then the neighbour rule: a move is kept
 * between its list neighbours, each end on its own; a resize pushes or
 * deletes the neighbours it reaches. Null when the result is too short.
 */
export function finalizeEditDragBounds(
  mode: SegmentDragMode,
  idx: number,
  raw: { startSec: number; endSec: number },
  c: SnapContext,
  snapping: boolean,
  minSpan = WAVEFORM_SEGMENT_MIN_SPAN_SEC,
): EditDragResult | null {
  let { startSec, endSec } = raw;
  if (snapping) {
    const { targets, distanceSec } = resolveSnapTargets({ ...c, excludeIdx: idx });
    if (mode === 'move') {
      const s = snapTimeSec(startSec, targets, distanceSec);
      endSec = roundSec3(endSec + (s - startSec));
      startSec = s;
    } else if (mode === 'resize-start') {
      startSec = snapTimeSec(startSec, targets, distanceSec);
    } else {
      endSec = snapTimeSec(endSec, targets, distanceSec);
    }
  }
  const d = c.durationSec > 0 ? c.durationSec : Math.max(startSec, endSec);
  const clamped = clampSegmentTimeBounds(startSec, endSec, d);
  if (mode === 'move') {
    const b = clampSegmentBoundsToNeighbors(clamped.startSec, clamped.endSec, c.segments[idx - 1]?.end_sec, c.segments[idx + 1]?.start_sec);
    if (b.endSec - b.startSec < minSpan) return null;
    return { startSec: b.startSec, endSec: b.endSec, patches: [], deleteIndices: [] };
  }
  return resolveResizeEatAgainstNeighbors(mode, idx, clamped, c.segments, d, minSpan);
}

/** The raw bounds of an edit drag at a pointer time. */
export function boundsForOverlayDrag(mode: SegmentDragMode, start0: number, end0: number, anchorTimeSec: number, timeSec: number, durationSec: number) {
  return computeDragSegmentBounds(mode, start0, end0, timeSec - anchorTimeSec, durationSec);
}

export type OverlayPointerUpIntent =
  | { kind: 'select-segment'; segmentIdx: number; pointerTimeSec: number }
  | { kind: 'commit-bounds'; segmentIdx: number; startSec: number; endSec: number; neighborPatches?: NeighbourPatch[]; deleteIndices?: number[] }
  | { kind: 'create-range'; startSec: number; endSec: number; overlapPolicy?: SegmentOverlapPolicy }
  | { kind: 'seek-blank'; timeSec: number }
  | { kind: 'noop' };

const HALF_MS = 0.0005;

export function resolveOverlayPointerUpIntent(i: {
  segmentIdx: number;
  moved: boolean;
  anchorTimeSec: number;
  initialStartSec: number;
  initialEndSec: number;
  result: EditDragResult;
}): OverlayPointerUpIntent {
  if (!i.moved) return { kind: 'select-segment', segmentIdx: i.segmentIdx, pointerTimeSec: i.anchorTimeSec };
  const r = i.result;
  const same = Math.abs(r.startSec - i.initialStartSec) <= HALF_MS && Math.abs(r.endSec - i.initialEndSec) <= HALF_MS;
  if (same && r.patches.length === 0 && r.deleteIndices.length === 0) return { kind: 'select-segment', segmentIdx: i.segmentIdx, pointerTimeSec: i.anchorTimeSec };
  return {
    kind: 'commit-bounds',
    segmentIdx: i.segmentIdx,
    startSec: r.startSec,
    endSec: r.endSec,
    ...(r.patches.length || r.deleteIndices.length ? { neighborPatches: r.patches, deleteIndices: r.deleteIndices } : {}),
  };
}

/** A blank press: lasso when a range may be created, else a plain seek. */
export function resolveBlankOverlayShellDragMode(enableCreateRange: boolean, hasCreateHandler: boolean): 'lasso' | 'seek' {
  return enableCreateRange && hasCreateHandler ? 'lasso' : 'seek';
}

/** Without a gesture dispatcher: select when not the primary at the press, else seek inside the segment. */
export function applySegmentOverlayTap(i: {
  idx: number;
  timeSec: number;
  segment: Pick<SegmentDto, 'start_sec' | 'end_sec'>;
  selectedIdxAtPointerDown: number;
  viewportSyncedOnDown?: boolean;
  select(idx: number): void;
  suppressFollow(): void;
  seek(t: number): void;
}): void {
  if (i.viewportSyncedOnDown || i.selectedIdxAtPointerDown !== i.idx) {
    i.select(i.idx);
    return;
  }
  i.suppressFollow();
  const lo = Math.min(i.segment.start_sec, i.segment.end_sec);
  const hi = Math.max(i.segment.start_sec, i.segment.end_sec);
  i.seek(Math.min(Math.max(i.timeSec, lo), hi));
}

export function releasePointerCaptureIfHeld(el: Element | null, pointerId: number): void {
  try {
    if (el && (el as HTMLElement).hasPointerCapture?.(pointerId)) (el as HTMLElement).releasePointerCapture(pointerId);
  } catch {
    // already released
  }
}

// ---- the interaction state machine -------------------------------------------------

export interface SegmentOverlayTapGesture {
  segmentIdx: number;
  selectedIdxAtPointerDown: number;
  viewportSyncedOnDown?: boolean;
  sessionId?: string;
}

export type WaveformSegmentInteractionState =
  | { kind: 'idle' }
  | { kind: 'pendingTap'; sessionId: string; tap: SegmentOverlayTapGesture }
  | { kind: 'draggingEdit'; sessionId: string; tap: SegmentOverlayTapGesture }
  | { kind: 'lasso'; sessionId: string }
  | { kind: 'cancelled'; sessionId: string }
  | { kind: 'committed'; sessionId: string };

// Numbers this page's drag sessions.
let sessionCounter = 0;

export function nextWaveformSegmentSessionId(): string {
  sessionCounter += 1;
  return `wfseg-${sessionCounter}`;
}

export function beginWaveformSegmentInteraction(tap: Omit<SegmentOverlayTapGesture, 'sessionId'>): WaveformSegmentInteractionState {
  const sessionId = nextWaveformSegmentSessionId();
  return { kind: 'pendingTap', sessionId, tap: { ...tap, sessionId } };
}

export function beginWaveformSegmentLassoInteraction(): WaveformSegmentInteractionState {
  return { kind: 'lasso', sessionId: nextWaveformSegmentSessionId() };
}

export function markWaveformSegmentInteractionMoved(s: WaveformSegmentInteractionState): WaveformSegmentInteractionState {
  return s.kind === 'pendingTap' ? { kind: 'draggingEdit', sessionId: s.sessionId, tap: s.tap } : s;
}

const live = (s: WaveformSegmentInteractionState) => s.kind === 'pendingTap' || s.kind === 'draggingEdit' || s.kind === 'lasso';

export function cancelWaveformSegmentInteraction(s: WaveformSegmentInteractionState): WaveformSegmentInteractionState {
  return live(s) ? { kind: 'cancelled', sessionId: (s as { sessionId: string }).sessionId } : s;
}

export function commitWaveformSegmentInteraction(s: WaveformSegmentInteractionState): WaveformSegmentInteractionState {
  return live(s) ? { kind: 'committed', sessionId: (s as { sessionId: string }).sessionId } : s;
}

/** Takes the tap gesture of a pending tap or drag on the same segment; the interaction commits. */
export function consumeWaveformSegmentTapGesture(
  s: WaveformSegmentInteractionState,
  idx: number,
): { state: WaveformSegmentInteractionState; tap: SegmentOverlayTapGesture | null } {
  if ((s.kind === 'pendingTap' || s.kind === 'draggingEdit') && s.tap.segmentIdx === idx) {
    return { state: { kind: 'committed', sessionId: s.sessionId }, tap: s.tap };
  }
  return { state: s, tap: null };
}
