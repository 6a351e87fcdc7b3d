// Fits, slider range, steps and the default zoom of a file.
import {
  FIT_ALL_FILL_GAP_MIN_PX,
  FIT_ALL_FILL_GAP_RATIO,
  FIT_SELECTION_VIEWPORT_RATIO,
  LONG_MEDIA_EDITING_DURATION_SEC,
  LONG_MEDIA_TARGET_SEGMENT_WIDTH_PX,
  LONG_MEDIA_TARGET_VISIBLE_SEC,
  PX_PER_SEC_FIT_MIN,
  PX_PER_SEC_FIT_SELECTION_MAX,
  PX_PER_SEC_MAX,
  TIMELINE_PX_PER_SEC,
  WAVEFORM_ZOOM_STEPS_EACH_WAY,
} from './pxPerSecConstants';
import {
  clampPxPerSecForFitSelection,
  clampPxPerSecForLayout,
  computeTimelineWidthPx,
  quantizePxPerSecForPeaksLoad,
} from './pxPerSecClamp';
import { clamp } from '../../utils/clamp';

export type WaveformZoomLayoutIntent = 'fit-all' | 'fit-selection' | 'default' | 'manual';

export interface WaveformZoomSliderRange {
  minPxPerSec: number;
  maxPxPerSec: number;
}


/** The largest zoom at which the whole recording fits the visible width. */
export function computeFitAllPxPerSec(viewportWidthPx: number, durationSec: number): number {
  const w = Math.max(1, viewportWidthPx);
  const d = Math.max(durationSec, 0.5);
  let px = w / d;
  if (Math.ceil(d * px) > w) {
    let lo = PX_PER_SEC_FIT_MIN;
    let hi = w / d;
    for (let i = 0; i < 48 && hi - lo >= 1e-6; i += 1) {
      const mid = (lo + hi) / 2;
      if (Math.ceil(d * mid) <= w) lo = mid;
      else hi = mid;
    }
    px = lo;
  }
  return clamp(px, PX_PER_SEC_FIT_MIN, PX_PER_SEC_FIT_SELECTION_MAX);
}

export function resolveWaveformZoomSliderRange(viewportWidthPx: number, durationSec: number): WaveformZoomSliderRange {
  const min = computeFitAllPxPerSec(viewportWidthPx, durationSec);
  let max = Math.max(PX_PER_SEC_MAX, min);
  if (max <= min) max = Math.min(PX_PER_SEC_FIT_SELECTION_MAX, 1.5 * min);
  if (durationSec >= 0.5) max = Math.max(min, Math.min(max, clampPxPerSecForLayout(max, durationSec)));
  return { minPxPerSec: min, maxPxPerSec: max };
}

export function medianPositiveNumber(values: readonly number[]): number | null {
  const v = values.filter((x) => Number.isFinite(x) && x > 0).sort((a, b) => a - b);
  if (v.length === 0) return null;
  const m = Math.floor(v.length / 2);
  return v.length % 2 === 1 ? v[m]! : (v[m - 1]! + v[m]!) / 2;
}

export function packableSegmentSpansSignature(spans: readonly number[]): string {
  const positive = spans.filter((x) => Number.isFinite(x) && x > 0);
  if (positive.length === 0) return '';
  return `${positive.length}:${medianPositiveNumber(positive)!.toFixed(3)}`;
}

export function resolveDefaultEditingPxPerSec(
  viewportWidthPx: number,
  durationSec: number,
  options?: { segmentSpansSec?: readonly number[] },
): number {
  if (viewportWidthPx <= 0 || durationSec < 0.5) return TIMELINE_PX_PER_SEC;
  const range = resolveWaveformZoomSliderRange(viewportWidthPx, durationSec);
  let px: number;
  if (durationSec >= LONG_MEDIA_EDITING_DURATION_SEC) {
    const median = medianPositiveNumber(options?.segmentSpansSec ?? []);
    px = median !== null ? LONG_MEDIA_TARGET_SEGMENT_WIDTH_PX / median : viewportWidthPx / LONG_MEDIA_TARGET_VISIBLE_SEC;
  } else {
    px = Math.sqrt(range.minPxPerSec * range.maxPxPerSec);
  }
  return clampPxPerSecInSliderRange(px, range);
}

export const resolveDefaultResetPxPerSec = resolveDefaultEditingPxPerSec;

export function resolveWaveformZoomStepRatio(range: WaveformZoomSliderRange): number {
  const { minPxPerSec: min, maxPxPerSec: max } = range;
  if (min <= 0 || !(max > min * (1 + 1e-9))) return 1.2544;
  return (max / min) ** (1 / (2 * WAVEFORM_ZOOM_STEPS_EACH_WAY));
}

export function clampPxPerSecInSliderRange(px: number, range: WaveformZoomSliderRange): number {
  if (!Number.isFinite(px)) return range.minPxPerSec;
  return clamp(px, range.minPxPerSec, range.maxPxPerSec);
}

export function isTimelineFitInViewport(w: number, d: number, px: number): boolean {
  return Math.ceil(Math.max(d, 0.5) * px) <= Math.max(1, w) + 0.5;
}

export function isFitAllTimelineFilledInViewport(w: number, d: number, px: number): boolean {
  if (w <= 0 || d <= 0 || !Number.isFinite(px)) return false;
  const gap = Math.max(1, w) - Math.ceil(Math.max(d, 0.5) * px);
  return gap >= -0.5 && gap <= Math.max(FIT_ALL_FILL_GAP_MIN_PX, FIT_ALL_FILL_GAP_RATIO * w);
}

