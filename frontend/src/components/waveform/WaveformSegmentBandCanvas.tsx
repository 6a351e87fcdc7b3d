// Every segment as a band on one canvas, in a window of one and a half
// viewports on each side of the view; the overlay's few elements are left
// out. Repainted only when the selection, the bounds, the visited frontier
// or the window demand it; between repaints the native scroll moves it.
import { memo, useEffect, useRef } from 'react';
import type { SegmentDto } from '../../ipc/types/project';
import { getTranscriptProjectionSnapshot, subscribeTranscriptSelectionProjection } from '../editor/core/transcriptProjection';
import { resolveWaveformSelectionChromeView } from '../../services/selection/selectionChromeView';
import { activeSelectionProfile } from '../../services/selection/selectionLatencyProfile';
import { resolveVisitedSegmentIndexAtPlayhead } from '../../services/waveform/segmentChrome';
import {
  readPlaybackTimeDuringViewportFrame,
  readTierViewportMetricsDuringScrollFrame,
  requestWaveformSegmentBandPaint,
  scheduleTierScrollFrame,
  subscribePlaybackFrame,
  subscribeTierScrollFrame,
} from '../../services/waveform/tierScrollFrameCoordinator';
import { segmentBandCanvasNeedsRepaint, sizeCanvasForDpr } from '../../services/waveform/waveformCanvasWindow';
import { registerSegmentProbeSource } from '../../services/waveform/segmentProbe';
import { addZoomProfileSpan, countScrollProfile, timeScrollProfile } from '../../services/waveform/waveformDevProfiles';
import { drawWaveformSegmentBands, invalidateWaveformSegmentBandPaletteCache, readWaveformSegmentBandPalette } from '../../services/waveform/waveformSegmentBands';
import {
  computeSegmentBandCanvasWindow,
  resolveWaveformSelectionRenderProjection,
  segmentBandFillStyle,
  selectionChromeVersion,
  waveformBoundsSignature,
} from '../../services/waveform/waveformSelectionRenderProjection';
import { selectionStore } from '../../stores/selectionStore';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';
import type { OpeningCanvasWindow } from './openingCanvasWindow';

