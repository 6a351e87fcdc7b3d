// The waveform pane of the editor: the centre status, the tier scrollport
// with the stage (host layer pinned to the view, content layer as wide as
// the timeline, sticky layer for the playhead), the height handle and the
// overview strip.
import { useEffect, useRef } from 'react';
import { subscribeTierScrollFrame, readTierViewportMetricsDuringScrollFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';
import { useCspLayout } from '../CspLayout';
import { resolveEditorWaveformPaneMetrics } from './useWaveformDisplay';
import type { WaveformTimelineController } from './useWaveformTimelineController';
import { WaveformMinimapStrip } from './WaveformMinimapStrip';
import { WaveformTimeRulerCanvas } from './WaveformTimeRulerCanvas';
import { WaveformViewportPeaksCanvas } from './WaveformViewportPeaksCanvas';

export function EditorWaveformPane({ controller: c, busy }: { controller: WaveformTimelineController; busy: boolean }) {
  const hostLayerRef = useRef<HTMLDivElement | null>(null);
  const stickyLayerRef = useRef<HTMLDivElement | null>(null);
  const metrics = resolveEditorWaveformPaneMetrics({
    visual: c.display.waveformHeightPx,
    committed: c.display.waveformPaintedHeightPx,
    dragging: c.display.waveformHeightDragging,
  });
  const live = c.scroll.tierScrollLive;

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

  const stageLayout = useCspLayout<HTMLDivElement>({ '--waveform-stage-height': `${metrics.peaksPaneHeightPx}px`, height: metrics.peaksPaneHeightPx });
  const contentLayout = useCspLayout<HTMLDivElement>({ width: Math.max(1, c.timelineWidthPx) });
  const previewLayout = useCspLayout<HTMLDivElement>(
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
            <div ref={c.shellRef} className="waveform-shell" tabIndex={-1} onPointerDown={(e) => e.currentTarget.focus({ preventScroll: true })}>
              <div ref={contentLayout} className="waveform-timeline">
                <div ref={hostLayerRef} className="waveform-host-layer">
                  <div ref={previewLayout} className="waveform-host-preview">
                    <div
                      ref={c.hostContainerRef}
                      className={`waveform-host${ready ? ' waveform-host--collapsed' : ''}`}
                      aria-label="转写波形与语段时间范围"
                    />
                  </div>
                </div>
                <div className="waveform-content-layer">
                  <WaveformViewportPeaksCanvas
                    durationSec={c.layoutDurationSec}
                    timelineWidthPx={c.timelineWidthPx}
                    layoutHeightPx={Math.max(1, metrics.segmentLayoutHeightPx - 22)}
                    drawPxPerSec={c.zoom.drawPxPerSec}
                    peakCache={c.peaks.peakCache}
                    peakCacheGeneration={c.peaks.peakCacheGeneration}
                    tierScrollLive={live}
                    getPlayheadSec={c.getPlayheadSec}
                    subscribePlayheadFrame={c.subscribePlayheadFrame}
                  />
                  <WaveformTimeRulerCanvas
                    durationSec={c.layoutDurationSec}
                    timelineWidthPx={c.timelineWidthPx}
                    isReady={!!c.peaks.peakCache || ready}
                    disabled={busy}
                    currentTimeSec={c.playback.currentTime}
                    tierScrollLive={live}
                    onCenterTierAtClientX={c.scroll.centerTierAtClientX}
                    onSetScrollLeftPx={c.scroll.userScrubScroll}
                  />
                </div>
                <div ref={stickyLayerRef} className="waveform-sticky-layer" />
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
          onSeek={c.seekTo}
          onCenterAtTime={(t) => c.scroll.centerTierAtTime(t)}
        />
      ) : null}
    </section>
  );
}
