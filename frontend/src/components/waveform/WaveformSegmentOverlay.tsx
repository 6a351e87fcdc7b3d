// The interactive segment layer over the waveform: the selected segments
// (at most 32 one by one) and the one being dragged as elements with edge
// handles, the create preview, and every pointer gesture of the layer —
// taps, moves and resizes, the lasso, range creation, double-click play.
// Hit-testing is done in time, so bands painted only on the canvas are as
// reachable as the elements.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { SegmentDto } from '../../ipc/types/project';
import { getTranscriptProjectionSnapshot, subscribeTranscriptSelectionProjection } from '../editor/core/transcriptProjection';
import { resolveWaveformSelectionChromeView } from '../../services/selection/selectionChromeView';
import { clampSegmentTimeBounds, type NeighbourPatch } from '../../services/editor/segmentGapPolicy';
import { resolveCreateRangeForPolicy, type SegmentOverlapPolicy } from '../../services/editor/segmentTimeRange';
import { snapSegmentRange } from '../../services/editor/segmentTimeSnap';
import { computeSegmentLassoOutcome } from '../../services/selection/segmentSelection';
import { resolveWaveformSegmentFillState, waveformRegionFillColor } from '../../services/waveform/segmentChrome';
import {
  beginWaveformSegmentInteraction,
  beginWaveformSegmentLassoInteraction,
  boundsForOverlayDrag,
  cancelWaveformSegmentInteraction,
  commitWaveformSegmentInteraction,
  consumeWaveformSegmentTapGesture,
  finalizeEditDragBounds,
  markWaveformSegmentInteractionMoved,
  pointerMovedPastWaveformDragThreshold,
  readSegmentOverlayModifiers,
  releasePointerCaptureIfHeld,
  resolveCreateOverlapPolicy,
  resolveOverlayPointerUpIntent,
  resolveSnapTargets,
  type EditDragResult,
  type SegmentOverlayModifiers,
  type SegmentOverlayTapGesture,
  type WaveformSegmentInteractionState,
} from '../../services/waveform/waveformSegmentDragSession';
import {
  hitSegmentEdgeFromTimelinePointer,
  resolvePackableSegmentPaintedNeighbors,
  resolveSegmentIndexAtWaveformPointer,
  segmentOverlayGeometry,
  WAVEFORM_OVERLAY_SUPPRESS_CLICK_MS,
  WAVEFORM_SEGMENT_MIN_SPAN_SEC,
  type SegmentDragMode,
} from '../../services/waveform/waveformSegmentHitGeometry';
import { selectWaveformOverlayInteractiveIndices } from '../../services/waveform/waveformSelectionRenderProjection';
import { selectPackableSegmentIndices } from '../../services/waveform/waveformSegmentPackable';
import { timeToTimelinePx } from '../../services/waveform/waveformProjection';
import { selectionStore } from '../../stores/selectionStore';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';

/** What a tap, a drag or a lasso does; supplied by the transcription layer. */
export interface WaveformSegmentGestureHandlers {
  /** Pointer-down/up selection gesture; the down gives whether it already seeked and revealed. */
  onWaveformSelectionGesture(
    g:
      | { phase: 'down'; idx: number; sessionId?: string }
      | { phase: 'up'; idx: number; pointerTimeSec: number; selectedIdxAtPointerDown: number; viewportSyncedOnDown?: boolean; sessionId?: string },
  ): boolean;
  onSelectSegmentAt(idx: number, o: { shiftKey?: boolean; toggle?: boolean }): void;
  onSelectSegmentIndices(indices: readonly number[], primaryIdx: number): void;
  onClearMultiSelection(): void;
  onFocusWaveformShell(): void;
  onBoundsCommit(idx: number, startSec: number, endSec: number, o: { neighborPatches?: NeighbourPatch[]; deleteIndices?: number[] }): void;
  onCreateRange(startSec: number, endSec: number, o: { overlapPolicy?: SegmentOverlapPolicy }): void;
  seekToTime(t: number): void;
  seekBlankToTime(t: number): void;
  suppressPlaybackFollowForSelectionSeek(): void;
  playSegmentAtIndex(idx: number, o: { fromSec?: number }): void;
}

