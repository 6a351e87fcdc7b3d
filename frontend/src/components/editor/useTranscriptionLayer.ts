// The controller behind the editor screen: it ties the transcript editor,
// the waveform with its playback and the selection transport into one API.
// It owns no segment data: segments, the selection and the segment
// operations come from the workspace controller through one stable input
// object, and the editor's selection is read back through the projection.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { SegmentDto } from '../../ipc/types/project';
import type { ProjectControllerApi } from '../../contracts/projectController';
import {
  peekFileViewRestoreForFile,
  registerFileViewStateCapture,
  shouldSuppressSegmentSelectSeekForFileViewRestore,
  writeFileViewStateNow,
  type FileViewStateCaptureValue,
} from '../../services/editor/fileViewStateBridge';
import { clampPxPerSec } from '../../services/waveform/pxPerSecClamp';
import { writeStoredWaveformPxPerSec } from '../../stores/waveformPrefs';
import { revealTimeRangeScrollPx, useFileViewStateRestoreEffect } from './useFileViewStateRestoreEffect';
import type { NeighbourPatch } from '../../services/editor/segmentGapPolicy';
import type { SegmentOverlapPolicy } from '../../services/editor/segmentTimeRange';
import { registerSegmentStructurePlaybackBridge } from '../../services/playback/segmentPlaybackStructureRemap';
import { isGlobalPlaybackSession } from '../../services/playback/segmentPlaybackRules';
import { TranscriptPlaybackFollow } from '../../services/playback/transcriptPlaybackFollow';
import { PLAYHEAD_FRAME_PRIORITY_TRANSCRIPT } from '../../services/playback/visualPlayheadClock';
import {
  buildListKeyboardScrollKey,
  queueListKeyboardKeyupReveal,
  registerListKeyboardKeyupRevealHandler,
  SegmentKeyboardBurst,
  SelectionRevealScheduler,
} from '../../services/selection/listKeyboardBurst';
import { nextListSelectSource } from '../../services/selection/segmentListSelectSource';
import { beginSelectionProfile, type SelectionProfileHandle } from '../../services/selection/selectionLatencyProfile';
import {
  clearWaveformSegmentPreviewViewportSync,
  markWaveformSegmentPreviewViewportSynced,
  selectSegmentTransport,
  shouldApplyContextMenuSelection,
  shouldSkipTierRevealForSegment,
  type SelectTransportDeps,
} from '../../services/selection/selectTransport';
import { computeSelectionFitScrollPx, resolveSelectionFitPxPerSec, resolveViewportFitLayoutPxPerSec } from '../../services/waveform/pxPerSecFit';
import { computeTimelineWidthPx } from '../../services/waveform/pxPerSecClamp';
import { requestWaveformSegmentBandPaint, flushTierScrollFrame, scheduleTierScrollFrame, subscribePlaybackFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import type { SegmentSelectAtOptions, SegmentSelectSource } from '../../services/waveform/waveformViewMode';
import { playheadStore } from '../../stores/playheadStore';
import { selectionStore } from '../../stores/selectionStore';
import { waveformPlaybackStore } from '../../stores/waveformPlaybackStore';
import { waveformPrefsStore } from '../../stores/waveformPrefs';
import type { EditorWaveformPaneSegments } from '../waveform/EditorWaveformPane';
import { useWaveformTimelineController, type WaveformTimelineController } from '../waveform/useWaveformTimelineController';
import { computeSegmentLaneRowPx } from './core/segmentLayout';
import { placeholderSegmentIndices } from '../../services/waveform/waveformSegmentPackable';
import { resolveNextVisibleSegmentIdx } from './core/filterLineVisibility';
import { setTranscriptPlaybackFocusEffect, transcriptPlaybackFocusField } from './core/playbackFocusField';
import { revealSegmentInScrollDOM } from './core/revealSegment';
import { primarySegmentIdx } from './core/selectionField';
import { dispatchTranscriptEditorSelection, getTranscriptEditorView } from './core/transcriptEditorViewHandle';
import { getTranscriptProjectionSnapshot, subscribeTranscriptSelectionProjection } from './core/transcriptProjection';

const NO_INDICES: readonly number[] = [];
export const EDITOR_HINT_MS = 2400;
export const FILE_VIEW_STATE_SAVE_MS = 4000;

/** One object for the life of the editor screen; its fields are overwritten on every render. */
export interface TranscriptionLayerInput {
  projectId: string | null;
  fileId: string | null;
  mediaUrl: string | null;
  mediaDiskPath: string | null;
  fileDurationSec: number | null;
  segments: SegmentDto[];
  selectedIdxRef: { current: number };
  busy: boolean;
  controller: ProjectControllerApi;
  /** The list filter's navigation snapshot. */
  filterVisibleIndexSet: ReadonlySet<number> | null;
  filterExcludesPrimary: boolean;
}

export function useStableTranscriptionLayerInput(fields: Omit<TranscriptionLayerInput, never>): TranscriptionLayerInput {
  const [input] = useState<TranscriptionLayerInput>(() => ({ ...fields }));
  Object.assign(input, fields);
  return input;
}

const effectivePrimary = () => {
  const p = getTranscriptProjectionSnapshot().primaryIdx;
  return p >= 0 ? p : selectionStore.getState().selectedIdx;
};

export function useTranscriptionLayer(input: TranscriptionLayerInput) {
  const selectedIdx = useStore(selectionStore, (s) => s.selectedIdx);
  const timeline: WaveformTimelineController = useWaveformTimelineController({
    projectId: input.projectId,
    fileId: input.fileId,
    mediaUrl: input.mediaUrl,
    mediaDiskPath: input.mediaDiskPath,
    fileDurationSec: input.fileDurationSec,
    segments: input.segments,
    selectedIdx,
    getSelectedIdx: effectivePrimary,
    busy: input.busy,
  });
  const wf = timeline.wf;
  const timelineRef = useRef(timeline);
  timelineRef.current = timeline;
  const lastSegmentSelectSourceRef = useRef<SegmentSelectSource>('waveform');
  const lastListSelectAt = useRef<number | null>(null);

  // ---- hint ---------------------------------------------------------------------------
  const [editorHint, setEditorHint] = useState('');
  const hintTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const showEditorHint = useCallback((message: string) => {
    if (hintTimer.current) clearTimeout(hintTimer.current);
    setEditorHint(message);
    hintTimer.current = setTimeout(() => setEditorHint(''), EDITOR_HINT_MS);
  }, []);
  useEffect(() => () => void (hintTimer.current && clearTimeout(hintTimer.current)), []);

  const api = useMemo(() => {
    const I = () => input;
    const T = () => timelineRef.current;
    const hasSegment = (idx: number) => Number.isInteger(idx) && idx >= 0 && idx < I().segments.length;
    const focusWaveformShell = () => T().shellRef.current?.focus({ preventScroll: true });

    /** Fits a segment into the waveform viewport; without force it is skipped when already there. */
    const revealSegmentInViewport = (idx: number, o: { force?: boolean; forceBandPaint?: boolean } = {}) => {
      const seg = I().segments[idx];
      const t = T();
      const tier = t.tierScrollRef.current;
      if (!seg || !tier) return;
      const lo = Math.min(seg.start_sec, seg.end_sec);
      const hi = Math.max(seg.start_sec, seg.end_sec);
      const d = t.durationRef.current;
      const vw = tier.clientWidth;
      const px = d > 0 && vw > 0 ? resolveViewportFitLayoutPxPerSec(resolveSelectionFitPxPerSec(vw, lo, hi, t.pxPerSec), d) : t.pxPerSec;
      if (!o.force && Math.abs(px - t.pxPerSec) < 0.001) {
        const tw = computeTimelineWidthPx(d, px);
        const target = computeSelectionFitScrollPx({ viewportWidthPx: vw, timelineWidthPx: tw, durationSec: d, startSec: lo, endSec: hi });
        if (shouldSkipTierRevealForSegment({ currentScrollLeftPx: t.scroll.tierScrollLive.scrollLeftRef.current, targetScrollLeftPx: target, viewportWidthPx: vw, durationSec: d })) return;
      }
      t.zoomToFitSegment(seg, false);
      if (o.forceBandPaint) requestWaveformSegmentBandPaint({ force: true });
      else scheduleTierScrollFrame();
    };

    const reveals = new SelectionRevealScheduler((idx) => {
      revealSegmentInViewport(idx);
      flushTierScrollFrame();
    });

    const scrollTranscriptTo = (idx: number, why: 'burst' | 'waveform' | 'listKeyboard') => {
      const view = getTranscriptEditorView();
      if (view) revealSegmentInScrollDOM(view, idx, { y: why === 'waveform' ? 'center' : 'nearest' });
    };

    const syncSeek = (idx: number, source: SegmentSelectSource) => {
      wf.suppressPlaybackFollowForSelectionSeek();
      void wf.dispatchTransportIntent({ kind: 'selectSegmentTransport', idx, source, seekPolicy: 'segmentStart' });
    };

    /** The listen-jump hook: a sticky segment session plays the new segment, else global mode. */
    const beginGlobalPlaybackForList = (idx?: number) => {
      const sp = wf.segmentPlayback;
      sp.clearBlankGlobalSpaceArm();
      if (typeof idx === 'number' && sp.isSegmentPlaybackSession()) {
        queueMicrotask(() => void wf.playSegmentAtIndex(idx));
        return;
      }
      sp.beginGlobalPlayback();
    };

    let follow: TranscriptPlaybackFollow | null = null;

    const transportDeps = (profile?: SelectionProfileHandle, startedAt = performance.now()): SelectTransportDeps => ({
      isBusy: () => I().busy,
      hasSegment,
      effectivePrimary,
      projectionPrimary: () => getTranscriptProjectionSnapshot().primaryIdx,
      editorPrimary: () => I().selectedIdxRef.current,
      isRestoreInProgress: () => shouldSuppressSegmentSelectSeekForFileViewRestore(),
      dispatchEditorSelection: (idx, o) => {
        dispatchTranscriptEditorSelection(idx, o);
        // The transcript's row chrome is drawn inside the editor's dispatch.
        profile?.span('listChrome', performance.now() - startedAt);
      },
      setSelectedIdxRefs: (idx) => {
        I().selectedIdxRef.current = idx;
      },
      lastSourceRef: lastSegmentSelectSourceRef,
      notifyPlaybackFollowSegmentSelect: (idx) => follow?.notifyUserSegmentSelect(idx),
      beginGlobalPlayback: beginGlobalPlaybackForList,
      clearBlankGlobalSpaceArm: () => wf.segmentPlayback.clearBlankGlobalSpaceArm(),
      scrollTranscriptTo,
      scheduleRevealSelectedSegment: (source, idx) => reveals.schedule(source, idx),
      revealSelectedSegmentNow: (idx, o) => revealSegmentInViewport(idx, o),
      cancelPendingSelectionReveal: () => reveals.cancel(),
      syncSeek,
      syncReveal: (idx, o) => revealSegmentInViewport(idx, { forceBandPaint: o.forceBandPaint }),
      flushTierFrame: () => flushTierScrollFrame(),
      focusWaveformShell,
      profile,
    });

    /** Times one selection: the synchronous spans, then first paint and list chrome after a frame. */
    const profiled = (label: string, source: 'list' | 'waveform', run: (p: SelectionProfileHandle, t0: number) => void) => {
      const p = beginSelectionProfile(label);
      const t0 = performance.now();
      run(p, t0);
      requestAnimationFrame(() => {
        p.span('firstPaint', performance.now() - t0);
        p.finish(source);
      });
    };

    const selectSegmentAt = (idx: number, source: SegmentSelectSource = 'waveform', opts: SegmentSelectAtOptions = {}) => {
      profiled(`${source} ${idx}`, source === 'waveform' || source === 'waveformKeyboard' ? 'waveform' : 'list', (p, t0) =>
        selectSegmentTransport(idx, source, opts, transportDeps(p, t0)),
      );
    };

    const selectSegmentFromList = (idx: number, opts?: { shiftKey?: boolean; toggle?: boolean; forceSeek?: boolean }) => {
      let source: SegmentSelectSource = 'list';
      if (!opts) {
        const now = performance.now();
        source = nextListSelectSource(lastListSelectAt.current, now);
        lastListSelectAt.current = now;
      }
      selectSegmentAt(idx, source, opts ?? {});
    };

    // ---- the keyboard burst --------------------------------------------------------
    const commitListKeyboardBurst = (idx: number) => {
      if (I().busy || !hasSegment(idx)) return;
      const key = buildListKeyboardScrollKey(I().fileId, idx, { active: false, indices: [] }, I().segments.length);
      reveals.cancel();
      if (key) queueListKeyboardKeyupReveal({ idx, scrollKey: key });
      lastSegmentSelectSourceRef.current = 'listKeyboard';
      I().selectedIdxRef.current = idx;
    };
    const finalizeListKeyboardViewport = (revealIdx?: number) => {
      reveals.cancel();
      let idx = typeof revealIdx === 'number' ? revealIdx : effectivePrimary();
      if (!hasSegment(idx)) {
        if (typeof revealIdx === 'number') return;
        idx = I().selectedIdxRef.current;
        if (!hasSegment(idx)) return;
      }
      if (typeof revealIdx !== 'number') {
        const active = document.activeElement;
        const view = getTranscriptEditorView();
        const inEditor = !!view && !!active && view.dom.contains(active);
        const inShell = !!active && !!T().shellRef.current?.contains(active);
        if (!inEditor && !inShell) return;
      }
      revealSegmentInViewport(idx);
      flushTierScrollFrame();
      beginGlobalPlaybackForList(idx);
      syncSeek(idx, 'listKeyboard');
    };
    const focusSegmentTextarea = (idx: number) => {
      const view = getTranscriptEditorView();
      if (!view || !hasSegment(idx)) return;
      view.focus();
      revealSegmentInScrollDOM(view, idx, { y: 'nearest' });
    };
    const burst = new SegmentKeyboardBurst({
      applyStep: (idx) => selectSegmentAt(idx, 'listKeyboard', { burst: true }),
      effectivePrimary,
      isValidIndex: hasSegment,
      commit: commitListKeyboardBurst,
      focusSegmentText: focusSegmentTextarea,
      cancelPendingReveals: () => reveals.cancel(),
      finalizeViewport: () => finalizeListKeyboardViewport(),
    });
    /** One ↑/↓ step from the transcript (or with the focus on no field); false when there is no next row. */
    const stepListKeyboard = (delta: -1 | 1): boolean => {
      const view = getTranscriptEditorView();
      const from = burst.isActive ? (burst.currentTarget ?? effectivePrimary()) : effectivePrimary();
      let target: number | null;
      if (view) target = resolveNextVisibleSegmentIdx(view.state, from, delta);
      else target = hasSegment(from + delta) ? from + delta : null;
      if (target === null) return false;
      burst.scheduleAdvanceToSegment(target);
      return true;
    };

    const focusSegmentAfterWaveformCreate = (idx: number) => {
      wf.segmentPlayback.clearBlankGlobalSpaceArm();
      lastSegmentSelectSourceRef.current = 'waveform';
      requestAnimationFrame(() => {
        const view = getTranscriptEditorView();
        if (!view || idx >= view.state.doc.lines) return;
        const line = view.state.doc.line(idx + 1);
        view.dispatch({ selection: { anchor: line.to } });
        view.focus();
        revealSegmentInScrollDOM(view, idx, { y: 'nearest' });
      });
    };

    // ---- the waveform's pointer gestures ---------------------------------------------
    const dispatchWaveformSelectionGesture: EditorWaveformPaneSegments['handlers']['onWaveformSelectionGesture'] = (g) => {
      if (I().busy || !hasSegment(g.idx)) return false;
      if (g.phase === 'down') {
        lastSegmentSelectSourceRef.current = 'waveform';
        if (g.idx === effectivePrimary()) return false;
        const playing = waveformPlaybackStore.getState().isPlaying;
        let synced = false;
        profiled(`waveform ${g.idx}`, 'waveform', (p) => {
          const t0 = performance.now();
          dispatchTranscriptEditorSelection(g.idx, { scrollIntoView: false });
          p.span('flushSelectedIdx', performance.now() - t0);
          p.span('listChrome', performance.now() - t0);
          if (!playing) {
            // Paused: the seek and reveal happen on the press already.
            const s0 = performance.now();
            syncSeek(g.idx, 'waveform');
            p.span('seek', performance.now() - s0);
            const v0 = performance.now();
            revealSegmentInViewport(g.idx);
            p.span('viewport', performance.now() - v0);
            markWaveformSegmentPreviewViewportSynced(g.idx, g.sessionId ?? null);
            synced = true;
          }
          I().selectedIdxRef.current = g.idx;
          scrollTranscriptTo(g.idx, 'waveform');
        });
        return synced;
      }
      const seg = I().segments[g.idx]!;
      const primaryAtDown = g.selectedIdxAtPointerDown >= 0 ? g.selectedIdxAtPointerDown : I().selectedIdxRef.current;
      if (g.viewportSyncedOnDown || primaryAtDown !== g.idx) {
        selectSegmentAt(g.idx, 'waveform', { previewSessionId: g.sessionId, ...(g.viewportSyncedOnDown ? {} : { forceSeek: true }) });
        return false;
      }
      focusWaveformShell();
      wf.segmentPlayback.clearBlankGlobalSpaceArm();
      wf.suppressPlaybackFollowForSelectionSeek();
      const lo = Math.min(seg.start_sec, seg.end_sec);
      const hi = Math.max(seg.start_sec, seg.end_sec);
      void wf.seek(Math.min(Math.max(g.pointerTimeSec, lo), hi));
      return false;
    };

    const handlers: EditorWaveformPaneSegments['handlers'] = {
      onWaveformSelectionGesture: dispatchWaveformSelectionGesture,
      onSelectSegmentAt: (idx, o) => selectSegmentAt(idx, 'waveform', o),
      onSelectSegmentIndices: (indices, primary) => {
        wf.segmentPlayback.clearBlankGlobalSpaceArm();
        lastSegmentSelectSourceRef.current = 'multiSelect';
        I().controller.selectSegmentIndices(indices, primary);
      },
      onClearMultiSelection: () => I().controller.clearMultiSelection(),
      onFocusWaveformShell: focusWaveformShell,
      onBoundsCommit: (idx: number, start: number, end: number, o: { neighborPatches?: NeighbourPatch[]; deleteIndices?: number[] }) => {
        const d = T().durationRef.current;
        const lo = d > 0 ? Math.min(Math.max(0, start), d) : start;
        const hi = d > 0 ? Math.min(Math.max(0, end), d) : end;
        I().controller.updateSegmentBounds(idx, lo, hi, 'commit', o.neighborPatches, o.deleteIndices);
      },
      onCreateRange: (start: number, end: number, o: { overlapPolicy?: SegmentOverlapPolicy }) => {
        const at = I().controller.insertSegmentFromTimeRange(start, end, T().durationRef.current, o.overlapPolicy ?? 'trim');
        if (at !== null) focusSegmentAfterWaveformCreate(at);
      },
      seekToTime: (t) => void wf.seek(t),
      seekBlankToTime: (t) => void wf.seekBlankToTime(t),
      suppressPlaybackFollowForSelectionSeek: wf.suppressPlaybackFollowForSelectionSeek,
      playSegmentAtIndex: (idx, o) => void wf.playSegmentAtIndex(idx, o),
    };

    /** The row play control: pause the playing selected row, else select it and play it to its end. */
    const onToggleSegmentPlay = (idx: number) => {
      if (I().busy || !hasSegment(idx)) return;
      const playing = playheadStore.getState().isSelectedSegmentPlaying;
      if (playing && idx === effectivePrimary()) {
        void wf.handleToggleSelectedWaveformPlay();
        return;
      }
      if (idx !== effectivePrimary()) selectSegmentFromList(idx);
      void wf.playSegmentAtIndex(idx);
    };

    const openSegmentContextMenu = (menu: { segmentIdx: number }, open?: () => void) => {
      const s = selectionStore.getState();
      if (shouldApplyContextMenuSelection({ idx: menu.segmentIdx, isIndexInSelection: (i) => s.selectedIndices.has(i), selectionCount: s.selectionCount })) {
        selectSegmentAt(menu.segmentIdx, 'contextMenu');
      }
      open?.();
    };

    return {
      selectSegmentAt,
      selectSegmentFromList,
      selectSegmentRange: (lo: number, hi: number) => {
        wf.segmentPlayback.clearBlankGlobalSpaceArm();
        lastSegmentSelectSourceRef.current = 'multiSelect';
        I().controller.selectSegmentRange(lo, hi);
      },
      selectSegmentIndices: handlers.onSelectSegmentIndices,
      openSegmentContextMenu,
      revealSegmentInViewport,
      revealSelectedSegmentInViewport: () => revealSegmentInViewport(effectivePrimary(), { force: true }),
      focusWaveformShell,
      focusSegmentTextarea,
      focusSegmentAfterWaveformCreate,
      dispatchWaveformSelectionGesture,
      previewWaveformSegmentChrome: (idx: number) => dispatchWaveformSelectionGesture({ phase: 'down', idx }),
      onToggleSegmentPlay,
      handlers,
      stepListKeyboard,
      finalizeListKeyboardBurst: () => {
        if (burst.isActive) burst.finalizeListKeyboardBurst();
        else finalizeListKeyboardViewport();
      },
      finalizeListKeyboardViewport,
      commitListKeyboardBurst,
      cancelPendingSelectionReveal: () => reveals.cancel(),
      setFollow: (f: TranscriptPlaybackFollow | null) => {
        follow = f;
      },
      beginGlobalPlayback: beginGlobalPlaybackForList,
      dispose: () => {
        reveals.cancel();
        burst.dispose();
      },
    };
  }, [input, wf]);

  useEffect(() => {
    const unregister = registerListKeyboardKeyupRevealHandler((idx) => api.finalizeListKeyboardViewport(idx));
    return () => {
      unregister();
      api.dispose();
    };
  }, [api]);

  // The selection moved: loop and resume markers follow it, and the Stop chrome (after the commit).
  useEffect(() => {
    const run = () => queueMicrotask(() => wf.segmentPlayback.onSelectionChange());
    run();
    return subscribeTranscriptSelectionProjection(run);
  }, [wf]);
  useEffect(() => {
    wf.segmentPlayback.onSelectionChange();
  }, [wf, selectedIdx]);

  // ---- transcript follow --------------------------------------------------------------
  const followOn = useStore(waveformPrefsStore, (s) => s.transcriptPlaybackFollow);
  const session = useStore(playheadStore, (s) => s.session);
  const isGlobalPlaybackMode = isGlobalPlaybackSession(session);
  const isPlaying = timeline.playback.isPlaying;
  const isReady = timeline.playback.isReady;
  const followRef = useRef<TranscriptPlaybackFollow | null>(null);
  useEffect(() => {
    const f = new TranscriptPlaybackFollow({
      getFocusField: () => getTranscriptEditorView()?.state.field(transcriptPlaybackFocusField, false) ?? null,
      setFocusField: (idx) => getTranscriptEditorView()?.dispatch({ effects: setTranscriptPlaybackFocusEffect.of(idx) }),
      revealCenter: (idx) => {
        const view = getTranscriptEditorView();
        if (view) revealSegmentInScrollDOM(view, idx, { y: 'center' });
      },
      scrollElement: () => getTranscriptEditorView()?.scrollDOM ?? null,
      effectivePrimary: () => {
        const view = getTranscriptEditorView();
        return view ? primarySegmentIdx(view.state) : effectivePrimary();
      },
    });
    followRef.current = f;
    api.setFollow(f);
    const unsub = subscribePlaybackFrame((t) => f.frame(t), PLAYHEAD_FRAME_PRIORITY_TRANSCRIPT);
    return () => {
      unsub();
      api.setFollow(null);
      f.dispose();
    };
  }, [api]);
  useEffect(() => {
    followRef.current?.setActive(isPlaying && isReady && followOn && isGlobalPlaybackMode, input.segments);
  }, [isPlaying, isReady, followOn, isGlobalPlaybackMode, input.segments]);

  // ---- the structure bridge (segment operations run above the waveform) ------------------
  useEffect(
    () =>
      registerSegmentStructurePlaybackBridge({
        getPlayheadSec: () => wf.getDecisionPlayheadSec(),
        remapAfterStructureChange: (t, segments) => wf.segmentPlayback.remapPlaybackAfterStructureChange(t, segments),
        remapAfterDelete: (t, segments) => wf.segmentPlayback.remapSessionAfterDelete(t, segments),
      }),
    [wf],
  );

  // ---- the per-file view state capture --------------------------------------------------
  useEffect(() => {
    const capture = (): FileViewStateCaptureValue | null => {
      if (!input.fileId) return null;
      const idx = input.selectedIdxRef.current;
      const seg = input.segments[idx] ?? input.segments[selectionStore.getState().selectedIdx];
      const t = timelineRef.current;
      const candidates = [wf.getDisplayPlayheadTimeSec(), wf.getDecisionPlayheadSec(), wf.getAuthorityPlayheadTimeSec(), waveformPlaybackStore.getState().currentTime];
      return {
        selectedSegmentUid: seg?.uid || null,
        tierScrollLeftPx: t.tierScrollRef.current?.scrollLeft ?? t.scroll.tierScrollLive.scrollLeftRef.current,
        layoutPxPerSec: t.pxPerSec,
        playheadSec: candidates.find((x) => x > 0) ?? 0,
      };
    };
    return registerFileViewStateCapture(capture);
  }, [input, wf]);
  useEffect(() => {
    const fileId = input.fileId;
    if (!fileId) return undefined;
    const timer = setInterval(() => {
      // An unfinished restore would store its intermediate view.
      if (input.fileId !== fileId || peekFileViewRestoreForFile(fileId)) return;
      const t = timelineRef.current;
      const value = {
        selectedSegmentUid: input.segments[input.selectedIdxRef.current]?.uid || null,
        tierScrollLeftPx: t.scroll.tierScrollLive.scrollLeftRef.current,
        layoutPxPerSec: t.pxPerSec,
        playheadSec: [wf.getDisplayPlayheadTimeSec(), wf.getAuthorityPlayheadTimeSec()].find((x) => x > 0) ?? 0,
      };
      writeFileViewStateNow(fileId, value);
    }, FILE_VIEW_STATE_SAVE_MS);
    return () => clearInterval(timer);
  }, [input, input.fileId, wf]);

  useFileViewStateRestoreEffect({
    fileId: input.fileId,
    mediaUrl: input.mediaUrl,
    mediaDurationSec: timeline.layoutDurationSec,
    layoutPxPerSec: timeline.pxPerSec,
    isReady: timeline.playback.isReady,
    segments: input.segments,
    setPxPerSec: (px) => {
      timelineRef.current.zoom.setPxPerSec(px);
      writeStoredWaveformPxPerSec(clampPxPerSec(px));
    },
    seek: wf.seek,
    selectSegmentAt: (idx) => input.controller.setSelectedIdx(idx),
    suppressPlaybackFollowForSelectionSeek: wf.suppressPlaybackFollowForSelectionSeek,
    syncDisplayPlayheadAfterSeek: (t) => wf.clock.syncDisplayPlayheadAfterSeek(t),
    revealTimeRange: (lo, hi) => {
      const t = timelineRef.current;
      const tier = t.tierScrollRef.current;
      if (!tier) return;
      const r = revealTimeRangeScrollPx(tier, t.durationRef.current, t.pxPerSec, lo, hi);
      t.scroll.revealSelectionScroll(r.target, { timelineWidthPx: r.timelineWidthPx });
    },
    tierScrollRef: timeline.tierScrollRef,
  });

  // A new file or count: the pointer preview sync of the old list is meaningless.
  useEffect(() => clearWaveformSegmentPreviewViewportSync(), [input.fileId, input.segments.length]);

  // ---- whole-track placeholders (only the bounds matter, not the texts) ---------------------
  // The same placeholders keep the same list: the waveform's band redraws for a new one.
  const mediaDurationSec = timeline.layoutDurationSec;
  const placeholdersFor = useRef<readonly number[]>(NO_INDICES);
  const dominantSpanIndices = useMemo(() => {
    const next = placeholderSegmentIndices(input.segments, mediaDurationSec);
    const prev = placeholdersFor.current;
    if (next.length === prev.length && next.every((i, k) => i === prev[k])) return prev;
    placeholdersFor.current = next;
    return next;
  }, [input.segments, mediaDurationSec]);
  const segmentLaneRowPx = computeSegmentLaneRowPx(timeline.display.transcriptFontPx);

  const paneSegments = useMemo<EditorWaveformPaneSegments>(
    () => ({
      segments: input.segments,
      dominantSpanIndices,
      listVisibleIndexSet: input.filterVisibleIndexSet,
      filterExcludesPrimary: input.filterExcludesPrimary,
      handlers: api.handlers,
      onToggleLoop: () => wf.handleToggleSelectedWaveformLoop(),
      onTogglePlay: () => void wf.handleToggleSelectedWaveformPlay(),
    }),
    [input.segments, dominantSpanIndices, input.filterVisibleIndexSet, input.filterExcludesPrimary, api, wf],
  );

  return {
    ...api,
    timeline,
    wf,
    paneSegments,
    lastSegmentSelectSourceRef,
    editorHint,
    showEditorHint,
    segmentLaneRowPx,
    mediaDurationSec,
    isReady,
    isPlaying,
    isGlobalPlaybackMode,
    togglePlay: wf.togglePlay,
    toggleGlobalPlay: wf.toggleGlobalPlay,
    seek: wf.seek,
    seekBlankToTime: wf.seekBlankToTime,
    playSegmentAtIndex: wf.playSegmentAtIndex,
    handleToggleSelectedWaveformPlay: wf.handleToggleSelectedWaveformPlay,
    handleToggleSelectedWaveformLoop: wf.handleToggleSelectedWaveformLoop,
    preserveLoopForNextSegmentSelect: () => wf.segmentPlayback.preserveLoopForNextSegmentSelect(),
    getDisplayPlayheadTimeSec: wf.getDisplayPlayheadTimeSec,
    clientXToTimeSec: wf.clientXToTimeSec,
  };
}

export type TranscriptionLayer = ReturnType<typeof useTranscriptionLayer>;
