// The overview strip: the whole recording from the coarsest level, the
// visible part as a box, and a click that jumps.
import type { PeakCache, WaveSurferPeaksBundle } from './peakCache';

export const MINIMAP_VIEWPORT_MIN_WIDTH_PX = 12;
export const MINIMAP_PEAK_INSET_RATIO = 0.22;

export function computeOverviewViewportRect(o: {
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  overviewWidthPx: number;
}): { leftPx: number; widthPx: number } {
  const T = Math.max(1, o.timelineWidthPx);
  const left = (Math.max(0, o.scrollLeftPx) / T) * o.overviewWidthPx;
  const width = (o.viewportWidthPx / T) * o.overviewWidthPx;
  return { leftPx: left, widthPx: Math.max(MINIMAP_VIEWPORT_MIN_WIDTH_PX, Math.min(o.overviewWidthPx - left, width)) };
}

export function overviewClientXToTimeSec(clientX: number, rect: { left: number; width: number }, durationSec: number): number {
  const f = rect.width > 0 ? (clientX - rect.left) / rect.width : 0;
  return Math.min(1, Math.max(0, f)) * Math.max(0, durationSec);
}

export function computeOverviewPxPerSec(widthPx: number, durationSec: number): number {
  return Math.max(0.01, Math.round((Math.max(1, widthPx) / Math.max(durationSec, 0.5)) * 100) / 100);
}

export function overviewSegmentBarPx(start: number, end: number, duration: number, overviewWidth: number): { leftPx: number; widthPx: number } {
  const d = Math.max(duration, 0.001);
  const left = (Math.max(0, Math.min(start, end)) / d) * overviewWidth;
  const right = (Math.max(start, end) / d) * overviewWidth;
  return { leftPx: left, widthPx: Math.max(2, right - left) };
}

/** Columns centred on the mid line; more columns than pixels are reduced per pixel. */
export function drawWaveformMinimap(ctx: CanvasRenderingContext2D, peaks: Float32Array, widthPx: number, heightPx: number, fill: string): void {
  ctx.clearRect(0, 0, widthPx, heightPx);
  const n = Math.floor(peaks.length / 2);
  if (n === 0 || widthPx <= 0) return;
  ctx.fillStyle = fill;
  const inset = Math.max(1, Math.round(MINIMAP_PEAK_INSET_RATIO * heightPx));
  const half = Math.max(1, heightPx - 2 * inset) / 2;
  const mid = heightPx / 2;
  const bar = (x: number, w: number, lo: number, hi: number) => {
    const hh = Math.max(1, Math.max(Math.abs(lo), Math.abs(hi), 0) * half);
    ctx.fillRect(x, mid - hh, w, 2 * hh);
  };
  if (n <= widthPx) {
    const cw = widthPx / n;
    for (let i = 0; i < n; i += 1) {
      const x0 = i * cw;
      const x = Math.floor(x0);
      bar(x, Math.max(1, Math.round(x0 + cw) - x), peaks[2 * i]!, peaks[2 * i + 1]!);
    }
    return;
  }
  for (let x = 0; x < widthPx; x += 1) {
    const a = Math.floor((x * n) / widthPx);
    const b = Math.max(a + 1, Math.floor(((x + 1) * n) / widthPx));
    let lo = 0;
    let hi = 0;
    for (let i = a; i < b && i < n; i += 1) {
      lo = Math.min(lo, peaks[2 * i]!);
      hi = Math.max(hi, peaks[2 * i + 1]!);
    }
    bar(x, 1, lo, hi);
  }
}

interface MinimapMemo {
  widthPx: number;
  peakCacheGeneration: number;
  layoutDurationSec: number;
  peaks: Float32Array;
}

// The open file's overview peaks, one per page (the editor shows one file).
let memo: MinimapMemo | null = null;

export function resetMinimapPeaksCache(): void {
  memo = null;
}

/** The overview's peaks: memo, the cache (sync, then async), else the host's export. */
export async function resolveMinimapPeaksForDraw(o: {
  peakCache: PeakCache | null;
  overviewWidthPx: number;
  layoutDurationSec: number;
  peakCacheGeneration: number;
  exportFromWaveSurfer?: (width: number) => number[][] | null;
}): Promise<Float32Array | null> {
  const w = Math.max(1, Math.floor(o.overviewWidthPx));
  if (memo && memo.widthPx === w && memo.peakCacheGeneration === o.peakCacheGeneration && Math.abs(memo.layoutDurationSec - o.layoutDurationSec) < 1e-6) {
    return memo.peaks;
  }
  let peaks: Float32Array | null = null;
  if (o.peakCache && o.layoutDurationSec > 0) {
    let bundle: WaveSurferPeaksBundle | null = o.peakCache.getMinimapPeaks(w, o.layoutDurationSec);
    if (!bundle || (bundle.peaks[0]?.length ?? 0) < 2) bundle = await o.peakCache.getMinimapPeaksAsync(w, o.layoutDurationSec);
    peaks = bundle?.peaks[0] ?? null;
  }
  if ((!peaks || peaks.length < 2) && o.exportFromWaveSurfer) {
    const exported = o.exportFromWaveSurfer(w)?.[0] ?? null;
    if (exported && exported.some((v) => v !== 0)) {
      peaks = new Float32Array(exported.length * 2);
      exported.forEach((v, i) => {
        peaks![2 * i] = -Math.abs(v);
        peaks![2 * i + 1] = Math.abs(v);
      });
    }
  }
  if (peaks && peaks.length >= 2) memo = { widthPx: w, peakCacheGeneration: o.peakCacheGeneration, layoutDurationSec: o.layoutDurationSec, peaks };
  else memo = null;
  return peaks && peaks.length >= 2 ? peaks : null;
}