export interface WaveformSegmentOverlayProps {
  disabled: boolean;
  segments: readonly SegmentDto[];
  durationSec: number;
  timelineWidthPx: number;
  layoutHeightPx: number;
  enableCreateRange: boolean;
  listVisibleIndexSet: ReadonlySet<number> | null;
  filterExcludesPrimary: boolean;
  clientXToTimeSec(clientX: number): number;
  getPlayheadSec(): number;
  onDraftIdxChange(idx: number | null): void;
  rootRef: { current: HTMLDivElement | null };
  handlers: WaveformSegmentGestureHandlers;
}

interface DragState {
  mode: SegmentDragMode | 'lasso';
  pointerId: number;
  segmentIdx: number;
  anchorTimeSec: number;
  anchorClientX: number;
  initialStartSec: number;
  initialEndSec: number;
  moved: boolean;
  selectedIdxAtPointerDown: number;
  viewportSyncedOnDown: boolean;
  blankLasso: boolean;
  blankSeekedOnDown: boolean;
  baseIndices: Set<number>;
  lastValid: EditDragResult | null;
}

interface Draft {
  idx: number;
  startSec: number;
  endSec: number;
  neighborPatches: NeighbourPatch[];
  pendingDeleteIndices: number[];
}

const DRAFT_OWNER_KEYS = ['left', 'width', 'top', 'height', 'display'] as const;

function useSelectionView(segmentCount: number) {
  const proj = useSyncExternalStore(subscribeTranscriptSelectionProjection, getTranscriptProjectionSnapshot);
  const sel = useSyncExternalStore(selectionStore.subscribe, selectionStore.getState);
  return useMemo(() => resolveWaveformSelectionChromeView({ projection: proj, segmentCount, ...sel }), [proj, sel, segmentCount]);
}

const RegionItem = memo(function RegionItem(p: {
  idx: number;
  seg: SegmentDto;
  selected: boolean;
  inSelection: boolean;
  multiSelectActive: boolean;
  visualOnly: boolean;
  timelineWidthPx: number;
  durationSec: number;
  layoutHeightPx: number;
}) {
  const ref = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const g = segmentOverlayGeometry({ startSec: p.seg.start_sec, endSec: p.seg.end_sec, timelineWidthPx: p.timelineWidthPx, durationSec: p.durationSec, containerHeightPx: p.layoutHeightPx });
    setDirectLayoutStyle(el, {
      left: g.leftPx,
      width: g.widthPx,
      top: g.topPx,
      height: g.heightPx,
      background: waveformRegionFillColor(p.seg, p.selected, p.inSelection, null, { multiSelectActive: p.multiSelectActive }),
    });
  }, [p.seg, p.selected, p.inSelection, p.multiSelectActive, p.timelineWidthPx, p.durationSec, p.layoutHeightPx]);
  const frozen = p.seg.frozen === true;
  const cls = ['waveform-segment-region'];
  if (p.seg.low_confidence) cls.push('waveform-segment-region-low-confidence');
  if (frozen) cls.push('waveform-segment-region-frozen');
  if (p.selected) cls.push('waveform-segment-region-selected');
  if (p.inSelection) cls.push('waveform-segment-region-in-selection');
  if (p.visualOnly) cls.push('waveform-segment-region--visual');
  const handles = !p.visualOnly && !frozen && p.selected;
  return (
    <div ref={ref} className={cls.join(' ')} data-waveform-segment="1" data-segment-idx={p.idx} draggable={false}>
      {handles ? <span className="waveform-segment-handle waveform-segment-handle-start" /> : null}
      {handles ? <span className="waveform-segment-handle waveform-segment-handle-end" /> : null}
    </div>
  );
});

