// Snapping of dragged and drawn times to segment edges, the media ends and
// the playhead.
import type { SegmentDto } from '../../ipc/types/project';
import { roundSec3, type TimeBounds } from '../../utils/mediaSeconds';

export type SnapDragMode = 'move' | 'resize-start' | 'resize-end';

export const SNAP_DISTANCE_PX = 8;
export const SNAP_FALLBACK_SEC = 0.1;

export function resolveSnapThresholdSec(timelineWidthPx: number, durationSec: number, distancePx = SNAP_DISTANCE_PX): number {
  if (!(timelineWidthPx > 0) || !(durationSec > 0)) return SNAP_FALLBACK_SEC;
  return (distancePx / timelineWidthPx) * durationSec;
}

/** 0, the duration, the playhead and every other segment's edges; rounded, unique, ascending. */
export function collectSegmentSnapTargets(
  segments: readonly Pick<SegmentDto, 'start_sec' | 'end_sec'>[],
  durationSec: number,
  playheadSec?: number | null,
  excludeSegmentIndex?: number | null,
): number[] {
  const out = new Set<number>();
  if (durationSec > 0) {
    out.add(0);
    out.add(roundSec3(durationSec));
  }
  if (typeof playheadSec === 'number' && Number.isFinite(playheadSec) && playheadSec >= 0) out.add(roundSec3(playheadSec));
  segments.forEach((s, i) => {
    if (i === excludeSegmentIndex) return;
    out.add(roundSec3(s.start_sec));
    out.add(roundSec3(s.end_sec));
  });
  return [...out].sort((a, b) => a - b);
}

/** The nearest target strictly closer than the distance (ties to the smaller), rounded either way. */
export function snapTimeSec(t: number, targets: readonly number[], distanceSec: number): number {
  if (!(distanceSec > 0) || targets.length === 0) return t;
  let best: number | null = null;
  let bestD = Infinity;
  for (const target of targets) {
    const d = Math.abs(target - t);
    if (d < distanceSec && d < bestD) {
      best = target;
      bestD = d;
    }
  }
  return roundSec3(best ?? t);
}

export function snapSegmentRange(lo: number, hi: number, targets: readonly number[], distanceSec: number): TimeBounds {
  const a = Math.min(lo, hi);
  const b = Math.max(lo, hi);
  return { startSec: snapTimeSec(a, targets, distanceSec), endSec: snapTimeSec(b, targets, distanceSec) };
}

export function applySnapToDragBounds(
  bounds: TimeBounds,
  mode: SnapDragMode,
  targets: readonly number[],
  distanceSec: number,
  enabled: boolean,
): TimeBounds {
  if (!enabled) return bounds;
  if (mode === 'resize-start') return { startSec: snapTimeSec(bounds.startSec, targets, distanceSec), endSec: bounds.endSec };
  if (mode === 'resize-end') return { startSec: bounds.startSec, endSec: snapTimeSec(bounds.endSec, targets, distanceSec) };
  const start = snapTimeSec(bounds.startSec, targets, distanceSec);
  const shift = start - bounds.startSec;
  if (Math.abs(shift) < 1e-9) return bounds;
  return { startSec: roundSec3(start), endSec: roundSec3(bounds.endSec + shift) };
}
