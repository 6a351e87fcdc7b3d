// The peaks of one horizontal window of the timeline at one column per CSS
// pixel: denser levels are reduced by min/max, sparser ones repeat a pair.
import { pickPeakLodLevel } from './peakLevels';
import { PEAKS_FULL_SCALE, type PeaksLevel } from './peaksLevel';
import { clampPxPerSecForLayout, computeTimelineWidthPx } from './pxPerSecClamp';

export interface ViewportWindowRequest {
  data: Pick<PeaksLevel, 'length' | 'pairs'>;
  durationSec: number;
  timelineWidthPx: number;
  windowLeftPx: number;
  windowWidthPx: number;
}

/** Interleaved (min, max) floats of floor(windowWidthPx) columns (at least one). */
export function extractViewportWindowPeaks(req: ViewportWindowRequest, into?: Float32Array): Float32Array {
  const outWidth = Math.max(1, Math.floor(req.windowWidthPx));
  const out = into && into.length >= outWidth * 2 ? into : new Float32Array(outWidth * 2);
  const T = Math.max(1, req.timelineWidthPx);
  const L = Math.max(1, req.data.length);
  const pairs = req.data.pairs;
  const available = Math.min(L, Math.floor(pairs.length / 2));
  const left = Math.min(T, Math.max(0, req.windowLeftPx));
  const right = Math.max(left, Math.min(T, left + outWidth));
  const startCol = Math.min(L - 1, Math.max(0, Math.floor((left / T) * L)));
  const endCol = Math.max(startCol + 1, Math.min(L, Math.ceil((right / T) * L)));
  const span = endCol - startCol;
  for (let x = 0; x < outWidth; x += 1) {
    const a = startCol + Math.floor((x * span) / outWidth);
    const b = Math.max(a + 1, startCol + Math.floor(((x + 1) * span) / outWidth));
    const last = Math.min(L, b, available);
    let lo = Infinity;
    let hi = -Infinity;
    for (let i = a; i < last; i += 1) {
      const mn = pairs[2 * i]!;
      const mx = pairs[2 * i + 1]!;
      if (mn < lo) lo = mn;
      if (mx > hi) hi = mx;
    }
    out[2 * x] = lo === Infinity ? 0 : lo / PEAKS_FULL_SCALE;
    out[2 * x + 1] = hi === -Infinity ? 0 : hi / PEAKS_FULL_SCALE;
  }
  return out;
}

/** Pixels per second of the laid-out timeline (which may be capped below the zoom). */
export function resolveViewportPeaksPxPerSec(timelineWidthPx: number, durationSec: number, fallbackPxPerSec: number): number {
  if (timelineWidthPx > 0 && durationSec > 0) return timelineWidthPx / durationSec;
  if (fallbackPxPerSec > 0) return fallbackPxPerSec;
  return 1;
}

/**
 * The level the peaks canvas draws from for a recording laid out at a zoom
 * (the timeline width capped as the layout caps it); null without a duration.
 */
export function drawLevelForLayout(durationSec: number, layoutPxPerSec: number, drawPxPerSec: number): number | null {
  if (!(durationSec > 0)) return null;
  const timelineWidthPx = computeTimelineWidthPx(durationSec, clampPxPerSecForLayout(layoutPxPerSec, durationSec));
  return pickPeakLodLevel(resolveViewportPeaksPxPerSec(timelineWidthPx, durationSec, drawPxPerSec));
}
