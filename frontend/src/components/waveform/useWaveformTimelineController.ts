// The editor's waveform assembled: display size, zoom, peaks, the media
// host and its native player, the tier scroll and the fits, in the order in
// which each needs the ones before it.
import { beginZoomProfileFrame } from '../../services/waveform/waveformDevProfiles';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import type { SegmentDto } from '../../ipc/types/project';
import { computeTimelineWidthPx, clampPxPerSecForLayout } from '../../services/waveform/pxPerSecClamp';
import { peekFileViewRestoreForFile, shouldSkipMediaResetForFileViewRestore } from '../../services/editor/fileViewStateBridge';
import {
  computeFitAllPxPerSec,
  computeFitSelectionPxPerSec,
  computeProgrammaticScrollSuppressMs,
  computeSelectionFitScrollPx,
  computeZoomInPxPerSec,
  computeZoomOutPxPerSec,
  resolveZoomBarRange,
  resolveFitAllPxPerSecAdjustment,
  resolveSelectionFitPxPerSec,
  resolveViewportFitLayoutPxPerSec,
} from '../../services/waveform/pxPerSecFit';
import { scheduleTierScrollFrame, subscribePlaybackFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import {
  resolveWaveformCenterStatusLabel,
  resolveWaveformFooterStatusLabel,
  resolveWaveformPeaksPhase,
} from '../../services/waveform/waveformRenderStatus';
import { resolveLayoutDurationSec, resolveMediaDurationSec } from '../../services/waveform/waveformTimelineMetrics';
import { drawLevelForLayout } from '../../services/waveform/waveformViewportPeaks';
import { waveformPlaybackStore, type WaveformPlaybackState } from '../../stores/waveformPlaybackStore';
import { WAVEFORM_BACKGROUND_PEAKS_ENABLED, writeStoredWaveformPxPerSecRaw } from '../../stores/waveformPrefs';
import { useProjectWaveformHost, useWaveformTimelineMountGate } from './useProjectWaveformHost';
import { useTierScrollSync } from './useTierScrollSync';
import { useWaveformDisplay, useWaveformEditorRoutePrefs } from './useWaveformDisplay';
import { useWaveformPeaks } from './useWaveformPeaks';
import { useWaveformZoom } from './useWaveformZoom';
import { useWaveformPlaybackEngine } from './useWaveformPlaybackEngine';
import { syncWaveSurferScrollFromTier } from './waveSurferHost';

export interface WaveformTimelineInput {
  projectId: string | null;
  fileId: string | null;
  mediaUrl: string | null;
  mediaDiskPath: string | null;
  /** The file row's duration, a hint until the host or the peaks know better. */
  fileDurationSec: number | null;
  segments: readonly SegmentDto[];
  selectedIdx: number;
  /** The effective selected index at call time (the projection's primary, else the editor's). */
  getSelectedIdx?(): number;
  busy: boolean;
}

/** The fields the screen shows; the transport, the media element and the engine's readiness are read where used. */
export type WaveformPlaybackView = Pick<WaveformPlaybackState, 'isReady' | 'isPlaying' | 'duration' | 'currentTime' | 'loadError' | 'audioLoadError'>;

const selectPlaybackView = (s: WaveformPlaybackState): WaveformPlaybackView => ({
  isReady: s.isReady,
  isPlaying: s.isPlaying,
  duration: s.duration,
  currentTime: s.currentTime,
  loadError: s.loadError,
  audioLoadError: s.audioLoadError,
});

export function useWaveformPlaybackState(): WaveformPlaybackView {
  return useStore(waveformPlaybackStore, useShallow(selectPlaybackView));
}

/** The segments' spans for a zoom reset, taken only when one happens (not for every open or edit). */
function segmentSpansOption(segments: WaveformTimelineInput['segments']): { segmentSpansSec: number[] } | undefined {
  const spans = segments.map((s) => s.end_sec - s.start_sec).filter((x) => x > 0);
  return spans.length ? { segmentSpansSec: spans } : undefined;
}

export function useWaveformTimelineController(input: WaveformTimelineInput) {
  const tierScrollRef = useRef<HTMLDivElement | null>(null);
  const shellRef = useRef<HTMLDivElement | null>(null);
  const hostContainerRef = useRef<HTMLDivElement | null>(null);
  const durationRef = useRef(0);
  const followSuppressUntilRef = useRef(0);
  const viewportHoldUntilRef = useRef(0);

  // 1. display, route preferences, zoom
  const display = useWaveformDisplay({ busy: input.busy });
  const routePrefs = useWaveformEditorRoutePrefs();
  const zoom = useWaveformZoom();
  const playback = useWaveformPlaybackState();

  // 2. peaks
  const [resolvedDurationSec, setResolvedDurationSec] = useState(0);
  // The level the peaks canvas draws from at the laid-out zoom (set below,
  // once the timeline is measured): the peaks fetch it with the bootstrap.
  const drawLevelRef = useRef<(statusDurationSec: number | null) => number | null>(() => null);
  const drawLevel = useCallback((d: number | null) => drawLevelRef.current(d), []);
  const peaks = useWaveformPeaks(
    input.projectId,
    input.mediaUrl ? input.fileId : null,
    resolvedDurationSec > 0 ? resolvedDurationSec : input.fileDurationSec ?? 0,
    WAVEFORM_BACKGROUND_PEAKS_ENABLED,
    input.mediaUrl,
    undefined,
    drawLevel,
  );
  const statusDuration = peaks.status?.durationSec ?? null;
  const mountDurationSec = resolvedDurationSec > 0 ? resolvedDurationSec : statusDuration ?? input.fileDurationSec ?? 0;

  // Duration: reset with the file, then the host's or the status's.
  useEffect(() => {
    durationRef.current = 0;
    setResolvedDurationSec(0);
  }, [input.projectId, input.fileId, input.mediaUrl]);
  useEffect(() => {
    const d = resolveMediaDurationSec({ wsDurationSec: playback.duration, peaksStatusDurationSec: statusDuration });
    if (d > 0 && Math.abs(d - resolvedDurationSec) > 1e-6) setResolvedDurationSec(d);
  }, [playback.duration, playback.isReady, statusDuration, peaks.peakCache, resolvedDurationSec]);

  const layoutDurationSec = resolveLayoutDurationSec({
    layoutDurationSec: resolvedDurationSec,
    wsDurationSec: playback.duration,
    peaksStatusDurationSec: statusDuration,
    peakCacheDurationSec: peaks.peakCache?.durationSec ?? null,
  });
  if (layoutDurationSec > 0) durationRef.current = layoutDurationSec;

  // 3. mount gate, 4. the media host (and the native player in the window)
  const gate = useWaveformTimelineMountGate({
    mediaUrl: input.mediaUrl,
    mediaDurationSec: mountDurationSec,
    backgroundPeaksEnabled: WAVEFORM_BACKGROUND_PEAKS_ENABLED,
    // Until the first status answers, the peaks count as loading (no mount that is torn down at once).
    peaksLoading: peaks.loading || (!!input.mediaUrl && !peaks.status && !peaks.error && !peaks.peakCache),
    hasPeakCache: !!peaks.peakCache,
    peaksUnavailable: peaks.peaksUnavailable,
  });

  // 5. timeline metrics
  const layoutPx = layoutDurationSec > 0 ? clampPxPerSecForLayout(zoom.layoutPxPerSec, layoutDurationSec) : zoom.layoutPxPerSec;
  const timelineWidthPx = layoutDurationSec > 0 ? computeTimelineWidthPx(layoutDurationSec, layoutPx) : 0;
  // Before the timeline is laid out, the duration a status states stands in for it.
  drawLevelRef.current = (statusDuration) =>
    drawLevelForLayout(layoutDurationSec > 0 ? layoutDurationSec : statusDuration ?? 0, zoom.layoutPxPerSec, zoom.drawPxPerSec);

  // The media host mounts before the tier is measured: its elements are then
  // laid out in the one layout the measurement forces, not in a second one.
  const host = useProjectWaveformHost({
    mediaUrl: input.mediaUrl,
    mediaDiskPath: input.mediaDiskPath,
    busy: input.busy,
    deferDecodeMount: gate.deferDecodeMount,
    layoutDurationSec: mountDurationSec,
    layoutDurationRef: durationRef,
    renderHeightPx: display.waveformRenderHeightPx,
    onHeightApplied: display.markWaveformRenderHeightApplied,
    containerRef: hostContainerRef,
    readTierScrollLeft: () => scroll.tierScrollLive.scrollLeftRef.current,
    peaksProbePath: peaks.status?.levels.find((l) => l.exists)?.path ?? null,
  });

  const scroll = useTierScrollSync({
    tierScrollRef,
    timelineWidthPx,
    mediaDurationSec: layoutDurationSec,
    waveformReady: playback.isReady || !!peaks.peakCache,
    mediaUrl: input.mediaUrl,
    fileId: input.fileId,
    playbackFollowSuppressUntilRef: followSuppressUntilRef,
    onRendererScroll: (px) => syncWaveSurferScrollFromTier(host.wsRef.current, px),
    wheelTargets: [shellRef],
  });

  const viewportWidthPx = scroll.tierScrollLayout.clientWidthPx;
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;

  // The zoom profile of the console times the frames after each change of the zoom.
  const profiledZoom = useRef(zoom.layoutPxPerSec);
  useLayoutEffect(() => {
    const from = profiledZoom.current;
    profiledZoom.current = zoom.layoutPxPerSec;
    if (from !== zoom.layoutPxPerSec) beginZoomProfileFrame(`zoom ${from.toFixed(2)}→${zoom.layoutPxPerSec.toFixed(2)} px/s`);
  }, [zoom.layoutPxPerSec]);

  // Fit-all refit and the layout cap (intents are kept).
  useLayoutEffect(() => {
    const d = layoutDurationSec;
    const w = viewportWidthPx;
    if (!(d > 0) || !(w > 0)) return;
    const z = zoomRef.current;
    const intent = z.layoutIntentRef.current;
    const refit = resolveFitAllPxPerSecAdjustment(w, d, z.layoutPxPerSec, intent === 'fit-all' ? { layoutIntent: 'fit-all' } : { staleFitAllOnViewportGrow: true });
    const current = refit ?? z.layoutPxPerSec;
    if (refit !== null && Math.abs(refit - z.layoutPxPerSec) > 1e-6) z.applyFitAllRefitPxPerSec(refit);
    const cap = clampPxPerSecForLayout(current, d);
    if (current > cap + Math.max(0.001, Math.min(0.05 * cap, 8))) z.applyFitAllRefitPxPerSec(cap);
  }, [layoutDurationSec, viewportWidthPx, zoom.layoutIntent, zoom.layoutPxPerSec, peaks.peakCache, playback.duration, playback.isReady]);

  // A new recording opens at its default zoom (the first of a session at the stored one).
  const lastMediaRef = useRef<string | null>(null);
  const resetPendingRef = useRef(false);
  useEffect(() => {
    const prev = lastMediaRef.current;
    lastMediaRef.current = input.mediaUrl;
    if (!input.mediaUrl) {
      resetPendingRef.current = false;
      return;
    }
    if (prev && prev !== input.mediaUrl) resetPendingRef.current = true;
  }, [input.mediaUrl]);
  useEffect(() => {
    if (!resetPendingRef.current || layoutDurationSec < 0.5 || !(viewportWidthPx > 0)) return;
    resetPendingRef.current = false;
    // A reopened file brings back its own zoom.
    if (shouldSkipMediaResetForFileViewRestore(peekFileViewRestoreForFile(input.fileId), input.fileId)) return;
    const px = zoomRef.current.resetZoomForMedia(viewportWidthPx, layoutDurationSec, segmentSpansOption(input.segments));
    writeStoredWaveformPxPerSecRaw(px);
  }, [layoutDurationSec, viewportWidthPx, input.segments]);

  // Viewport fits: the zoom changes first, the scroll follows in the pass that lays it out.
  const pendingFitRef = useRef<{ startSec: number; endSec: number; px: number } | null>(null);
  const applyFitScroll = useCallback(
    (startSec: number, endSec: number, px: number) => {
      const d = durationRef.current;
      const w = tierScrollRef.current?.clientWidth ?? 0;
      if (!(d > 0) || !(w > 0)) return;
      const tw = computeTimelineWidthPx(d, px);
      const target = computeSelectionFitScrollPx({ viewportWidthPx: w, timelineWidthPx: tw, durationSec: d, startSec, endSec });
      // The fit's view stands: the follow (it runs when the timeline width changes) and a seek landing meanwhile keep off it.
      const moved = target - (tierScrollRef.current?.scrollLeft ?? 0);
      viewportHoldUntilRef.current = Math.max(viewportHoldUntilRef.current, performance.now() + computeProgrammaticScrollSuppressMs(moved));
      scroll.revealSelectionScroll(target, { timelineWidthPx: tw });
    },
    [scroll],
  );
  useLayoutEffect(() => {
    const f = pendingFitRef.current;
    if (!f || Math.abs(f.px - layoutPx) > 0.001) return;
    pendingFitRef.current = null;
    applyFitScroll(f.startSec, f.endSec, f.px);
  }, [layoutPx, timelineWidthPx, applyFitScroll]);

  const queueFit = (startSec: number, endSec: number, px: number, fitAll: boolean) => {
    const z = zoomRef.current;
    if (fitAll) z.enterFitAllLayout(px);
    else z.setFitPxPerSec(px);
    if (Math.abs(px - z.layoutPxPerSec) <= 0.001) applyFitScroll(startSec, endSec, px);
    else pendingFitRef.current = { startSec, endSec, px };
  };

  const zoomToFitAll = () => {
    const w = tierScrollRef.current?.clientWidth ?? 0;
    const d = durationRef.current;
    if (!(w > 0) || d < 0.5) return;
    queueFit(0, d, resolveViewportFitLayoutPxPerSec(computeFitAllPxPerSec(w, d), d), true);
  };
  const selected = input.segments[input.selectedIdx];
  const zoomToFitSegment = (seg: { start_sec: number; end_sec: number }, forceFullFit: boolean) => {
    const w = tierScrollRef.current?.clientWidth ?? 0;
    const d = durationRef.current;
    if (!(w > 0) || d < 0.5) return;
    const lo = Math.min(seg.start_sec, seg.end_sec);
    const hi = Math.max(seg.start_sec, seg.end_sec);
    const raw = forceFullFit ? computeFitSelectionPxPerSec(w, lo, hi) : resolveSelectionFitPxPerSec(w, lo, hi, zoomRef.current.layoutPxPerSec);
    const px = resolveViewportFitLayoutPxPerSec(raw, d);
    if (Math.abs(px - zoomRef.current.layoutPxPerSec) < 0.001) applyFitScroll(lo, hi, px);
    else queueFit(lo, hi, px, false);
  };
  const zoomToFitSelection = () => {
    if (selected) zoomToFitSegment(selected, true);
  };
  // One zoom step for the shortcuts: within the file's range, nothing at its ends.
  const zoomStepRef = useRef<(direction: 'in' | 'out') => void>(() => undefined);
  zoomStepRef.current = (direction) => {
    const w = tierScrollRef.current?.clientWidth ?? 0;
    const range = resolveZoomBarRange(w, durationRef.current);
    const px = zoomRef.current.layoutPxPerSec;
    const next = direction === 'in' ? computeZoomInPxPerSec(px, range) : computeZoomOutPxPerSec(px, range);
    if (Math.abs(next - px) < 0.001) return;
    zoomRef.current.setPxPerSecFromSlider(next);
  };

  const resetZoomForMedia = () => {
    const w = tierScrollRef.current?.clientWidth ?? 0;
    zoomRef.current.resetZoomForMedia(w, durationRef.current, segmentSpansOption(input.segments));
  };

  // 6. playback: the visual clock, the transport authority, segment playback and the follow.
  const selectedIdxRef = useRef(input.selectedIdx);
  selectedIdxRef.current = input.selectedIdx;
  const wf = useWaveformPlaybackEngine({
    wsRef: host.wsRef,
    tierScrollRef,
    scroll,
    durationRef,
    timelineWidthPx,
    segments: input.segments,
    getSelectedIdx: () => (input.getSelectedIdx ? input.getSelectedIdx() : selectedIdxRef.current),
    followMode: routePrefs.playbackScrollFollowMode,
    followSuppressUntilRef,
    viewportHoldUntilRef,
    hasMedia: !!input.mediaUrl,
  });
  // The recording changed: the blank-waveform Space arm goes.
  useEffect(() => wf.segmentPlayback.onMediaChanged(), [wf, input.mediaUrl]);

  const seekTo = useCallback((t: number) => void wf.seek(t), [wf]);
  const getPlayheadSec = wf.getDisplayPlayheadTimeSec;
  const subscribePlayheadFrame = useCallback((cb: () => void) => {
    const unsubFrame = subscribePlaybackFrame(() => cb(), 1);
    const unsubStore = waveformPlaybackStore.subscribe((s, prev) => {
      if (s.currentTime !== prev.currentTime || s.isPlaying !== prev.isPlaying) cb();
    });
    return () => {
      unsubFrame();
      unsubStore();
    };
  }, []);

  const peaksApplied = playback.isReady && !!peaks.peakCache && host.peaksApplied;
  const phase = resolveWaveformPeaksPhase({
    mediaUrl: input.mediaUrl,
    peaksApplied,
    hasCache: !!peaks.peakCache,
    peaksUnavailable: peaks.peaksUnavailable,
    deferDecodeMount: gate.deferDecodeMount,
    rendererReady: playback.isReady,
    backgroundGenerationEnabled: WAVEFORM_BACKGROUND_PEAKS_ENABLED,
  });
  const labelInputs = {
    phase,
    peaksError: peaks.error,
    rendererReady: playback.isReady,
    mediaDurationSec: mountDurationSec,
    hasCache: !!peaks.peakCache,
    mountDeferTimedOut: gate.mountDeferTimedOut,
  };

  useEffect(() => {
    scheduleTierScrollFrame();
  }, [timelineWidthPx]);

  return {
    tierScrollRef,
    shellRef,
    hostContainerRef,
    display,
    routePrefs,
    zoom,
    peaks,
    playback,
    host,
    scroll,
    durationRef,
    resolvedDurationSec,
    layoutDurationSec,
    timelineWidthPx,
    pxPerSec: layoutPx,
    viewportWidthPx,
    deferDecodeMount: gate.deferDecodeMount,
    mountDeferTimedOut: gate.mountDeferTimedOut,
    waveformPeaksPhase: phase,
    centerStatusLabel: resolveWaveformCenterStatusLabel(labelInputs),
    footerStatusLabel: resolveWaveformFooterStatusLabel(labelInputs),
    clearWaveformPeaksCache: peaks.clearAndReloadPeaks,
    zoomToFitAll,
    zoomToFitSelection,
    zoomToFitSegment,
    zoomStepRef,
    resetZoomForMedia,
    seekTo,
    wf,
    getPlayheadSec,
    subscribePlayheadFrame,
    followSuppressUntilRef,
    selectedSegment: selected ?? null,
  };
}

export type WaveformTimelineController = ReturnType<typeof useWaveformTimelineController>;