export function computeFitSelectionPxPerSec(w: number, startSec: number, endSec: number): number {
  return clampPxPerSecForFitSelection(Math.max(160, FIT_SELECTION_VIEWPORT_RATIO * Math.max(1, w)) / Math.max(endSec - startSec, 0.05));
}

export function resolveQuantizedFitSelectionPxPerSec(w: number, startSec: number, endSec: number): number {
  return quantizePxPerSecForPeaksLoad(computeFitSelectionPxPerSec(w, startSec, endSec));
}

/** The current zoom when the segment already fits (then only the scroll moves). */
export function resolveSelectionFitPxPerSec(w: number, startSec: number, endSec: number, current: number): number {
  const c = clampPxPerSecForFitSelection(current);
  if (Math.max(endSec - startSec, 0.05) * c <= Math.max(160, Math.max(1, w) - 24)) return c;
  return resolveQuantizedFitSelectionPxPerSec(w, startSec, endSec);
}

export function resolveViewportFitLayoutPxPerSec(px: number, durationSec: number): number {
  return clampPxPerSecForLayout(quantizePxPerSecForPeaksLoad(px), durationSec);
}

/** The scroll that centres a range (or puts it against an edge). */
export function computeSelectionFitScrollPx(o: {
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
  startSec: number;
  endSec: number;
}): number {
  const w = Math.max(1, o.viewportWidthPx);
  const T = Math.max(1, o.timelineWidthPx);
  const D = Math.max(o.durationSec, 0.001);
  const span = Math.max(o.endSec - o.startSec, 0.05);
  const target = (o.startSec / D) * T - (w - (span / D) * T) / 2;
  return clamp(target, 0, Math.max(0, T - w));
}

export function computeProgrammaticScrollSuppressMs(distancePx: number): number {
  return Math.min(4000, Math.max(400, 0.25 * Math.abs(distancePx) + 400));
}

const nearTolerance = (m: number) => Math.max(0.001, Math.min(8, 0.05 * m));

export function isPxPerSecBelowSliderMin(px: number, min: number): boolean {
  return px < min - nearTolerance(min);
}

export function isPxPerSecNearFitAll(px: number, fit: number): boolean {
  return Math.abs(px - fit) <= Math.max(nearTolerance(fit), 0.05 * fit);
}

export function isNearEditingDefaultForMedia(
  px: number,
  w: number,
  d: number,
  options?: { segmentSpansSec?: readonly number[] },
): boolean {
  const def = w > 0 && d > 0 ? resolveDefaultEditingPxPerSec(w, d, options) : TIMELINE_PX_PER_SEC;
  return Math.abs(px - def) <= Math.max(0.001, 0.01 * def);
}

/** A new zoom when a fitted timeline no longer fills the view; null otherwise. */
export function resolveFitAllPxPerSecAdjustment(
  w: number,
  d: number,
  current: number,
  opts: { staleFitAllOnViewportGrow?: boolean; layoutIntent?: WaveformZoomLayoutIntent },
): number | null {
  if (w <= 0 || d <= 0 || !Number.isFinite(current)) return null;
  const f = computeFitAllPxPerSec(w, d);
  const gap = w - computeTimelineWidthPx(d, current);
  const threshold = Math.max(FIT_ALL_FILL_GAP_MIN_PX, FIT_ALL_FILL_GAP_RATIO * w);
  if (opts.layoutIntent === 'fit-all') return isFitAllTimelineFilledInViewport(w, d, current) ? null : f;
  const tol = nearTolerance(f);
  if (opts.staleFitAllOnViewportGrow && gap > threshold) {
    const oldWidth = computeTimelineWidthPx(d, current);
    const fitOfOld = computeFitAllPxPerSec(oldWidth, d);
    if (Math.abs(current - fitOfOld) <= Math.max(nearTolerance(fitOfOld), 0.05 * fitOfOld)) return f;
  }
  const near = current >= f - tol && Math.abs(current - f) <= Math.max(tol, 0.05 * f);
  if (!near) return null;
  if (gap > threshold) return f;
  if (!isTimelineFitInViewport(w, d, current) && current <= 1.02 * f) return f;
  return null;
}

/** Zoom in/out by one logarithmic step inside the range. */
export function computeZoomInPxPerSec(px: number, range: WaveformZoomSliderRange): number {
  if (isPxPerSecBelowSliderMin(px, range.minPxPerSec)) return range.minPxPerSec;
  return clampPxPerSecInSliderRange(px * resolveWaveformZoomStepRatio(range), range);
}

export function computeZoomOutPxPerSec(px: number, range: WaveformZoomSliderRange): number {
  if (isPxPerSecBelowSliderMin(px, range.minPxPerSec)) return range.minPxPerSec;
  return clampPxPerSecInSliderRange(px / resolveWaveformZoomStepRatio(range), range);
}

/** The buttons' range: {16, 480} without a width or with less than half a second. */
export function resolveZoomBarRange(viewportWidthPx: number, durationSec: number): WaveformZoomSliderRange {
  if (viewportWidthPx <= 0 || durationSec < 0.5) return { minPxPerSec: 16, maxPxPerSec: PX_PER_SEC_MAX };
  return resolveWaveformZoomSliderRange(viewportWidthPx, durationSec);
}