export interface WaveformSegmentBandCanvasProps {
  segments: readonly SegmentDto[];
  durationSec: number;
  timelineWidthPx: number;
  layoutHeightPx: number;
  dominantSpanIndices: readonly number[];
  draftIdx: number | null;
  listVisibleIndexSet: ReadonlySet<number> | null;
  getPlayheadSec(): number;
  tierScrollLive: { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
  /** The screen's opening: the view alone until the inked frame is on screen. */
  opening: OpeningCanvasWindow;
  /** The overlay's root, to leave out the bands it renders as elements. */
  overlayRootRef: { current: HTMLElement | null };
}

interface Painted {
  leftPx: number;
  widthPx: number;
  heightPx: number;
  bufferPx: number;
  chrome: string;
  primary: number;
  /** The list painted; its bounds are compared only when another list comes. */
  segments: readonly SegmentDto[];
  frontier: number;
  draft: number | null;
}

export const WaveformSegmentBandCanvas = memo(function WaveformSegmentBandCanvas(p: WaveformSegmentBandCanvasProps) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const props = useRef(p);
  props.current = p;
  const painted = useRef<Painted | null>(null);
  const force = useRef(true);
  const lastPlayhead = useRef<number | null>(null);
  const signatures = useRef(new WeakMap<readonly SegmentDto[], string>());
  const lastCss = useRef({ left: NaN, width: NaN, height: NaN });

  const boundsSignature = (s: readonly SegmentDto[]) => {
    let v = signatures.current.get(s);
    if (v === undefined) {
      v = waveformBoundsSignature(s);
      signatures.current.set(s, v);
    }
    return v;
  };
  // The same list has the same bounds: the signature of every segment is
  // built only when a new list replaces the painted one.
  const sameBounds = (a: readonly SegmentDto[], b: readonly SegmentDto[]) => a === b || boundsSignature(a) === boundsSignature(b);

  const paint = () => {
    const canvas = canvasRef.current;
    const q = props.current;
    if (!canvas) return;
    const t0 = performance.now();
    const proj = getTranscriptProjectionSnapshot();
    const sel = selectionStore.getState();
    const view = resolveWaveformSelectionChromeView({ projection: proj, segmentCount: q.segments.length, ...sel });
    const metrics = readTierViewportMetricsDuringScrollFrame() ?? { scrollLeftPx: q.tierScrollLive.scrollLeftRef.current, viewportWidthPx: q.tierScrollLive.clientWidthRef.current };
    const tier = { scrollLeftPx: metrics.scrollLeftPx, viewportWidthPx: metrics.viewportWidthPx, timelineWidthPx: q.timelineWidthPx };
    const win = props.current.opening.fit(computeSegmentBandCanvasWindow(tier), tier);
    const height = Math.max(1, Math.floor(q.layoutHeightPx));
    const playhead = lastPlayhead.current ?? readPlaybackTimeDuringViewportFrame() ?? q.getPlayheadSec();
    const frontier = resolveVisitedSegmentIndexAtPlayhead(q.segments, playhead);
    const chrome = selectionChromeVersion(proj.primaryIdx, proj.selectionVersion, proj.selectedSet.size);
    const prev = painted.current;
    const windowStale = segmentBandCanvasNeedsRepaint({
      painted: prev,
      heightPx: height,
      scrollLeftPx: metrics.scrollLeftPx,
      viewportWidthPx: metrics.viewportWidthPx,
      timelineWidthPx: q.timelineWidthPx,
      bufferPx: win.bufferPx,
    });
    if (
      !force.current &&
      !windowStale &&
      prev &&
      prev.chrome === chrome &&
      prev.primary === view.selectedIdx &&
      sameBounds(prev.segments, q.segments) &&
      prev.frontier === frontier &&
      prev.draft === q.draftIdx
    ) {
      countScrollProfile('bandSkips');
      return;
    }
    force.current = false;
    // Keep the painted window while only the selection changed: the scroll moves the canvas.
    const w = windowStale || !prev ? win : { leftPx: prev.leftPx, widthPx: prev.widthPx, bufferPx: prev.bufferPx };
    const ctx = sizeCanvasForDpr(canvas, w.widthPx, height, window.devicePixelRatio || 1);
    const css = lastCss.current;
    if (css.width !== w.widthPx || css.height !== height) {
      setDirectLayoutStyle(canvas, { left: w.leftPx, width: w.widthPx, height });
      lastCss.current = { left: w.leftPx, width: w.widthPx, height };
    } else if (Math.abs(css.left - w.leftPx) > 0.001) {
      setDirectLayoutStyle(canvas, { left: w.leftPx });
      css.left = w.leftPx;
    }
    if (!ctx) return;
    const render = resolveWaveformSelectionRenderProjection({
      segmentCount: q.segments.length,
      selectedIdx: view.selectedIdx,
      selectedIndices: view.selectedIndices,
      selectionLo: view.selectionLo,
      selectionHi: view.selectionHi,
      selectionCount: view.selectionCount,
      isContiguousSelection: view.isContiguousSelection,
      draftIdx: q.draftIdx,
      overlayRoot: q.overlayRootRef.current,
    });
    const palette = readWaveformSegmentBandPalette();
    const multi = view.selectionCount > 1 || view.selectedIndices.size > 1;
    drawWaveformSegmentBands({
      ctx,
      segments: q.segments,
      dominantSpanSet: new Set(q.dominantSpanIndices),
      scrollLeftPx: w.leftPx,
      viewportWidthPx: w.widthPx,
      timelineWidthPx: q.timelineWidthPx,
      durationSec: q.durationSec,
      layoutHeightPx: height,
      selectedIdx: view.selectedIdx,
      selectedIndices: view.selectedIndices,
      selectionLo: view.selectionLo,
      selectionHi: view.selectionHi,
      selectionCount: view.selectionCount,
      playheadSec: playhead,
      skipIndexSet: render.canvasSkipIndexSet,
      listVisibleIndexSet: q.listVisibleIndexSet,
      palette,
      fillFor: (idx, st) =>
        segmentBandFillStyle(q.segments[idx]!, st.selected, playhead, palette, { inSelection: st.inSelection, multiSelectActive: multi || st.multiSelectActive }),
    });
    painted.current = { ...w, heightPx: height, chrome, primary: view.selectedIdx, segments: q.segments, frontier, draft: q.draftIdx };
    const spent = performance.now() - t0;
    activeSelectionProfile()?.span('bandPaint', spent);
    countScrollProfile('bandRepaints');
    timeScrollProfile('bandPaintMs', spent);
    addZoomProfileSpan('segmentBands', spent);
  };
  const paintRef = useRef(paint);
  paintRef.current = paint;
  useEffect(
    () =>
      p.opening.onEnd(() => {
        force.current = true;
        paintRef.current();
      }),
    [p.opening],
  );
  // The segment probe of the console reads the list this canvas draws.
  useEffect(() => {
    return registerSegmentProbeSource(() => props.current.segments);
  }, []);

  useEffect(() => {
    const unsubScroll = subscribeTierScrollFrame(() => paintRef.current());
    const unsubFrame = subscribePlaybackFrame((t) => {
      const q = props.current;
      const before = painted.current?.frontier ?? -2;
      lastPlayhead.current = t;
      if (resolveVisitedSegmentIndexAtPlayhead(q.segments, t) !== before) scheduleTierScrollFrame();
    }, 1);
    // A selection change must not be coalesced away with a frame that just ran.
    const unsubSel = subscribeTranscriptSelectionProjection(() => requestWaveformSegmentBandPaint({ force: true }));
    const unsubStore = selectionStore.subscribe(() => requestWaveformSegmentBandPaint({ force: true }));
    const onResize = () => {
      painted.current = null;
      scheduleTierScrollFrame();
    };
    window.addEventListener('resize', onResize);
    const theme = new MutationObserver(() => {
      invalidateWaveformSegmentBandPaletteCache();
      painted.current = null;
      scheduleTierScrollFrame();
    });
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'data-shell-theme', 'class', 'style'] });
    return () => {
      unsubScroll();
      unsubFrame();
      unsubSel();
      unsubStore();
      window.removeEventListener('resize', onResize);
      theme.disconnect();
    };
  }, []);

  // Layout, bounds, filter or draft changes repaint the window at once.
  useEffect(() => {
    force.current = true;
    painted.current = null;
    requestWaveformSegmentBandPaint({ force: true });
  }, [p.layoutHeightPx, p.segments, p.durationSec, p.timelineWidthPx, p.dominantSpanIndices, p.listVisibleIndexSet]);
  useEffect(() => {
    requestWaveformSegmentBandPaint({ force: true });
  }, [p.draftIdx]);
  // Paused: a new position changes the visited colours.
  useEffect(() => {
    lastPlayhead.current = null;
  }, [p.segments]);

  return <canvas ref={canvasRef} className="waveform-segment-band-canvas" aria-hidden />;
});
