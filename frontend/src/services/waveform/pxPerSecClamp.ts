// Clamps and quantisation of the zoom.
import {
  MAX_LAYOUT_TIMELINE_WIDTH_PX,
  PX_PER_SEC_FIT_MIN,
  PX_PER_SEC_FIT_SELECTION_MAX,
  PX_PER_SEC_MAX,
  PX_PER_SEC_PEAKS_QUANTUM,
  TIMELINE_PX_PER_SEC,
} from './pxPerSecConstants';
import { clamp } from '../../utils/clamp';


export function computeTimelineWidthPx(durationSec: number, pxPerSec: number, minWidthPx?: number): number {
  const w = Math.ceil(Math.max(durationSec, 0.5) * pxPerSec);
  return minWidthPx !== undefined && minWidthPx > 0 ? Math.max(w, minWidthPx) : w;
}

export function resolveMaxLayoutPxPerSec(durationSec: number): number {
  return MAX_LAYOUT_TIMELINE_WIDTH_PX / Math.max(durationSec, 0.5);
}

export function clampPxPerSec(x: number): number {
  return Number.isFinite(x) ? clamp(x, PX_PER_SEC_FIT_MIN, PX_PER_SEC_MAX) : TIMELINE_PX_PER_SEC;
}

export function clampPxPerSecForFitSelection(x: number): number {
  return Number.isFinite(x) ? clamp(x, PX_PER_SEC_FIT_MIN, PX_PER_SEC_FIT_SELECTION_MAX) : TIMELINE_PX_PER_SEC;
}

/** The zoom as laid out: the timeline never exceeds about a million pixels. */
export function clampPxPerSecForLayout(x: number, durationSec: number): number {
  return clampPxPerSecForFitSelection(Math.min(x, resolveMaxLayoutPxPerSec(durationSec)));
}

/** Fit zooms snap to multiples of 8 from 16 up, so a level is not reloaded for a hair's change. */
export function quantizePxPerSecForPeaksLoad(x: number): number {
  if (!Number.isFinite(x)) return TIMELINE_PX_PER_SEC;
  const c = clamp(x, PX_PER_SEC_FIT_MIN, PX_PER_SEC_FIT_SELECTION_MAX);
  const q = PX_PER_SEC_PEAKS_QUANTUM;
  if (c >= 16) return clamp(Math.floor(c / q + 0.5) * q, 16, PX_PER_SEC_FIT_SELECTION_MAX);
  const eighths = Math.floor(c / q + 0.5);
  return eighths === 0 ? c : eighths * q;
}
