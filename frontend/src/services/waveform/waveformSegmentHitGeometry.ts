// Hit-testing of segment bands in time, not through the document tree, so
// that bands painted on the canvas are as reachable as the few rendered as
// elements; narrow bands get widened zones that share gaps fairly.
import type { SegmentDto } from '../../ipc/types/project';
import { clampSegmentTimeBounds } from '../editor/segmentGapPolicy';
import { selectPackableSegmentIndices } from './waveformSegmentPackable';
import { timeToTimelinePx, timelinePxToTime } from './waveformProjection';

export const WAVEFORM_SEGMENT_EDGE_HIT_PX = 8;
export const WAVEFORM_SEGMENT_MIN_HIT_WIDTH_PX = 24;
export const WAVEFORM_OVERLAY_DRAG_MOVE_THRESHOLD_PX = 4;
export const WAVEFORM_OVERLAY_SUPPRESS_CLICK_MS = 700;
export const WAVEFORM_SEGMENT_MIN_SPAN_SEC = 0.05;

export type SegmentDragMode = 'move' | 'resize-start' | 'resize-end';

type Span = Pick<SegmentDto, 'start_sec' | 'end_sec'>;
type Packable = Span & Pick<SegmentDto, 'kind'>;

/** The edge grip of a band painted w px wide. */
export function resolveSegmentEdgeHitPx(w: number): number {
  return w >= 2 * WAVEFORM_SEGMENT_EDGE_HIT_PX ? WAVEFORM_SEGMENT_EDGE_HIT_PX : Math.max(1, Math.floor(w / 3));
}

export interface HitGeometryInput {
  leftPx: number;
  widthPx: number;
  timelineWidthPx: number;
  /** Right edge of the previous painted band, if any. */
  prevRightPx?: number | null;
  /** Left edge of the next painted band, if any. */
  nextLeftPx?: number | null;
}

/** The widened hit zone of a band, in timeline px. */
export function expandSegmentHitGeometry(i: HitGeometryInput): { leftPx: number; widthPx: number } {
  const p = Math.max(2, i.widthPx);
  const left = i.leftPx;
  const right = left + p;
  if (p >= WAVEFORM_SEGMENT_MIN_HIT_WIDTH_PX) return { leftPx: left, widthPx: p };
  const tw = Math.max(0, i.timelineWidthPx);
  const zone = Math.max(p, Math.min(WAVEFORM_SEGMENT_MIN_HIT_WIDTH_PX, tw > 0 ? tw : WAVEFORM_SEGMENT_MIN_HIT_WIDTH_PX));
  let zl = left + p / 2 - zone / 2;
  if (tw > 0) zl = Math.min(Math.max(0, zl), Math.max(0, tw - zone));
  let zr = zl + zone;
  if (typeof i.prevRightPx === 'number' && i.prevRightPx <= left) zl = Math.max(zl, (i.prevRightPx + left) / 2);
  if (typeof i.nextLeftPx === 'number' && i.nextLeftPx >= right) zr = Math.min(zr, (right + i.nextLeftPx) / 2);
  zl = Math.min(zl, left);
  zr = Math.max(zr, right);
  return { leftPx: zl, widthPx: zr - zl };
}

/** The painted neighbours among the packable segments (sorted by start, then end). */
export function resolvePackableSegmentPaintedNeighbors(
  segments: readonly Packable[],
  idx: number,
  durationSec: number,
): { prevEndSec: number | null; nextStartSec: number | null } {
  const order = selectPackableSegmentIndices(segments, durationSec).packableIndices.slice();
  order.sort((a, b) => segments[a]!.start_sec - segments[b]!.start_sec || segments[a]!.end_sec - segments[b]!.end_sec);
  const at = order.indexOf(idx);
  if (at < 0) return { prevEndSec: null, nextStartSec: null };
  const prev = at > 0 ? segments[order[at - 1]!]! : null;
  const next = at < order.length - 1 ? segments[order[at + 1]!]! : null;
  return { prevEndSec: prev ? Math.max(prev.start_sec, prev.end_sec) : null, nextStartSec: next ? Math.min(next.start_sec, next.end_sec) : null };
}

interface ZoneInput {
  startSec: number;
  endSec: number;
  prevEndSec: number | null;
  nextStartSec: number | null;
  timelineWidthPx: number;
  durationSec: number;
}

function zonePx(i: ZoneInput) {
  const d = Math.max(i.durationSec, WAVEFORM_SEGMENT_MIN_SPAN_SEC);
  const tw = Math.max(1, i.timelineWidthPx);
  const lo = Math.min(i.startSec, i.endSec);
  const hi = Math.max(i.startSec, i.endSec);
  const left = timeToTimelinePx(lo, tw, d);
  const width = Math.max(2, timeToTimelinePx(hi, tw, d) - left);
  const zone = expandSegmentHitGeometry({
    leftPx: left,
    widthPx: width,
    timelineWidthPx: tw,
    prevRightPx: i.prevEndSec !== null ? timeToTimelinePx(i.prevEndSec, tw, d) : null,
    nextLeftPx: i.nextStartSec !== null ? timeToTimelinePx(i.nextStartSec, tw, d) : null,
  });
  return { zone, paintedWidth: width, d, tw, lo, hi };
}

