// The visible waveform: a canvas about three and a half viewports wide,
// drawn from the peak cache at one column per CSS pixel and repainted only
// when the scroll leaves its safe zone.
import { useEffect, useRef, useState } from 'react';
import type { PeakCache } from '../../services/waveform/peakCache';
import { addZoomProfileSpan } from '../../services/waveform/waveformDevProfiles';
import {
  computeViewportPlayedTintWidthPx,
  computeWaveformViewportPeaksWindow,
  VIEWPORT_PEAKS_PLAYED_TINT_MIN_INTERVAL_MS,
  drawWaveformViewportPeaks,
  segmentBandCanvasNeedsRepaint,
  sizeCanvasPixelsForDpr,
  type PaintedWindow,
} from '../../services/waveform/waveformCanvasWindow';
import { readTierViewportMetricsDuringScrollFrame, subscribeTierScrollFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import { readWaveformSurferPalette } from '../../services/waveform/waveformThemeColors';
import { resolveViewportPeaksPxPerSec } from '../../services/waveform/waveformViewportPeaks';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';
import type { OpeningCanvasWindow } from './openingCanvasWindow';

export interface WaveformViewportPeaksCanvasProps {
  durationSec: number;
  timelineWidthPx: number;
  layoutHeightPx: number;
  drawPxPerSec: number;
  peakCache: PeakCache | null;
  peakCacheGeneration: number;
  tierScrollLive: { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
  /** The screen's opening: the view alone until the inked frame is on screen. */
  opening: OpeningCanvasWindow;
  /** The displayed playhead, for the wash over the played part. */
  getPlayheadSec(): number;
  /** Calls back on every playhead frame; gives the unsubscribe. */
  subscribePlayheadFrame(cb: () => void): () => void;
}

export function WaveformViewportPeaksCanvas(p: WaveformViewportPeaksCanvasProps) {
  const layerRef = useRef<HTMLDivElement | null>(null);
  const washRef = useRef<HTMLDivElement | null>(null);
  const washWidth = useRef(-1);
  const washAt = useRef(0);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const painted = useRef<PaintedWindow | null>(null);
  const scratch = useRef<Float32Array>(new Float32Array(0));
  const [readiness, setReadiness] = useState(0);
  const props = useRef(p);
  props.current = p;
  const levelReady = useRef(false);
  // Whether the canvas holds a drawing (a resize clears it).
  const holdsInk = useRef(false);

  const paint = (force: boolean) => {
    const layer = layerRef.current;
    const canvas = canvasRef.current;
    if (!layer || !canvas) return;
    const q = props.current;
    const metrics = readTierViewportMetricsDuringScrollFrame() ?? {
      scrollLeftPx: q.tierScrollLive.scrollLeftRef.current,
      viewportWidthPx: q.tierScrollLive.clientWidthRef.current,
    };
    const view = { scrollLeftPx: metrics.scrollLeftPx, viewportWidthPx: metrics.viewportWidthPx, timelineWidthPx: q.timelineWidthPx };
    const win = props.current.opening.fit(computeWaveformViewportPeaksWindow(view), view);
    const h = Math.max(1, q.layoutHeightPx);
    if (
      !force &&
      !segmentBandCanvasNeedsRepaint({ painted: painted.current, heightPx: h, scrollLeftPx: metrics.scrollLeftPx, viewportWidthPx: metrics.viewportWidthPx, timelineWidthPx: q.timelineWidthPx, bufferPx: win.bufferPx })
    ) {
      return;
    }
    const dpr = window.devicePixelRatio || 1;
    const resized = sizeCanvasPixelsForDpr(canvas, win.widthPx, h, dpr);
    setDirectLayoutStyle(layer, {
      transform: `translateX(${Math.round(win.leftPx * 1000) / 1000}px)`,
      width: win.widthPx,
      height: h,
    });
    setDirectLayoutStyle(canvas, { width: win.widthPx, height: h });
    painted.current = { leftPx: win.leftPx, widthPx: win.widthPx, heightPx: h };
    let peaks: Float32Array | null = null;
    const t0 = performance.now();
    if (levelReady.current && q.peakCache && q.durationSec > 0 && q.timelineWidthPx > 0) {
      if (scratch.current.length < win.widthPx * 2) scratch.current = new Float32Array(win.widthPx * 2);
      peaks = q.peakCache.getViewportWindowPeaks({
        pxPerSec: q.drawPxPerSec,
        durationSec: q.durationSec,
        timelineWidthPx: q.timelineWidthPx,
        windowLeftPx: win.leftPx,
        windowWidthPx: win.widthPx,
        into: scratch.current,
      });
    }
    const t1 = performance.now();
    addZoomProfileSpan('resample', t1 - t0);
    // Nothing to draw yet: a blank canvas needs no backing store (its first
    // drawing call would make one as wide as the window), only a cleared one.
    const ctx = peaks || (holdsInk.current && !resized) ? canvas.getContext('2d') : null;
    holdsInk.current = !!peaks && !!ctx;
    if (ctx) {
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
      drawWaveformViewportPeaks({
        ctx,
        peaks,
        durationSec: q.durationSec,
        timelineWidthPx: q.timelineWidthPx,
        windowLeftPx: win.leftPx,
        windowWidthPx: win.widthPx,
        heightPx: h,
        waveColor: readWaveformSurferPalette().waveColor,
        valueCount: win.widthPx * 2,
      });
      if (peaks) q.opening.end();
    }
    addZoomProfileSpan('reRender', performance.now() - t1);
    layer.dataset.paintedLeft = String(Math.round(win.leftPx));
    layer.dataset.paintedWidth = String(win.widthPx);
    updateWash(true);
  };
  const paintRef = useRef(paint);
  paintRef.current = paint;

  /** The played wash: a style write, at most one per 50 ms unless forced. */
  const updateWash = (force: boolean) => {
    const wash = washRef.current;
    const win = painted.current;
    if (!wash || !win) return;
    const t = performance.now();
    if (!force && t - washAt.current < VIEWPORT_PEAKS_PLAYED_TINT_MIN_INTERVAL_MS) return;
    const q = props.current;
    const w = computeViewportPlayedTintWidthPx({
      playheadSec: q.getPlayheadSec(),
      durationSec: q.durationSec,
      timelineWidthPx: q.timelineWidthPx,
      windowLeftPx: win.leftPx,
      windowWidthPx: win.widthPx,
    });
    washAt.current = t;
    if (!force && w === washWidth.current) return;
    washWidth.current = w;
    setDirectLayoutStyle(wash, { width: w, height: win.heightPx });
  };
  const washRefFn = useRef(updateWash);
  washRefFn.current = updateWash;
  useEffect(() => p.subscribePlayheadFrame(() => washRefFn.current(false)), [p.subscribePlayheadFrame]);

  // The level for the laid-out zoom; repaint when it arrives (blank on failure).
  useEffect(() => {
    const { peakCache, durationSec, timelineWidthPx, drawPxPerSec } = p;
    if (!peakCache || !(durationSec > 0) || !(timelineWidthPx > 0)) {
      levelReady.current = false;
      paintRef.current(true);
      return;
    }
    let live = true;
    const px = resolveViewportPeaksPxPerSec(timelineWidthPx, durationSec, drawPxPerSec);
    peakCache
      .ensureLevelForPxPerSec(px)
      .then(() => {
        if (!live) return;
        levelReady.current = true;
        setReadiness((r) => r + 1);
      })
      .catch(() => {
        if (!live) return;
        levelReady.current = false;
        setReadiness(0);
        paintRef.current(true);
        p.opening.end();
      });
    return () => {
      live = false;
    };
  }, [p.peakCache, p.peakCacheGeneration, p.durationSec, p.timelineWidthPx, p.drawPxPerSec]);

  useEffect(() => {
    paintRef.current(true);
  }, [readiness, p.layoutHeightPx, p.timelineWidthPx]);

  useEffect(() => subscribeTierScrollFrame(() => paintRef.current(false)), []);
  useEffect(() => p.opening.onEnd(() => paintRef.current(true)), [p.opening]);

  useEffect(() => {
    const obs = new MutationObserver(() => paintRef.current(true));
    obs.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-shell-theme'] });
    return () => obs.disconnect();
  }, []);

  return (
    <div ref={layerRef} className="waveform-peaks-layer" data-waveform-peaks-canvas="1">
      <canvas ref={canvasRef} className="waveform-peaks-canvas" />
      <div ref={washRef} className="waveform-played-wash" aria-hidden />
    </div>
  );
}