export const WaveformSegmentOverlay = memo(function WaveformSegmentOverlay(p: WaveformSegmentOverlayProps) {
  const props = useRef(p);
  props.current = p;
  const view = useSelectionView(p.segments.length);
  const [draftIdx, setDraftIdx] = useState<number | null>(null);
  const previewRef = useRef<HTMLDivElement | null>(null);
  const drag = useRef<DragState | null>(null);
  const interaction = useRef<WaveformSegmentInteractionState>({ kind: 'idle' });
  const suppressClickUntil = useRef(0);
  const draftRef = useRef<Draft | null>(null);
  const styledRef = useRef<Set<number>>(new Set());
  const previewFrame = useRef<number | null>(null);
  const pendingPreview = useRef<{ startSec: number; endSec: number } | null>(null);

  const indices = useMemo(
    () =>
      selectWaveformOverlayInteractiveIndices({
        segmentCount: p.segments.length,
        selectedIdx: view.selectedIdx,
        selectedIndices: view.selectedIndices,
        selectionLo: view.selectionLo,
        selectionHi: view.selectionHi,
        selectionCount: view.selectionCount,
        isContiguousSelection: view.isContiguousSelection,
        draftIdx,
      }),
    [p.segments.length, view, draftIdx],
  );

  useEffect(() => {
    p.onDraftIdxChange(draftIdx);
    if (draftIdx !== null && p.rootRef.current?.querySelector(`[data-segment-idx="${draftIdx}"]`)) hidePreview();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [draftIdx]);

  const suppressClicks = () => {
    suppressClickUntil.current = performance.now() + WAVEFORM_OVERLAY_SUPPRESS_CLICK_MS;
  };

  // ---- draft chrome (direct style writes while dragging) --------------------------

  const hidePreview = () => {
    if (previewRef.current) setDirectLayoutStyle(previewRef.current, { display: 'none' });
  };

  const clearDraftStyles = (keep?: ReadonlySet<number>) => {
    const root = props.current.rootRef.current;
    for (const idx of [...styledRef.current]) {
      if (keep?.has(idx)) continue;
      const el = root?.querySelector<HTMLElement>(`[data-segment-idx="${idx}"]`);
      if (el) for (const k of DRAFT_OWNER_KEYS) el.style.removeProperty(k === 'display' ? 'display' : k);
      styledRef.current.delete(idx);
    }
  };

  const applyDraft = (d: Draft | null) => {
    const q = props.current;
    const root = q.rootRef.current;
    if (!d) {
      clearDraftStyles();
      draftRef.current = null;
      hidePreview();
      setDraftIdx(null);
      // The element's own layout effect writes its committed bounds again.
      for (const el of root?.querySelectorAll<HTMLElement>('[data-segment-idx]') ?? []) el.style.removeProperty('display');
      return;
    }
    const touched = new Set<number>([d.idx, ...d.neighborPatches.map((x) => x.idx), ...d.pendingDeleteIndices]);
    if (draftRef.current && draftRef.current.idx !== d.idx) clearDraftStyles();
    else clearDraftStyles(touched);
    let wrote = false;
    const write = (idx: number, startSec: number, endSec: number) => {
      const el = root?.querySelector<HTMLElement>(`[data-segment-idx="${idx}"]`);
      if (!el) return;
      const g = segmentOverlayGeometry({ startSec, endSec, timelineWidthPx: q.timelineWidthPx, durationSec: q.durationSec, containerHeightPx: q.layoutHeightPx });
      setDirectLayoutStyle(el, { left: g.leftPx, width: g.widthPx, top: 0, height: g.heightPx, display: 'block' });
      styledRef.current.add(idx);
      wrote = true;
    };
    write(d.idx, d.startSec, d.endSec);
    for (const n of d.neighborPatches) write(n.idx, n.startSec, n.endSec);
    for (const idx of d.pendingDeleteIndices) {
      const el = root?.querySelector<HTMLElement>(`[data-segment-idx="${idx}"]`);
      if (el) {
        setDirectLayoutStyle(el, { display: 'none' });
        styledRef.current.add(idx);
      }
    }
    const preview = previewRef.current;
    if (!root?.querySelector(`[data-segment-idx="${d.idx}"]`) && preview) {
      // No element yet for the dragged band: the preview shows the draft until it mounts.
      const g = segmentOverlayGeometry({ startSec: d.startSec, endSec: d.endSec, timelineWidthPx: q.timelineWidthPx, durationSec: q.durationSec, containerHeightPx: q.layoutHeightPx });
      setDirectLayoutStyle(preview, { display: 'block', left: g.leftPx, width: g.widthPx, height: g.heightPx });
    } else if (wrote) hidePreview();
    draftRef.current = d;
    setDraftIdx(d.idx);
  };

  const updateCreatePreview = (range: { startSec: number; endSec: number } | null) => {
    if (!range) {
      pendingPreview.current = null;
      if (previewFrame.current !== null) cancelAnimationFrame(previewFrame.current);
      previewFrame.current = null;
      hidePreview();
      return;
    }
    pendingPreview.current = range;
    if (previewFrame.current !== null) return;
    previewFrame.current = requestAnimationFrame(() => {
      previewFrame.current = null;
      const r = pendingPreview.current;
      const el = previewRef.current;
      const q = props.current;
      if (!r || !el) return;
      const x0 = timeToTimelinePx(r.startSec, q.timelineWidthPx, q.durationSec);
      const x1 = timeToTimelinePx(r.endSec, q.timelineWidthPx, q.durationSec);
      setDirectLayoutStyle(el, { display: 'block', left: Math.max(0, x0), width: Math.max(2, x1 - x0), height: Math.max(20, q.layoutHeightPx) });
    });
  };

  // ---- gestures ----------------------------------------------------------------------

  const snapCtx = (excludeIdx: number | null) => {
    const q = props.current;
    return { segments: q.segments as SegmentDto[], durationSec: q.durationSec, timelineWidthPx: q.timelineWidthPx, playheadSec: q.getPlayheadSec(), excludeIdx };
  };

  const effectivePrimary = () => {
    const pr = getTranscriptProjectionSnapshot().primaryIdx;
    return pr >= 0 ? pr : selectionStore.getState().selectedIdx;
  };

  const cancelDrag = useCallback(() => {
    const d = drag.current;
    if (!d) return;
    releasePointerCaptureIfHeld(props.current.rootRef.current, d.pointerId);
    drag.current = null;
    interaction.current = cancelWaveformSegmentInteraction(interaction.current);
    suppressClicks();
    updateCreatePreview(null);
    applyDraft(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onSegmentPointerDown = (idx: number, e: React.PointerEvent<HTMLDivElement>, timeSec: number, mods: SegmentOverlayModifiers) => {
    const q = props.current;
    if (q.listVisibleIndexSet && !q.listVisibleIndexSet.has(idx)) return;
    const seg = q.segments[idx];
    if (!seg) return;
    const root = q.rootRef.current;
    const rect = root?.getBoundingClientRect();
    const pointerPx = rect ? e.clientX - rect.left : timeToTimelinePx(timeSec, q.timelineWidthPx, q.durationSec);
    const n = resolvePackableSegmentPaintedNeighbors(q.segments, idx, q.durationSec);
    const mode = hitSegmentEdgeFromTimelinePointer({
      startSec: seg.start_sec,
      endSec: seg.end_sec,
      prevEndSec: n.prevEndSec,
      nextStartSec: n.nextStartSec,
      timelineWidthPx: q.timelineWidthPx,
      durationSec: q.durationSec,
      pointerPx,
    });
    const primaryAtDown = effectivePrimary();
    interaction.current = beginWaveformSegmentInteraction({ segmentIdx: idx, selectedIdxAtPointerDown: primaryAtDown });
    const sessionId = interaction.current.kind === 'pendingTap' ? interaction.current.sessionId : undefined;
    let synced = false;
    if (mode === 'move' && !mods.shiftKey && !mods.toggleKey) {
      synced = q.handlers.onWaveformSelectionGesture({ phase: 'down', idx, sessionId });
      if (synced && interaction.current.kind === 'pendingTap') interaction.current.tap.viewportSyncedOnDown = true;
    }
    drag.current = {
      mode,
      pointerId: e.pointerId,
      segmentIdx: idx,
      anchorTimeSec: timeSec,
      anchorClientX: e.clientX,
      initialStartSec: seg.start_sec,
      initialEndSec: seg.end_sec,
      moved: false,
      selectedIdxAtPointerDown: primaryAtDown,
      viewportSyncedOnDown: synced,
      blankLasso: false,
      blankSeekedOnDown: false,
      baseIndices: new Set(),
      lastValid: null,
    };
    root?.setPointerCapture(e.pointerId);
  };

  const onPointerDown = (e: React.PointerEvent<HTMLDivElement>) => {
    const q = props.current;
    if (e.button !== 0 || q.disabled) return;
    e.preventDefault();
    e.stopPropagation();
    const mods = readSegmentOverlayModifiers(e);
    const timeSec = q.clientXToTimeSec(e.clientX);
    const target = (e.target as Element).closest?.('[data-segment-idx]');
    const root = q.rootRef.current;
    const rect = root?.getBoundingClientRect();
    let idx = target ? Number(target.getAttribute('data-segment-idx')) : -1;
    if (idx < 0 || !target?.closest('.waveform-segment-region:not(.waveform-segment-region--visual)')) {
      idx = resolveSegmentIndexAtWaveformPointer({
        segments: q.segments,
        timeSec,
        localY: rect ? e.clientY - rect.top : 0,
        layoutHeightPx: q.layoutHeightPx,
        durationSec: q.durationSec,
        timelineWidthPx: q.timelineWidthPx,
        primaryIdx: effectivePrimary(),
        visibleIndexSet: q.listVisibleIndexSet,
      });
    }
    if (idx >= 0) {
      onSegmentPointerDown(idx, e, timeSec, mods);
      return;
    }
    // A press on empty waveform: a lasso that may create a range, or a plain seek.
    const lasso = q.enableCreateRange;
    if (!lasso) {
      q.handlers.onFocusWaveformShell();
      q.handlers.suppressPlaybackFollowForSelectionSeek();
      q.handlers.seekBlankToTime(timeSec);
      return;
    }
    interaction.current = beginWaveformSegmentLassoInteraction();
    const base = mods.shiftKey ? new Set(selectionStore.getState().selectedIndices) : new Set<number>();
    let seeked = false;
    if (!mods.shiftKey && !mods.toggleKey) {
      q.handlers.onFocusWaveformShell();
      q.handlers.suppressPlaybackFollowForSelectionSeek();
      q.handlers.seekBlankToTime(timeSec);
      seeked = true;
    }
    drag.current = {
      mode: 'lasso',
      pointerId: e.pointerId,
      segmentIdx: -1,
      anchorTimeSec: timeSec,
      anchorClientX: e.clientX,
      initialStartSec: timeSec,
      initialEndSec: timeSec,
      moved: false,
      selectedIdxAtPointerDown: effectivePrimary(),
      viewportSyncedOnDown: false,
      blankLasso: true,
      blankSeekedOnDown: seeked,
      baseIndices: base,
      lastValid: null,
    };
    root?.setPointerCapture(e.pointerId);
  };

  const onPointerMove = (e: React.PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    const q = props.current;
    if (!d || e.pointerId !== d.pointerId) return;
    const snapping = !e.altKey;
    if (!d.moved && !pointerMovedPastWaveformDragThreshold(d.anchorClientX, e.clientX)) return;
    const t = q.clientXToTimeSec(e.clientX);
    if (d.mode === 'lasso') {
      d.moved = true;
      let lo = Math.min(d.anchorTimeSec, t);
      let hi = Math.max(d.anchorTimeSec, t);
      if (snapping) {
        const { targets, distanceSec } = resolveSnapTargets(snapCtx(null));
        ({ startSec: lo, endSec: hi } = snapSegmentRange(lo, hi, targets, distanceSec));
      }
      updateCreatePreview(clampSegmentTimeBounds(lo, hi, q.durationSec));
      return;
    }
    if (!d.moved) {
      d.moved = true;
      interaction.current = markWaveformSegmentInteractionMoved(interaction.current);
    }
    const raw = boundsForOverlayDrag(d.mode, d.initialStartSec, d.initialEndSec, d.anchorTimeSec, t, q.durationSec);
    const r = finalizeEditDragBounds(d.mode, d.segmentIdx, raw, snapCtx(d.segmentIdx), snapping, WAVEFORM_SEGMENT_MIN_SPAN_SEC);
    if (r) {
      d.lastValid = r;
      applyDraft({ idx: d.segmentIdx, startSec: r.startSec, endSec: r.endSec, neighborPatches: r.patches, pendingDeleteIndices: r.deleteIndices });
    } else {
      d.lastValid = { startSec: raw.startSec, endSec: raw.endSec, patches: [], deleteIndices: [] };
      applyDraft({ idx: d.segmentIdx, startSec: raw.startSec, endSec: raw.endSec, neighborPatches: [], pendingDeleteIndices: [] });
    }
  };

  const finishLasso = (d: DragState, e: React.PointerEvent<HTMLDivElement>, mods: SegmentOverlayModifiers) => {
    const q = props.current;
    const h = q.handlers;
    updateCreatePreview(null);
    applyDraft(null);
    const modified = mods.shiftKey || mods.toggleKey;
    const releaseTime = q.clientXToTimeSec(e.clientX);
    const seekOrClear = () => {
      suppressClicks();
      h.onFocusWaveformShell();
      if (selectionStore.getState().isMultiSegmentSelection) h.onClearMultiSelection();
      else h.seekBlankToTime(releaseTime);
    };
    if (!d.moved) {
      suppressClicks();
      h.onFocusWaveformShell();
      if (modified) return;
      if (selectionStore.getState().isMultiSegmentSelection) h.onClearMultiSelection();
      else if (!d.blankSeekedOnDown) h.seekBlankToTime(d.anchorTimeSec);
      return;
    }
    const lo = Math.min(d.anchorTimeSec, releaseTime);
    const hi = Math.max(d.anchorTimeSec, releaseTime);
    const outcome = computeSegmentLassoOutcome(q.segments, lo, hi, q.durationSec, d.baseIndices, q.listVisibleIndexSet);
    if (outcome.mode === 'select') {
      suppressClicks();
      const list = [...outcome.indices].sort((a, b) => a - b);
      h.onSelectSegmentIndices(list, outcome.primaryIdx >= 0 ? outcome.primaryIdx : list[0]!);
      return;
    }
    if (hi - lo >= WAVEFORM_SEGMENT_MIN_SPAN_SEC) {
      let a = lo;
      let b = hi;
      if (!e.altKey) {
        const { targets, distanceSec } = resolveSnapTargets(snapCtx(null));
        ({ startSec: a, endSec: b } = snapSegmentRange(a, b, targets, distanceSec));
      }
      const clamped = clampSegmentTimeBounds(a, b, q.durationSec);
      if (!modified) {
        const packable = selectPackableSegmentIndices(q.segments, q.durationSec).packableIndices.map((i) => q.segments[i]!);
        const fitted = resolveCreateRangeForPolicy(packable, clamped.startSec, clamped.endSec, 'trim');
        if (fitted) {
          suppressClicks();
          h.onCreateRange(fitted.startSec, fitted.endSec, { overlapPolicy: 'trim' });
          return;
        }
      } else {
        suppressClicks();
        h.onCreateRange(clamped.startSec, clamped.endSec, { overlapPolicy: resolveCreateOverlapPolicy(mods) });
        return;
      }
    }
    seekOrClear();
  };

  const runTap = (idx: number, timeSec: number, tap: SegmentOverlayTapGesture) => {
    props.current.handlers.onWaveformSelectionGesture({
      phase: 'up',
      idx,
      pointerTimeSec: timeSec,
      selectedIdxAtPointerDown: tap.selectedIdxAtPointerDown,
      viewportSyncedOnDown: tap.viewportSyncedOnDown,
      sessionId: tap.sessionId,
    });
  };

  const onPointerUp = (e: React.PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    const q = props.current;
    if (!d || e.pointerId !== d.pointerId) return;
    drag.current = null;
    releasePointerCaptureIfHeld(q.rootRef.current, d.pointerId);
    const mods = readSegmentOverlayModifiers(e);
    const before = interaction.current;
    interaction.current = commitWaveformSegmentInteraction(interaction.current);
    if (d.mode === 'lasso') {
      finishLasso(d, e, mods);
      return;
    }
    applyDraft(null);
    const t = q.clientXToTimeSec(e.clientX);
    const raw = d.lastValid ?? boundsForOverlayDrag(d.mode, d.initialStartSec, d.initialEndSec, d.anchorTimeSec, t, q.durationSec);
    const r = finalizeEditDragBounds(d.mode, d.segmentIdx, raw, snapCtx(d.segmentIdx), !e.altKey, WAVEFORM_SEGMENT_MIN_SPAN_SEC);
    if (!r) return;
    const intent = resolveOverlayPointerUpIntent({ segmentIdx: d.segmentIdx, moved: d.moved, anchorTimeSec: d.anchorTimeSec, initialStartSec: d.initialStartSec, initialEndSec: d.initialEndSec, result: r });
    if (intent.kind === 'commit-bounds') {
      suppressClicks();
      q.handlers.onBoundsCommit(intent.segmentIdx, intent.startSec, intent.endSec, { neighborPatches: intent.neighborPatches, deleteIndices: intent.deleteIndices });
      return;
    }
    if (intent.kind !== 'select-segment') return;
    if (mods.shiftKey || mods.toggleKey) {
      suppressClicks();
      q.handlers.onFocusWaveformShell();
      q.handlers.onSelectSegmentAt(d.segmentIdx, mods.shiftKey ? { shiftKey: true } : { toggle: true });
      return;
    }
    suppressClicks();
    const tap = before.kind === 'pendingTap' || before.kind === 'draggingEdit' ? before.tap : { segmentIdx: d.segmentIdx, selectedIdxAtPointerDown: d.selectedIdxAtPointerDown, viewportSyncedOnDown: d.viewportSyncedOnDown };
    runTap(d.segmentIdx, d.anchorTimeSec, tap);
  };

  const onClick = (e: React.MouseEvent<HTMLDivElement>) => {
    const q = props.current;
    if (q.disabled || drag.current || performance.now() < suppressClickUntil.current) return;
    const target = (e.target as Element).closest?.('[data-segment-idx]');
    if (!target) return;
    const idx = Number(target.getAttribute('data-segment-idx'));
    const t = q.clientXToTimeSec(e.clientX);
    if (e.shiftKey) return q.handlers.onSelectSegmentAt(idx, { shiftKey: true });
    if (e.ctrlKey || e.metaKey) return q.handlers.onSelectSegmentAt(idx, { toggle: true });
    const taken = consumeWaveformSegmentTapGesture(interaction.current, idx);
    interaction.current = taken.state;
    runTap(idx, t, taken.tap ?? { segmentIdx: idx, selectedIdxAtPointerDown: effectivePrimary() });
  };

  const onDoubleClick = (e: React.MouseEvent<HTMLDivElement>) => {
    const q = props.current;
    if (q.disabled) return;
    const t = q.clientXToTimeSec(e.clientX);
    const target = (e.target as Element).closest?.('[data-segment-idx]');
    const rect = q.rootRef.current?.getBoundingClientRect();
    const idx = target
      ? Number(target.getAttribute('data-segment-idx'))
      : resolveSegmentIndexAtWaveformPointer({
          segments: q.segments,
          timeSec: t,
          localY: rect ? e.clientY - rect.top : 0,
          layoutHeightPx: q.layoutHeightPx,
          durationSec: q.durationSec,
          timelineWidthPx: q.timelineWidthPx,
          primaryIdx: effectivePrimary(),
          visibleIndexSet: q.listVisibleIndexSet,
        });
    if (idx < 0) return;
    suppressClicks();
    if (effectivePrimary() !== idx) q.handlers.onSelectSegmentAt(idx, {});
    else q.handlers.onFocusWaveformShell();
    q.handlers.playSegmentAtIndex(idx, { fromSec: t });
  };

  // A release the layer never saw, or the window losing focus, drops the drag.
  useEffect(() => {
    const onWindowUp = (e: PointerEvent) => {
      if (drag.current && e.pointerId === drag.current.pointerId) cancelDrag();
    };
    const onBlur = () => cancelDrag();
    window.addEventListener('pointerup', onWindowUp);
    window.addEventListener('pointercancel', onWindowUp);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('pointerup', onWindowUp);
      window.removeEventListener('pointercancel', onWindowUp);
      window.removeEventListener('blur', onBlur);
    };
  }, [cancelDrag]);

  const multi = view.selectionCount > 1 || view.selectedIndices.size > 1;
  return (
    <div
      ref={(el) => {
        p.rootRef.current = el;
      }}
      className="waveform-segment-overlay"
      draggable={false}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={(e) => {
        if (drag.current && e.pointerId === drag.current.pointerId) cancelDrag();
      }}
      onClick={onClick}
      onDoubleClick={onDoubleClick}
      onDragStart={(e) => e.preventDefault()}
    >
      {indices.map((idx) => {
        const seg = p.segments[idx];
        if (!seg) return null;
        const st = resolveWaveformSegmentFillState({
          idx,
          selectedIdx: view.selectedIdx,
          selectedIndices: view.selectedIndices,
          selectionLo: view.selectionLo,
          selectionHi: view.selectionHi,
          selectionCount: view.selectionCount,
        });
        const visualOnly = p.filterExcludesPrimary && !!p.listVisibleIndexSet && !p.listVisibleIndexSet.has(idx);
        return (
          <RegionItem
            key={seg.uid ? `${seg.uid}:${idx}` : String(idx)}
            idx={idx}
            seg={seg}
            selected={st.selected}
            inSelection={st.inSelection}
            multiSelectActive={multi}
            visualOnly={visualOnly}
            timelineWidthPx={p.timelineWidthPx}
            durationSec={p.durationSec}
            layoutHeightPx={p.layoutHeightPx}
          />
        );
      })}
      <div ref={previewRef} className="waveform-segment-create-preview" />
    </div>
  );
});
