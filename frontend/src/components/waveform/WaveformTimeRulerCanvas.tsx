// The time ruler at the bottom of the waveform, drawn over the same virtual
// window as the peaks; a drag scrolls the timeline, a click centres it.
import { useEffect, useRef, useState } from 'react';
import { countScrollProfile, timeScrollProfile } from '../../services/waveform/waveformDevProfiles';
import { computeWaveformViewportPeaksWindow, segmentBandCanvasNeedsRepaint, sizeCanvasForDpr, type PaintedWindow } from '../../services/waveform/waveformCanvasWindow';
import { readTierViewportMetricsDuringScrollFrame, subscribeTierScrollFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import { drawWaveformTimeRuler, WAVEFORM_EMBEDDED_RULER_HEIGHT_PX } from '../../services/waveform/waveformRuler';
import { defaultWaveformRulerCanvasPalette } from '../../services/waveform/waveformThemeColors';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';
import { formatMediaTime } from '../../utils/formatMediaTime';
import type { OpeningCanvasWindow } from './openingCanvasWindow';

export interface WaveformTimeRulerCanvasProps {
  durationSec: number;
  timelineWidthPx: number;
  isReady: boolean;
  disabled: boolean;
  currentTimeSec: number;
  tierScrollLive: { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
  /** The screen's opening: the view alone until the inked frame is on screen. */
  opening: OpeningCanvasWindow;
  onCenterTierAtClientX(clientX: number): void;
  onSetScrollLeftPx(px: number): void;
}

const ACTIVE_MS = 260;

export function WaveformTimeRulerCanvas(p: WaveformTimeRulerCanvasProps) {
  const layerRef = useRef<HTMLDivElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const painted = useRef<PaintedWindow | null>(null);
  const palette = useRef(defaultWaveformRulerCanvasPalette());
  const [active, setActive] = useState(false);
  const props = useRef(p);
  props.current = p;
  const activeRef = useRef(active);
  activeRef.current = active;

  const paint = (force: boolean) => {
    const layer = layerRef.current;
    const canvas = canvasRef.current;
    if (!layer || !canvas) return;
    const q = props.current;
    const paintable = q.isReady && q.durationSec > 0 && q.timelineWidthPx > 0;
    layer.classList.toggle('waveform-ruler-layer--hidden', !paintable);
    if (!paintable) {
      painted.current = null;
      canvas.getContext('2d')?.clearRect(0, 0, canvas.width, canvas.height);
      return;
    }
    const m = readTierViewportMetricsDuringScrollFrame() ?? { scrollLeftPx: q.tierScrollLive.scrollLeftRef.current, viewportWidthPx: q.tierScrollLive.clientWidthRef.current };
    const view = { scrollLeftPx: m.scrollLeftPx, viewportWidthPx: m.viewportWidthPx, timelineWidthPx: q.timelineWidthPx };
    const win = props.current.opening.fit(computeWaveformViewportPeaksWindow(view), view);
    const h = WAVEFORM_EMBEDDED_RULER_HEIGHT_PX;
    if (!force && !segmentBandCanvasNeedsRepaint({ painted: painted.current, heightPx: h, scrollLeftPx: m.scrollLeftPx, viewportWidthPx: m.viewportWidthPx, timelineWidthPx: q.timelineWidthPx, bufferPx: win.bufferPx })) {
      countScrollProfile('rulerSkips');
      return;
    }
    const t0 = performance.now();
    const ctx = sizeCanvasForDpr(canvas, win.widthPx, h, window.devicePixelRatio || 1);
    if (!painted.current || painted.current.leftPx !== win.leftPx || painted.current.widthPx !== win.widthPx) {
      setDirectLayoutStyle(layer, { transform: `translateX(${win.leftPx}px)`, width: win.widthPx });
      setDirectLayoutStyle(canvas, { width: win.widthPx, height: h });
    }
    painted.current = { leftPx: win.leftPx, widthPx: win.widthPx, heightPx: h };
    if (!ctx) return;
    drawWaveformTimeRuler({
      ctx,
      scrollLeftPx: win.leftPx,
      viewportWidthPx: win.widthPx,
      timelineWidthPx: q.timelineWidthPx,
      durationSec: q.durationSec,
      formatMediaTime,
      interactionActive: activeRef.current,
      palette: palette.current,
      rulerHeightPx: h,
    });
    countScrollProfile('rulerRepaints');
    timeScrollProfile('rulerPaintMs', performance.now() - t0);
  };
  const paintRef = useRef(paint);
  paintRef.current = paint;

  useEffect(() => subscribeTierScrollFrame(() => paintRef.current(false)), []);
  useEffect(() => p.opening.onEnd(() => paintRef.current(true)), [p.opening]);
  useEffect(() => {
    paintRef.current(true);
  }, [p.durationSec, p.timelineWidthPx, p.isReady, active]);
  useEffect(() => {
    const onResize = () => paintRef.current(true);
    window.addEventListener('resize', onResize);
    const obs = new MutationObserver(() => {
      palette.current = defaultWaveformRulerCanvasPalette();
      paintRef.current(true);
    });
    obs.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-shell-theme'] });
    return () => {
      window.removeEventListener('resize', onResize);
      obs.disconnect();
    };
  }, []);

  // Active for a moment after every move of the displayed time.
  const lastTime = useRef(p.currentTimeSec);
  useEffect(() => {
    if (Math.abs(p.currentTimeSec - lastTime.current) < 1e-4) return;
    lastTime.current = p.currentTimeSec;
    setActive(true);
    const t = setTimeout(() => setActive(false), ACTIVE_MS);
    return () => clearTimeout(t);
  }, [p.currentTimeSec]);

  const onPointerDown = (e: React.PointerEvent) => {
    if (p.disabled || e.button !== 0) return;
    const startX = e.clientX;
    const startScroll = p.tierScrollLive.scrollLeftRef.current;
    let dragging = false;
    const move = (ev: PointerEvent) => {
      const dx = ev.clientX - startX;
      if (!dragging && Math.abs(dx) > 3) dragging = true;
      if (dragging) props.current.onSetScrollLeftPx(startScroll - dx);
    };
    const end = (ev: PointerEvent | FocusEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('blur', end);
      if (!dragging && ev instanceof PointerEvent) props.current.onCenterTierAtClientX(ev.clientX);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('blur', end);
  };

  return (
    <div ref={layerRef} className="waveform-ruler-layer" onPointerDown={onPointerDown}>
      <canvas ref={canvasRef} className="waveform-ruler-canvas" aria-hidden />
    </div>
  );
}
