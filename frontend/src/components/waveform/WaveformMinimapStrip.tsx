// The overview strip under the waveform: the whole recording from the
// coarsest level, the visible part as a box, a playhead, and a click that
// jumps there.
import { countScrollProfile } from '../../services/waveform/waveformDevProfiles';
import { useEffect, useRef, useState } from 'react';
import type { PeakCache } from '../../services/waveform/peakCache';
import { sizeCanvasForDpr } from '../../services/waveform/waveformCanvasWindow';
import { computeOverviewViewportRect, drawWaveformMinimap, overviewClientXToTimeSec, resolveMinimapPeaksForDraw } from '../../services/waveform/waveformMinimap';
import { readTierViewportMetricsDuringScrollFrame, subscribePlaybackFrame, subscribeTierScrollFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import { readWaveformSurferPalette } from '../../services/waveform/waveformThemeColors';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';

export interface WaveformMinimapStripProps {
  disabled: boolean;
  durationSec: number;
  timelineWidthPx: number;
  tierScrollLive: { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
  peakCache: PeakCache | null;
  peakCacheGeneration: number;
  peaksLoading: boolean;
  isReady: boolean;
  currentTimeSec: number;
  exportMinimapPeaks(width: number): number[][] | null;
  onSeek(timeSec: number): void;
  onCenterAtTime(timeSec: number): void;
  playheadChromeMode?: 'segment' | 'global';
}

export function WaveformMinimapStrip(p: WaveformMinimapStripProps) {
  const wellRef = useRef<HTMLDivElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const headRef = useRef<HTMLDivElement | null>(null);
  const [hasPeaks, setHasPeaks] = useState(false);
  const [width, setWidth] = useState(0);
  const request = useRef(0);
  const props = useRef(p);
  props.current = p;
  const lastBox = useRef('');

  const paintBox = () => {
    const box = boxRef.current;
    const q = props.current;
    if (!box || width <= 0 || q.timelineWidthPx <= 0) return;
    const m = readTierViewportMetricsDuringScrollFrame() ?? { scrollLeftPx: q.tierScrollLive.scrollLeftRef.current, viewportWidthPx: q.tierScrollLive.clientWidthRef.current };
    const r = computeOverviewViewportRect({ scrollLeftPx: m.scrollLeftPx, viewportWidthPx: m.viewportWidthPx, timelineWidthPx: q.timelineWidthPx, overviewWidthPx: width });
    const key = `${Math.round(r.leftPx * 1000)}|${Math.round(r.widthPx * 1000)}`;
    if (key === lastBox.current) return;
    lastBox.current = key;
    setDirectLayoutStyle(box, { transform: `translateX(${r.leftPx}px)`, width: r.widthPx });
    countScrollProfile('minimapWrites');
  };
  const paintBoxRef = useRef(paintBox);
  paintBoxRef.current = paintBox;

  // Width from the well: the observer's first report (after layout, so the
  // mount forces none), then debounced after resizes.
  useEffect(() => {
    const well = wellRef.current;
    if (!well) return;
    let t: ReturnType<typeof setTimeout> | null = null;
    const read = () => setWidth(Math.max(1, Math.floor(well.clientWidth)));
    if (typeof ResizeObserver !== 'function') {
      read();
      return;
    }
    let first = true;
    const ro = new ResizeObserver(() => {
      if (first) {
        first = false;
        read();
        return;
      }
      if (t !== null) clearTimeout(t);
      t = setTimeout(read, 100);
    });
    ro.observe(well);
    return () => {
      ro.disconnect();
      if (t !== null) clearTimeout(t);
    };
  }, []);

  useEffect(() => {
    const canvas = canvasRef.current;
    const well = wellRef.current;
    if (!canvas || !well || width <= 0) return;
    const height = Math.max(1, Math.floor(well.clientHeight));
    const me = ++request.current;
    if (!(p.durationSec > 0)) {
      sizeCanvasForDpr(canvas, width, height, window.devicePixelRatio || 1)?.clearRect(0, 0, width, height);
      setHasPeaks(false);
      return;
    }
    void resolveMinimapPeaksForDraw({
      peakCache: p.peakCache,
      overviewWidthPx: width,
      layoutDurationSec: p.durationSec,
      peakCacheGeneration: p.peakCacheGeneration,
      exportFromWaveSurfer: p.exportMinimapPeaks,
    }).then((peaks) => {
      if (me !== request.current) return;
      const ctx = sizeCanvasForDpr(canvas, width, height, window.devicePixelRatio || 1);
      setDirectLayoutStyle(canvas, { width, height });
      if (!ctx) return;
      if (!peaks) {
        ctx.clearRect(0, 0, width, height);
        setHasPeaks(false);
        return;
      }
      drawWaveformMinimap(ctx, peaks, width, height, readWaveformSurferPalette().waveColor);
      setHasPeaks(true);
    });
    lastBox.current = '';
    paintBoxRef.current();
  }, [p.durationSec, p.peakCache, p.peakCacheGeneration, p.isReady, width, p.exportMinimapPeaks]);

  useEffect(() => subscribeTierScrollFrame(() => paintBoxRef.current()), []);

  const lastHead = useRef<number | null>(null);
  const placeHead = (t: number) => {
    const head = headRef.current;
    const q = props.current;
    if (!head || width <= 0 || !(q.durationSec > 0)) return;
    const x = Math.round((Math.min(q.durationSec, Math.max(0, t)) / q.durationSec) * width * 1000) / 1000;
    if (x === lastHead.current) return;
    lastHead.current = x;
    setDirectLayoutStyle(head, { transform: `translateX(${x}px)` });
  };
  const placeHeadRef = useRef(placeHead);
  placeHeadRef.current = placeHead;
  // Every playback frame moves the head; while paused the committed time does.
  useEffect(() => subscribePlaybackFrame((t) => placeHeadRef.current(t), 1), []);
  useEffect(() => {
    lastHead.current = null;
    placeHeadRef.current(p.currentTimeSec);
  }, [p.currentTimeSec, p.durationSec, width]);

  const off = p.disabled || !p.isReady || !(p.durationSec > 0);
  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    if (off || e.button !== 0) return;
    const rect = e.currentTarget.getBoundingClientRect();
    const t = overviewClientXToTimeSec(e.clientX, rect, p.durationSec);
    p.onSeek(t);
    p.onCenterAtTime(t);
  };

  const generating = !hasPeaks && p.durationSec > 0 && p.isReady && (p.peaksLoading || !p.peakCache);
  return (
    <div
      className="waveform-minimap"
      role="group"
      aria-label="波形总览"
      aria-disabled={off || undefined}
      data-minimap-has-peaks={hasPeaks ? '1' : '0'}
    >
      <div ref={wellRef} className="waveform-minimap__well" onPointerDown={onPointerDown}>
        <canvas ref={canvasRef} className="waveform-minimap__canvas" aria-hidden />
        <div ref={boxRef} className="waveform-minimap__viewport" aria-hidden />
        <div ref={headRef} className={`waveform-minimap__playhead waveform-minimap__playhead--${p.playheadChromeMode ?? 'global'}`} aria-hidden />
        {generating ? <div className="waveform-minimap__label">总览生成中…</div> : null}
      </div>
    </div>
  );
}
