// The waveform's height (dragged by its lower edge, shown stretched until
// the host reports the new height painted) and the transcript's font size;
// both persist in the display preferences and follow their changes.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useDeferredRendererState } from '../../hooks/useDeferredRendererState';
import {
  clampTranscriptFontPx,
  clampWaveformHeight,
  resolveStoredTranscriptFontPx,
  resolveStoredWaveformHeightPx,
  subscribeWaveformPrefs,
  waveformPrefsStore,
  writeStoredP1TranscriptFontPx,
  writeStoredWaveformHeightPx,
  writeStoredWaveformMinimapEnabled,
  writeStoredWaveformPlaybackScrollFollowMode,
  type PlaybackScrollFollowMode,
} from '../../stores/waveformPrefs';

const FONT_STORE_DELAY_MS = 180;

export interface WaveformDisplayApi {
  waveformHeightPx: number;
  waveformRenderHeightPx: number;
  waveformPaintedHeightPx: number;
  waveformHeightDragging: boolean;
  transcriptFontPx: number;
  nudgeWaveformHeight(delta: number): void;
  nudgeTranscriptFontPx(delta: number): void;
  setTranscriptFontPx(px: number): void;
  markWaveformRenderHeightApplied(px: number): void;
  beginWaveformHeightDrag(e: PointerEvent | React.PointerEvent): void;
}

export function useWaveformDisplay({ busy }: { busy: boolean }): WaveformDisplayApi {
  const height = useDeferredRendererState<number>({
    initial: resolveStoredWaveformHeightPx(),
    clamp: clampWaveformHeight,
    equals: (a, b) => Math.abs(a - b) < 0.5,
    trackCommit: true,
    store: (v) => writeStoredWaveformHeightPx(v),
  });
  const [dragging, setDragging] = useState(false);
  const [fontPx, setFontPxState] = useState(resolveStoredTranscriptFontPx);
  const heightRef = useRef(height);
  heightRef.current = height;

  // A change in the settings panel reaches the open editor at once.
  useEffect(
    () =>
      subscribeWaveformPrefs(() => {
        setFontPxState(resolveStoredTranscriptFontPx());
        heightRef.current.setVisual(resolveStoredWaveformHeightPx());
        heightRef.current.flushRender();
      }),
    [],
  );

  const firstFont = useRef(true);
  useEffect(() => {
    if (firstFont.current) {
      firstFont.current = false;
      return;
    }
    const t = setTimeout(() => {
      if (resolveStoredTranscriptFontPx() !== fontPx) writeStoredP1TranscriptFontPx(fontPx);
    }, FONT_STORE_DELAY_MS);
    return () => clearTimeout(t);
  }, [fontPx]);

  const beginWaveformHeightDrag = useCallback(
    (e: PointerEvent | React.PointerEvent) => {
      if (busy || e.button !== 0) return;
      const target = e.currentTarget as HTMLElement | null;
      const startY = e.clientY;
      const startH = heightRef.current.visual;
      const pointerId = e.pointerId;
      try {
        target?.setPointerCapture(pointerId);
      } catch {
        // capture is a nicety
      }
      setDragging(true);
      heightRef.current.setDragging(true);
      const move = (ev: PointerEvent) => heightRef.current.setVisual(startH + (ev.clientY - startY));
      const end = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', end);
        window.removeEventListener('pointercancel', end);
        setDragging(false);
        heightRef.current.setDragging(false);
        heightRef.current.flushRender();
        try {
          target?.releasePointerCapture(pointerId);
        } catch {
          // already released
        }
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', end);
      window.addEventListener('pointercancel', end);
      e.preventDefault();
    },
    [busy],
  );

  return {
    waveformHeightPx: height.visual,
    waveformRenderHeightPx: height.render,
    waveformPaintedHeightPx: height.committed,
    waveformHeightDragging: dragging,
    transcriptFontPx: fontPx,
    nudgeWaveformHeight: (delta) => {
      height.setVisual(height.visual + delta);
      height.flushRender();
    },
    nudgeTranscriptFontPx: (delta) => setFontPxState((f) => clampTranscriptFontPx(f + delta)),
    setTranscriptFontPx: (px) => setFontPxState(clampTranscriptFontPx(px)),
    markWaveformRenderHeightApplied: (px) => height.markCommitted(px),
    beginWaveformHeightDrag,
  };
}

/** The overview switch and the follow mode, re-read on every preference change. */
export function useWaveformEditorRoutePrefs() {
  const minimapEnabled = useSyncExternalStore(waveformPrefsStore.subscribe, () => waveformPrefsStore.getState().minimapEnabled);
  const playbackScrollFollowMode = useSyncExternalStore(waveformPrefsStore.subscribe, () => waveformPrefsStore.getState().playbackScrollFollowMode);
  return {
    hotSwitchWhilePlaying: true,
    minimapEnabled,
    setMinimapEnabled: (on: boolean) => writeStoredWaveformMinimapEnabled(on),
    playbackScrollFollowMode,
    setPlaybackScrollFollowMode: (m: PlaybackScrollFollowMode) => writeStoredWaveformPlaybackScrollFollowMode(m),
  };
}

export interface EditorWaveformPaneMetrics {
  peaksPaneHeightPx: number;
  peaksPaintedHeightPx: number;
  segmentLayoutHeightPx: number;
  verticalScale: number;
  waveformHeightPreviewActive: boolean;
}

export function resolveEditorWaveformPaneMetrics(s: { visual: number; committed: number; dragging: boolean }): EditorWaveformPaneMetrics {
  const pane = Math.max(1, s.visual);
  const painted = Math.max(1, s.committed);
  const scale = pane / painted;
  const stretch = Math.abs(scale - 1) > 0.001;
  const preview = stretch || s.dragging;
  return {
    peaksPaneHeightPx: pane,
    peaksPaintedHeightPx: painted,
    segmentLayoutHeightPx: preview ? pane : painted,
    verticalScale: stretch ? scale : 1,
    waveformHeightPreviewActive: preview,
  };
}
