// The waveform pane of the editor: the centre status, the tier scrollport
// with the stage (host layer pinned to the view, content layer as wide as
// the timeline, sticky layer for the playhead), the height handle and the
// overview strip.
import { useCommitCount } from '../../hooks/useCommitCount';
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { SegmentDto } from '../../ipc/types/project';
import { markWaveformPaneMounted } from '../../services/waveform/waveformPanePresence';
import { readPlaybackFractionalPx, subscribeTierScrollFrame, readTierViewportMetricsDuringScrollFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import { playheadStore } from '../../stores/playheadStore';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';
import { useDirectLayoutStyle } from '../CspLayout';
import { resolveEditorWaveformPaneMetrics } from './useWaveformDisplay';
import type { WaveformTimelineController } from './useWaveformTimelineController';
import { WaveformMinimapStrip } from './WaveformMinimapStrip';
import { WaveformTimeRulerCanvas } from './WaveformTimeRulerCanvas';
import { WaveformViewportPeaksCanvas } from './WaveformViewportPeaksCanvas';
import { WaveformSegmentBandCanvas } from './WaveformSegmentBandCanvas';
import { WaveformSegmentOverlay, type WaveformSegmentGestureHandlers } from './WaveformSegmentOverlay';
import { WaveformSegmentPlaybackControls } from './WaveformSegmentPlaybackControls';
import { WaveformViewportPlayhead } from './WaveformViewportPlayhead';
import { createOpeningCanvasWindow } from './openingCanvasWindow';

/** What the transcription layer gives the pane: the segments and what gestures do. */
export interface EditorWaveformPaneSegments {
  segments: readonly SegmentDto[];
  dominantSpanIndices: readonly number[];
  listVisibleIndexSet: ReadonlySet<number> | null;
  filterExcludesPrimary: boolean;
  handlers: WaveformSegmentGestureHandlers;
  onToggleLoop(): void;
  onTogglePlay(): void;
  /** A right click on the stage (not while busy). */
  onContextMenu?(e: React.MouseEvent<HTMLDivElement>, layoutHeightPx: number): void;
}

const RULER_BAND_HEIGHT_PX = 22;

/** The content layer moves by minus the follow's offset on every frame (three decimals, unchanged values skipped). */
function useWaveformSubpixelContentShift(ref: React.RefObject<HTMLElement | null>): void {
  useEffect(() => {
    let last = NaN;
    const apply = () => {
      const el = ref.current;
      if (!el) return;
      const x = Math.round(-readPlaybackFractionalPx() * 1000) / 1000;
      if (x === last) return;
      last = x;
      el.style.transform = x === 0 ? '' : `translate3d(${x}px, 0, 0)`;
    };
    apply();
    return subscribeTierScrollFrame(apply);
  }, [ref]);
}

export const EditorWaveformPane = memo(function EditorWaveformPane({
  controller: c,
  busy,
  tx,
}: {
  controller: WaveformTimelineController;
  busy: boolean;
  tx: EditorWaveformPaneSegments;
}) {
  useCommitCount('waveformPane');
  const hostLayerRef = useRef<HTMLDivElement | null>(null);
  const stickyLayerRef = useRef<HTMLDivElement | null>(null);
  const contentLayerRef = useRef<HTMLDivElement | null>(null);
  const overlayRootRef = useRef<HTMLDivElement | null>(null);
  const [draftIdx, setDraftIdx] = useState<number | null>(null);
  const chromeMode = useStore(playheadStore, (s) => s.chromeMode);
  const opening = useMemo(() => createOpeningCanvasWindow(), []);
  useEffect(() => () => opening.dispose(), [opening]);
  useEffect(() => markWaveformPaneMounted(), []);
  useWaveformSubpixelContentShift(contentLayerRef);
  const metrics = resolveEditorWaveformPaneMetrics({
    visual: c.display.waveformHeightPx,
    committed: c.display.waveformPaintedHeightPx,
    dragging: c.display.waveformHeightDragging,
  });
  const live = c.scroll.tierScrollLive;
  const segmentLayoutHeightPx = Math.max(1, metrics.segmentLayoutHeightPx - RULER_BAND_HEIGHT_PX);

  // Layers that stay in view move with the scroll, without sticky positioning.
  useEffect(() => {
    const pin = () => {
      const m = readTierViewportMetricsDuringScrollFrame();
      const x = m ? m.scrollLeftPx : live.scrollLeftRef.current;
      for (const el of [hostLayerRef.current, stickyLayerRef.current]) {
        if (el) setDirectLayoutStyle(el, { transform: `translate3d(${x}px, 0, 0)` });
      }
    };
    pin();
    return subscribeTierScrollFrame(pin);
  }, [live]);

  // Written to the elements' style objects: the timeline's width changes with
  // the duration and every zoom, and a scope rule would restyle the document.
  const stageLayout = useDirectLayoutStyle<HTMLDivElement>({ '--waveform-stage-height': `${metrics.peaksPaneHeightPx}px`, height: metrics.peaksPaneHeightPx });
  const contentLayout = useDirectLayoutStyle<HTMLDivElement>({ width: Math.max(1, c.timelineWidthPx) });
  const previewLayout = useDirectLayoutStyle<HTMLDivElement>(
    metrics.verticalScale !== 1 ? { transform: `scaleY(${metrics.verticalScale})`, transformOrigin: 'top left' } : { transform: null },
  );

  const status = c.centerStatusLabel;
  const failed = !!c.peaks.error || c.waveformPeaksPhase === 'unavailable';
  const ready = c.playback.isReady;
  const loadError = c.playback.loadError ?? c.playback.audioLoadError;
  return (
    <section className="editor-waveform" aria-label="波形" data-waveform-phase={c.waveformPeaksPhase}>
      <div className="editor-waveform__wrapper">
        {status ? (
          <div className={`editor-waveform__status${failed ? ' editor-waveform__status--error' : ''}`} role="status" aria-live="polite">
            {status}
          </div>
        ) : null}
        {loadError ? (
          <div className="waveform-stage__error" role="alert">
            {loadError}
          </div>
        ) : null}
        <div ref={c.tierScrollRef} className="waveform-tier waveform-tier-viewport-width" data-waveform-tier="1">
          <div ref={stageLayout} className={`waveform-stage${busy ? ' waveform-stage--busy' : ''}${ready ? ' waveform-stage--ready' : ''}`}>
            <div
              ref={c.shellRef}
              className="waveform-shell"
              tabIndex={-1}
              data-waveform-shell="1"
              onPointerDown={(e) => e.currentTarget.focus({ preventScroll: true })}
              onContextMenu={(e) => {
                if (busy || !tx.onContextMenu) return;
                e.preventDefault();
                tx.onContextMenu(e, segmentLayoutHeightPx);
              }}
            >
              <div ref={contentLayout} className="waveform-timeline">
                <div ref={hostLayerRef} className="waveform-host-layer" data-tier-viewport-layer="1">
                  <div ref={previewLayout} className="waveform-host-preview">
                    {/* The media host never shows (it is transparent under the canvases):
                        collapsed from the start, it draws its stub into one pixel, not the view's width. */}
                    <div ref={c.hostContainerRef} className="waveform-host waveform-host--collapsed" aria-label="转写波形与语段时间范围" />
                  </div>
                </div>
                <div ref={contentLayerRef} className="waveform-content-layer">
                  <WaveformViewportPeaksCanvas
                    durationSec={c.layoutDurationSec}
                    timelineWidthPx={c.timelineWidthPx}
                    layoutHeightPx={Math.max(1, metrics.segmentLayoutHeightPx - 22)}
                    drawPxPerSec={c.zoom.drawPxPerSec}
                    peakCache={c.peaks.peakCache}
                    peakCacheGeneration={c.peaks.peakCacheGeneration}
                    tierScrollLive={live}
                    opening={opening}
                    getPlayheadSec={c.getPlayheadSec}
                    subscribePlayheadFrame={c.subscribePlayheadFrame}
                  />
                  <WaveformSegmentBandCanvas
                    segments={tx.segments}
                    durationSec={c.layoutDurationSec}
                    timelineWidthPx={c.timelineWidthPx}
                    layoutHeightPx={segmentLayoutHeightPx}
                    dominantSpanIndices={tx.dominantSpanIndices}
                    draftIdx={draftIdx}
                    listVisibleIndexSet={tx.listVisibleIndexSet}
                    getPlayheadSec={c.getPlayheadSec}
                    tierScrollLive={live}
                    opening={opening}
                    overlayRootRef={overlayRootRef}
                  />
                  <WaveformSegmentOverlay
                    disabled={busy || !(c.layoutDurationSec > 0)}
                    segments={tx.segments}
                    durationSec={c.layoutDurationSec}
                    timelineWidthPx={c.timelineWidthPx}
                    layoutHeightPx={segmentLayoutHeightPx}
                    enableCreateRange
                    listVisibleIndexSet={tx.listVisibleIndexSet}
                    filterExcludesPrimary={tx.filterExcludesPrimary}
                    clientXToTimeSec={c.wf.clientXToTimeSec}
                    getPlayheadSec={c.getPlayheadSec}
                    onDraftIdxChange={setDraftIdx}
                    rootRef={overlayRootRef}
                    handlers={tx.handlers}
                  />
                  <WaveformTimeRulerCanvas
                    durationSec={c.layoutDurationSec}
                    timelineWidthPx={c.timelineWidthPx}
                    isReady={!!c.peaks.peakCache || ready}
                    disabled={busy}
                    currentTimeSec={c.playback.currentTime}
                    tierScrollLive={live}
                    opening={opening}
                    onCenterTierAtClientX={c.scroll.centerTierAtClientX}
                    onSetScrollLeftPx={c.scroll.userScrubScroll}
                  />
                  <WaveformSegmentPlaybackControls
                    disabled={busy || !ready}
                    segments={tx.segments}
                    rulerBandHeightPx={RULER_BAND_HEIGHT_PX}
                    timelineWidthPx={c.timelineWidthPx}
                    durationSec={c.layoutDurationSec}
                    tierScrollLive={live}
                    onToggleLoop={tx.onToggleLoop}
                    onTogglePlay={tx.onTogglePlay}
                  />
                </div>
                <div ref={stickyLayerRef} className="waveform-sticky-layer" data-tier-viewport-layer="1">
                  <WaveformViewportPlayhead
                    durationSec={c.layoutDurationSec}
                    timelineWidthPx={c.timelineWidthPx}
                    tierScrollLive={live}
                    isPlaying={c.playback.isPlaying}
                    isReady={ready}
                    currentTimeSec={c.playback.currentTime}
                    getDisplayPlayheadTimeSec={c.getPlayheadSec}
                  />
                </div>
              </div>
            </div>
            <div
              className="waveform-stage__resize"
              role="separator"
              aria-orientation="horizontal"
              aria-label="拖动下边缘调节波形高度"
              title="拖动下边缘调节波形高度"
              onPointerDown={(e) => c.display.beginWaveformHeightDrag(e)}
            />
          </div>
        </div>
      </div>
      {c.routePrefs.minimapEnabled ? (
        <WaveformMinimapStrip
          disabled={busy}
          durationSec={c.layoutDurationSec}
          timelineWidthPx={c.timelineWidthPx}
          tierScrollLive={live}
          peakCache={c.peaks.peakCache}
          peakCacheGeneration={c.peaks.peakCacheGeneration}
          peaksLoading={c.peaks.loading}
          isReady={ready || !!c.peaks.peakCache}
          currentTimeSec={c.playback.currentTime}
          exportMinimapPeaks={c.host.exportMinimapPeaks}
          onSeek={(t) => {
            c.wf.suppressPlaybackFollowForSelectionSeek();
            void c.wf.seekBlankToTime(t);
          }}
          onCenterAtTime={(t) => c.scroll.centerTierAtTime(t)}
          playheadChromeMode={chromeMode}
        />
      ) : null}
    </section>
  );
});
