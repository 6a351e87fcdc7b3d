// The buffered virtual window shared by the peaks canvas, the ruler and the
// band canvas: about three and a half viewports of pixels, repainted only
// when the scroll leaves its safe zone.

export const VIEWPORT_PEAKS_CANVAS_BUFFER_VIEWPORTS = 1.5;
export const VIEWPORT_PEAKS_CANVAS_MAX_VIEWPORTS = 3.5;
export const VIEWPORT_PEAKS_PLAYED_TINT_MIN_INTERVAL_MS = 50;

export interface WaveformViewportPeaksWindow {
  leftPx: number;
  widthPx: number;
  bufferPx: number;
}

export function computeWaveformViewportPeaksWindow(o: {
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
}): WaveformViewportPeaksWindow {
  const vw = Math.max(0, o.viewportWidthPx);
  const bufferPx = VIEWPORT_PEAKS_CANVAS_BUFFER_VIEWPORTS * vw;
  // Never wider than three and a half views: the buffer on each side is
  // shortened to fit (a full 1.5 views each side would make four).
  const widthPx = Math.max(1, Math.floor(Math.min(o.timelineWidthPx, vw + 2 * bufferPx, VIEWPORT_PEAKS_CANVAS_MAX_VIEWPORTS * vw)));
  const side = Math.max(0, (widthPx - vw) / 2);
  const leftPx = Math.min(Math.max(0, o.scrollLeftPx - side), Math.max(0, o.timelineWidthPx - widthPx));
  return { leftPx, widthPx, bufferPx };
}

/**
 * The part of a buffered window the view shows: what a canvas draws while
 * its screen is opening, so that the opening frame rasters one view of
 * pixels; the buffer is drawn once that frame is on screen.
 */
export function viewOnlyCanvasWindow<W extends { leftPx: number; widthPx: number }>(
  win: W,
  o: { scrollLeftPx: number; viewportWidthPx: number; timelineWidthPx: number },
): W {
  const widthPx = Math.max(1, Math.min(win.widthPx, Math.ceil(Math.max(0, o.viewportWidthPx))));
  const leftPx = Math.min(Math.max(0, o.scrollLeftPx), Math.max(0, o.timelineWidthPx - widthPx));
  return { ...win, leftPx, widthPx };
}

export interface PaintedWindow {
  leftPx: number;
  widthPx: number;
  heightPx: number;
}

/** True when nothing was painted, the height changed, or the view left the safe zone. */
export function segmentBandCanvasNeedsRepaint(o: {
  painted: PaintedWindow | null;
  heightPx: number;
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  bufferPx: number;
}): boolean {
  const p = o.painted;
  if (!p || Math.abs(p.heightPx - o.heightPx) > 0.001) return true;
  const margin = Math.max(8, 0.35 * o.bufferPx);
  const end = p.leftPx + p.widthPx;
  const safeLo = p.leftPx <= 0 ? 0 : p.leftPx + margin;
  const safeHi = end >= o.timelineWidthPx ? o.timelineWidthPx : end - margin;
  if (safeHi <= safeLo) return true;
  return o.scrollLeftPx < safeLo || o.scrollLeftPx + o.viewportWidthPx > safeHi;
}

/** One vertical line per column in the wave colour, all in one path. */
export function drawWaveformViewportPeaks(o: {
  ctx: CanvasRenderingContext2D;
  peaks: Float32Array | null;
  durationSec: number;
  timelineWidthPx: number;
  windowLeftPx: number;
  windowWidthPx: number;
  heightPx: number;
  waveColor: string;
  valueCount?: number;
}): void {
  const { ctx } = o;
  ctx.clearRect(0, 0, o.windowWidthPx, o.heightPx);
  const values = Math.min(o.valueCount ?? o.peaks?.length ?? 0, o.peaks?.length ?? 0);
  if (!o.peaks || o.durationSec <= 0 || o.timelineWidthPx <= 0 || values < 2) return;
  const columns = Math.floor(values / 2);
  const mid = o.heightPx / 2;
  const A = Math.max(1, 0.46 * o.heightPx);
  const w = Math.floor(o.windowWidthPx);
  ctx.beginPath();
  for (let x = 0; x < w; x += 1) {
    // The peaks were extracted for this window, one column per pixel.
    const col = Math.min(columns - 1, Math.max(0, Math.floor((x / Math.max(1, w)) * columns)));
    const mn = Math.min(1, Math.max(-1, o.peaks[2 * col]!));
    const mx = Math.min(1, Math.max(-1, o.peaks[2 * col + 1]!));
    ctx.moveTo(x + 0.5, mid - mx * A);
    ctx.lineTo(x + 0.5, mid - mn * A + 1e-3);
  }
  ctx.lineWidth = 1;
  ctx.strokeStyle = o.waveColor;
  ctx.stroke();
}

export function computeViewportPlayedTintWidthPx(o: {
  playheadSec: number;
  durationSec: number;
  timelineWidthPx: number;
  windowLeftPx: number;
  windowWidthPx: number;
}): number {
  if (o.durationSec <= 0) return 0;
  const t = Math.min(o.durationSec, Math.max(0, o.playheadSec));
  const x = (t / o.durationSec) * o.timelineWidthPx;
  return Math.min(o.windowWidthPx, Math.max(0, Math.round(x - o.windowLeftPx)));
}

/**
 * A canvas's pixel size at the device pixel ratio, set only on change (a
 * change clears it); true when it changed. The backing store is made only
 * by the first drawing call, so a canvas that is only sized costs nothing.
 */
export function sizeCanvasPixelsForDpr(canvas: HTMLCanvasElement, cssWidth: number, cssHeight: number, dpr: number): boolean {
  const w = Math.max(1, Math.floor(cssWidth * dpr));
  const h = Math.max(1, Math.floor(cssHeight * dpr));
  const changed = canvas.width !== w || canvas.height !== h;
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return changed;
}

/** Backing store of a canvas at the device pixel ratio, resized only on change. */
export function sizeCanvasForDpr(canvas: HTMLCanvasElement, cssWidth: number, cssHeight: number, dpr: number): CanvasRenderingContext2D | null {
  sizeCanvasPixelsForDpr(canvas, cssWidth, cssHeight, dpr);
  const ctx = canvas.getContext('2d');
  ctx?.setTransform(dpr, 0, 0, dpr, 0, 0);
  return ctx;
}