/** The widened zone in time; never narrower than the segment itself, within [0, duration]. */
export function resolveExpandedSegmentHitBoundsSec(i: ZoneInput): { startSec: number; endSec: number } {
  const { zone, d, tw, lo, hi } = zonePx(i);
  const a = timelinePxToTime(zone.leftPx, tw, d);
  const b = timelinePxToTime(zone.leftPx + zone.widthPx, tw, d);
  return { startSec: Math.max(0, Math.min(a, lo)), endSec: Math.min(d, Math.max(b, hi)) };
}

/** The grip under a pointer at timeline x. */
export function hitSegmentEdgeFromTimelinePointer(i: ZoneInput & { pointerPx: number }): SegmentDragMode {
  const { zone, paintedWidth } = zonePx(i);
  return hitSegmentEdgeFromLocalPx(i.pointerPx - zone.leftPx, zone.widthPx, resolveSegmentEdgeHitPx(paintedWidth));
}

export function hitSegmentEdgeFromLocalPx(localPx: number, zoneWidthPx: number, gripPx: number): SegmentDragMode {
  if (localPx <= gripPx) return 'resize-start';
  if (localPx >= zoneWidthPx - gripPx) return 'resize-end';
  return 'move';
}

/**
 * The segment under a pointer on the blank layer: the primary wins when it
 * is a candidate, otherwise the highest index (painted on top); -1 for none.
 */
export function resolveSegmentIndexAtWaveformPointer(i: {
  segments: readonly Packable[];
  timeSec: number;
  localY: number;
  layoutHeightPx: number;
  layoutYScale?: number;
  durationSec: number;
  timelineWidthPx: number;
  primaryIdx: number;
  visibleIndexSet?: ReadonlySet<number> | null;
}): number {
  if (i.segments.length === 0) return -1;
  const y = i.layoutYScale && i.layoutYScale > 0 ? i.localY / i.layoutYScale : i.localY;
  if (!(y >= 0 && y <= i.layoutHeightPx)) return -1;
  const packable = selectPackableSegmentIndices(i.segments, i.durationSec).packableIndices.slice();
  packable.sort((a, b) => i.segments[a]!.start_sec - i.segments[b]!.start_sec || i.segments[a]!.end_sec - i.segments[b]!.end_sec);
  const widen = i.durationSec > 0 && i.timelineWidthPx > 0;
  let best = -1;
  for (let k = 0; k < packable.length; k += 1) {
    const idx = packable[k]!;
    if (i.visibleIndexSet && !i.visibleIndexSet.has(idx)) continue;
    const s = i.segments[idx]!;
    let lo = Math.min(s.start_sec, s.end_sec);
    let hi = Math.max(s.start_sec, s.end_sec);
    if (widen) {
      const prev = k > 0 ? i.segments[packable[k - 1]!]! : null;
      const next = k < packable.length - 1 ? i.segments[packable[k + 1]!]! : null;
      ({ startSec: lo, endSec: hi } = resolveExpandedSegmentHitBoundsSec({
        startSec: lo,
        endSec: hi,
        prevEndSec: prev ? Math.max(prev.start_sec, prev.end_sec) : null,
        nextStartSec: next ? Math.min(next.start_sec, next.end_sec) : null,
        timelineWidthPx: i.timelineWidthPx,
        durationSec: i.durationSec,
      }));
    }
    if (i.timeSec < lo || i.timeSec > hi) continue;
    if (idx === i.primaryIdx) return idx;
    if (idx > best) best = idx;
  }
  return best;
}

/** Bounds of a drag by delta seconds, track-clamped. */
export function computeDragSegmentBounds(mode: SegmentDragMode, start0: number, end0: number, delta: number, durationSec: number): { startSec: number; endSec: number } {
  let start = start0;
  let end = end0;
  if (mode === 'move') {
    const span = Math.max(end0 - start0, WAVEFORM_SEGMENT_MIN_SPAN_SEC);
    start = start0 + delta;
    end = start + span;
  } else if (mode === 'resize-start') {
    start = start0 + delta;
  } else {
    end = end0 + delta;
  }
  return clampSegmentTimeBounds(start, end, durationSec > 0 ? durationSec : Math.max(start, end));
}

/** A band's element geometry: track-clamped, at least 2 px wide and 20 px high. */
export function segmentOverlayGeometry(i: { startSec: number; endSec: number; timelineWidthPx: number; durationSec: number; containerHeightPx: number }) {
  const b = clampSegmentTimeBounds(i.startSec, i.endSec, i.durationSec > 0 ? i.durationSec : Math.max(i.startSec, i.endSec));
  const left = timeToTimelinePx(b.startSec, i.timelineWidthPx, i.durationSec);
  const width = Math.max(2, timeToTimelinePx(b.endSec, i.timelineWidthPx, i.durationSec) - left);
  return { leftPx: left, widthPx: width, topPx: 0, heightPx: Math.max(20, i.containerHeightPx) };
}

// ---- pointer time ---------------------------------------------------------------

export function clientXToTimeSecInTierScroll(i: {
  clientX: number;
  tierViewportLeftPx: number;
  tierScrollLeftPx: number;
  timelineWidthPx: number;
  durationSec: number;
  contentOffsetLeftPx?: number;
}): number {
  if (!(i.timelineWidthPx > 0) || !(i.durationSec > 0)) return 0;
  const x = i.clientX - i.tierViewportLeftPx + i.tierScrollLeftPx - (i.contentOffsetLeftPx ?? 0);
  return timelinePxToTime(x, i.timelineWidthPx, i.durationSec);
}

export function clientXToTimelinePx(clientX: number, containerLeft: number): number {
  return clientX - containerLeft;
}
