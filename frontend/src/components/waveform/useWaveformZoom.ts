// The zoom controller: a layout track (timeline width, overlays, scroll) and
// a draw track (which peaks level), the user's last intent, and the stored
// zoom written 180 ms after the last change.
import { useCallback, useEffect, useRef, useState } from 'react';
import { clampPxPerSec, clampPxPerSecForFitSelection } from '../../services/waveform/pxPerSecClamp';
import { DRAW_TRACK_TRAIL_MS, TIMELINE_PX_PER_SEC, ZOOM_PERSIST_DELAY_MS } from '../../services/waveform/pxPerSecConstants';
import {
  isNearEditingDefaultForMedia,
  isPxPerSecNearFitAll,
  computeFitAllPxPerSec,
  resolveDefaultResetPxPerSec,
  type WaveformZoomLayoutIntent,
} from '../../services/waveform/pxPerSecFit';
import { readOpeningWaveformPxPerSec, writeStoredWaveformPxPerSec } from '../../stores/waveformPrefs';

export interface WaveformZoomApi {
  layoutPxPerSec: number;
  drawPxPerSec: number;
  pxPerSec: number;
  layoutIntent: WaveformZoomLayoutIntent;
  layoutIntentRef: { current: WaveformZoomLayoutIntent };
  applyFitAllRefitPxPerSec(px: number): void;
  enterFitAllLayout(px: number): void;
  setPxPerSec(px: number): void;
  setPxPerSecFromSlider(px: number): void;
  resetZoom(): void;
  resetZoomForMedia(w: number, d: number, options?: { segmentSpansSec?: readonly number[] }): number;
  setFitPxPerSec(px: number): void;
}

export function useWaveformZoom(): WaveformZoomApi {
  const [initial] = useState(readOpeningWaveformPxPerSec);
  const [layoutPxPerSec, setLayout] = useState(initial);
  const [drawPxPerSec, setDraw] = useState(initial);
  const [layoutIntent, setIntentState] = useState<WaveformZoomLayoutIntent>('manual');
  const layoutIntentRef = useRef<WaveformZoomLayoutIntent>('manual');
  const drawTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setIntent = useCallback((i: WaveformZoomLayoutIntent) => {
    layoutIntentRef.current = i;
    setIntentState(i);
  }, []);

  const setBoth = useCallback((px: number) => {
    if (drawTimer.current !== null) clearTimeout(drawTimer.current);
    drawTimer.current = null;
    setLayout(px);
    setDraw(px);
  }, []);

  // Persist the layout zoom after the first render, 180 ms after the last change.
  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    const t = setTimeout(() => writeStoredWaveformPxPerSec(layoutPxPerSec), ZOOM_PERSIST_DELAY_MS);
    return () => clearTimeout(t);
  }, [layoutPxPerSec]);
  useEffect(() => () => {
    if (drawTimer.current !== null) clearTimeout(drawTimer.current);
  }, []);

  const api: WaveformZoomApi = {
    layoutPxPerSec,
    drawPxPerSec,
    pxPerSec: layoutPxPerSec,
    layoutIntent,
    layoutIntentRef,
    applyFitAllRefitPxPerSec: (px) => {
      if (Number.isFinite(px)) setBoth(px);
    },
    enterFitAllLayout: (px) => {
      if (!Number.isFinite(px)) return;
      setIntent('fit-all');
      setBoth(px);
    },
    setPxPerSec: (px) => {
      setIntent('manual');
      setBoth(clampPxPerSec(px));
    },
    setPxPerSecFromSlider: (px) => {
      if (!Number.isFinite(px)) return;
      setIntent('manual');
      setLayout(px);
      if (drawTimer.current !== null) clearTimeout(drawTimer.current);
      drawTimer.current = setTimeout(() => {
        drawTimer.current = null;
        setDraw(px);
      }, DRAW_TRACK_TRAIL_MS);
    },
    resetZoom: () => {
      setIntent('default');
      setBoth(TIMELINE_PX_PER_SEC);
    },
    resetZoomForMedia: (w, d, options) => {
      const px = resolveDefaultResetPxPerSec(w, d, options);
      if (w > 0 && d >= 0.5) {
        if (isPxPerSecNearFitAll(px, computeFitAllPxPerSec(w, d))) setIntent('fit-all');
        else if (isNearEditingDefaultForMedia(px, w, d, options)) setIntent('default');
        else setIntent('manual');
      } else {
        setIntent(Math.abs(px - TIMELINE_PX_PER_SEC) < 1e-6 ? 'default' : 'manual');
      }
      setBoth(px);
      return px;
    },
    setFitPxPerSec: (px) => {
      setIntent('fit-selection');
      setBoth(clampPxPerSecForFitSelection(px));
    },
  };
  return api;
}
