// The editor screen while a file is open: the top toolbar, the waveform
// pane (for files with a recording), the workbench with the listening,
// editing and viewing groups, the segment list, the status footer, and the
// segment menu with its note dialog. The transcription layer ties them
// together; the shortcut dispatcher lives as long as the screen.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { setToastFooterInset } from '../ui/ToastHost';
import type { SegmentDto } from '../../ipc/types/project';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { autoSaveFooterLabel, type AutoSaveFooterStatus } from '../../services/editor/segmentPersist';
import { countTranscriptBodyCharacters } from '../../services/text/transcriptCharCount';
import { useStore } from 'zustand';
import { bindTranscriptRowHeightPointerDrag } from './core/transcriptRowHeightDrag';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { DeleteSegmentConfirmDialog } from './DeleteSegmentConfirmDialog';
import { SaveConflictDialog } from './SaveConflictDialog';
import { EditorFooterHistoryActions, type EditorFooterHistoryActionsProps } from './EditorFooterHistoryActions';
import { FindReplaceDialog } from './findReplace/FindReplaceDialog';
import { useFindReplaceController } from './findReplace/useFindReplaceController';
import { triggerFindReplaceShortcut } from './findReplace/findReplaceOpen';
import { EditorSegmentList } from './EditorSegmentList';
import { EditorSegmentListFilterMenu } from './EditorSegmentListFilterMenu';
import { useSegmentListFilter } from './useSegmentListFilter';
import { useEditorShortcutDispatcher } from './useEditorShortcutDispatcher';
import { useEditorViewContextMenu } from './useEditorViewContextMenu';
import { useEditorFooterShortcutHintRotation } from './useEditorFooterShortcutHintRotation';
import { EditorToolbar } from './EditorToolbar';
import { EditorWorkbenchToolbar } from './EditorWorkbenchToolbar';
import { readTranscriptTextareaSelection } from './transcriptSelection';
import type { TranscriptContextMenuRequest } from './core/transcriptEditorCoreMount';
import { SegmentContextMenu } from '../segmentRow/SegmentContextMenu';
import { SegmentAnnotationDialog } from '../segmentRow/SegmentAnnotationDialog';
import { openManualCorrectionMemory } from '../glossary/CorrectionLearnDialogHost';
import { useEditorTranscriptAppearance } from '../../hooks/useEditorTranscriptAppearance';
import { createConfirmAdvanceQueue } from '../../services/shortcuts/confirmAdvanceTabQueue';
import type { SegmentMenuAppearance } from '../../services/editor/segmentContextMenuModel';
import { ACTIVITY_INBOX_TOGGLE_EVENT } from '../../services/ui/activityFeed';
import { editorDialogsStore } from '../../stores/editorDialogsStore';
import { useStableTranscriptionLayerInput, useTranscriptionLayer } from './useTranscriptionLayer';
import { EditorWaveformPane } from '../waveform/EditorWaveformPane';
import { WaveformZoomBar } from '../waveform/WaveformZoomBar';
import {
  WaveformGlobalPlayButton,
  WaveformGlobalPlaybackSpeed,
  WaveformPlaybackScrollFollowModeControl,
  WaveformPlaybackTime,
} from '../playback/WaveformPlaybackToolbar';
import { isSegmentListFilterHidingPrimary, resolveAdjacentVisibleSegmentIdx } from '../../services/editor/segmentListFilterNav';
import { resolveLegacyWaveformFallbackFile } from '../../services/waveform/legacyWaveformFallback';
import {
  migrateLegacySegmentPlaybackRateToGlobal,
  TRANSCRIPT_FONT_MAX,
  TRANSCRIPT_FONT_MIN,
  waveformPrefsStore,
  writeStoredWaveformGlobalPlaybackRate,
} from '../../stores/waveformPrefs';
import { playheadStore } from '../../stores/playheadStore';
import { selectionStore } from '../../stores/selectionStore';
import { AutoTranscribeButton } from '../../features/transcription';
import { EditorDeliveryHost } from '../delivery/EditorDeliveryHost';

interface CountedSegments {
  segments: readonly SegmentDto[];
  counts: number[];
  charCount: number;
}

/**
 * Counts the characters of every segment, reusing the count of each segment
 * still at its index in the last list: an edit replaces one segment object.
 * (A WeakMap keyed on segments costs more than counting a fresh file.)
 */
function countSegments(segments: readonly SegmentDto[], last: CountedSegments | null): CountedSegments {
  const counts = new Array<number>(segments.length);
  let charCount = 0;
  for (let i = 0; i < segments.length; i += 1) {
    const s = segments[i]!;
    const n = last && last.segments[i] === s ? last.counts[i]! : countTranscriptBodyCharacters(s.text ?? '');
    counts[i] = n;
    charCount += n;
  }
  return { segments, counts, charCount };
}

/** Segment and character counts; the characters are counted after the frame is painted. */
export function useTranscriptFooterStats(segments: readonly SegmentDto[]): { segmentCount: number; charCount: number } {
  const [counted, setCounted] = useState<CountedSegments | null>(null);
  const last = useRef<CountedSegments | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        last.current = countSegments(segments, last.current);
        setCounted(last.current);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== null) clearTimeout(timer);
    };
  }, [segments]);
  return { segmentCount: segments.length, charCount: counted?.charCount ?? 0 };
}

const numberFormat = new Intl.NumberFormat('zh-CN');

const EditorStatusFooter = memo(function EditorStatusFooter(p: {
  history: EditorFooterHistoryActionsProps;
  status: AutoSaveFooterStatus;
  segments: readonly SegmentDto[];
  waveformStatus: string | null;
  hint: string;
}) {
  const stats = useTranscriptFooterStats(p.segments);
  // Toasts rise above the footer while it shows.
  useEffect(() => {
    setToastFooterInset(true);
    return () => setToastFooterInset(false);
  }, []);
  return (
    <footer className="editor-footer">
      <div className="editor-footer__start">
        <EditorFooterHistoryActions {...p.history} />
        <span className="editor-footer__autosave" data-autosave-status={p.status}>
          {autoSaveFooterLabel(p.status)}
        </span>
      </div>
      <div className="editor-footer__centre" aria-live="polite">
        {p.waveformStatus ? <span className="editor-footer__waveform-status">{p.waveformStatus}</span> : p.hint}
      </div>
      <div className="editor-footer__end">
        {stats.segmentCount} 条语段 · {numberFormat.format(stats.charCount)} 字
      </div>
    </footer>
  );
});


// The legacy per-segment rate becomes the global one once per session.
let legacyRateMigrated = false;

const LOW_CONFIDENCE_NONE_TEXT = '没有低置信度语段。';

function twoFrames(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

/** The nearest low-confidence segment before (after) `from`, wrapping around; null when there is none. */
export function findLowConfidenceNeighbour(segments: readonly SegmentDto[], from: number, direction: -1 | 1): number | null {
  const n = segments.length;
  for (let k = 1; k <= n; k += 1) {
    const i = (((from + direction * k) % n) + n) % n;
    if (segments[i]?.low_confidence) return i;
  }
  return null;
}

export function EditorScreen({ controller: c, llmStatusChip }: { controller: ProjectControllerApi; llmStatusChip?: ReactNode }) {
  const file = c.current?.files.find((f) => f.id === c.currentFileId) ?? null;
  const filter = useSegmentListFilter(c.currentFileId, c.segments);
  const selectedIdx = useStore(selectionStore, (s) => s.selectedIdx);
  const hasAudio = !!c.audioSrc;
  const filterExcludesPrimary = isSegmentListFilterHidingPrimary({
    filterActive: filter.isActive,
    filteredIndices: filter.filteredIndices,
    primaryIdx: selectedIdx,
    segmentCount: c.segments.length,
    visibleIndexSet: filter.visibleIndexSet,
  });
  const input = useStableTranscriptionLayerInput({
    projectId: c.current?.id ?? null,
    fileId: c.currentFileId,
    mediaUrl: c.audioSrc,
    mediaDiskPath: c.audioStoragePath,
    fileDurationSec: file?.duration_sec ?? null,
    segments: c.segments,
    selectedIdxRef: c.selectedIdxRef,
    busy: c.busy,
    controller: c,
    filterVisibleIndexSet: filter.isActive ? filter.visibleIndexSet : null,
    filterExcludesPrimary,
  });
  const layer = useTranscriptionLayer(input);
  const waveform = layer.timeline;
  if (!legacyRateMigrated) {
    legacyRateMigrated = true;
    migrateLegacySegmentPlaybackRateToGlobal();
  }
  const globalRate = useStore(waveformPrefsStore, (s) => s.globalPlaybackRate);
  const isSelectedSegmentPlaying = useStore(playheadStore, (s) => s.isSelectedSegmentPlaying);
  const segmentLoopPlayback = useStore(playheadStore, (s) => s.segmentLoopPlayback);
  const appearance = useEditorTranscriptAppearance(c.busy, !!c.currentFileId);

  // The transcript's font size is a display preference (stored, shared with the settings).
  const fontPx = waveform.display.transcriptFontPx;
  const setFontPx = waveform.display.setTranscriptFontPx;
  const fontPxRef = useRef(fontPx);
  fontPxRef.current = fontPx;
  const rowHeightDragFromDom = useCallback(
    (target: Element, event: PointerEvent) => void bindTranscriptRowHeightPointerDrag(target, event, fontPxRef.current, setFontPx),
    [setFontPx],
  );
  const fallbackFile = resolveLegacyWaveformFallbackFile(c.currentFileId, c.current?.files ?? [], hasAudio);
  const selected = c.segments[selectedIdx];
  const updateSegmentText = c.updateSegmentText;

  const split = () => c.splitAtSelection();
  const merge = () => {
    const s = selectionStore.getState();
    if (s.selectionCount > 1 && s.isContiguousSelection) c.mergeSegmentRange(s.selectionLo, s.selectionHi);
    else c.mergeWithNext();
  };
  const remove = () => c.requestDeleteSelectedIndices(selectionStore.getState().selectedIndicesArray);
  // The new row takes the caret, so typing goes straight into it.
  const insert = () => {
    if (c.insertSegmentAfter(c.selectedIdxRef.current, file?.duration_sec ?? 0)) getTranscriptEditorView()?.focus();
  };
  const undo = useCallback(() => void c.undo(), [c]);
  const redo = useCallback(() => void c.redo(), [c]);
  const history = useMemo<EditorFooterHistoryActionsProps>(
    () => ({
      projectId: c.current?.id ?? null,
      fileId: c.currentFileId,
      busy: c.busy,
      undo,
      redo,
      restoreEditorFromEditLog: c.restoreEditorFromEditLog,
    }),
    [c.current?.id, c.currentFileId, c.busy, undo, redo, c.restoreEditorFromEditLog],
  );
  const findReplace = useFindReplaceController(c);
  const onArrowStep = useCallback((delta: -1 | 1) => layer.stepListKeyboard(delta), [layer]);
  const playerReady = waveform.playback.isReady;

  // The newest values for the shortcut dispatcher and the advance queue.
  const live = useRef({ c, layer, filter, canFind: findReplace.canFindReplace });
  live.current = { c, layer, filter, canFind: findReplace.canFindReplace };

  const advanceQueue = useMemo(
    () =>
      createConfirmAdvanceQueue({
        currentIdx: () => selectionStore.getState().selectedIdx,
        nextIdx: (from) => {
          const { c: cc, filter: f } = live.current;
          return resolveAdjacentVisibleSegmentIdx(from, 1, cc.segments.length, f.isActive ? f.filteredIndices : null);
        },
        selectAndFocus: (idx) => {
          live.current.layer.selectSegmentAt(idx, 'listKeyboard');
          live.current.layer.focusSegmentTextarea(idx);
        },
        waitFrames: twoFrames,
        finalize: (idx) => live.current.c.confirmSegmentEditAndAdvance(idx),
        markFirstProof: (idx) => live.current.c.markSegmentFirstProof(idx),
        onDrained: (idx) => {
          const { c: cc, layer: l } = live.current;
          if (cc.audioSrc && waveformPrefsStore.getState().tabAdvanceLoopsSegment) void l.playSegmentAtIndex(idx, { loop: true });
        },
      }),
    [],
  );
  useEffect(() => () => advanceQueue.clear(), [advanceQueue, c.currentFileId]);

  useEditorShortcutDispatcher(
    {
      hasMedia: () => !!live.current.c.audioSrc,
      busy: () => live.current.c.busy,
      hasOpenFile: () => !!live.current.c.currentFileId,
      togglePlay: () => void live.current.layer.togglePlay(),
      toggleSegmentLoop: () => live.current.layer.handleToggleSelectedWaveformLoop(),
      stepListKeyboard: (d) => live.current.layer.stepListKeyboard(d),
      finalizeListKeyboardBurst: () => live.current.layer.finalizeListKeyboardBurst(),
      selectWaveformNeighbour: (d, extend) => {
        const from = selectionStore.getState().selectedIdx;
        const target = from + d;
        if (target < 0 || target >= live.current.c.segments.length || !getTranscriptEditorView()) return;
        live.current.layer.selectSegmentAt(target, 'waveformKeyboard', extend ? { shiftKey: true } : {});
      },
      seekByDelta: (d) => void live.current.layer.wf.seekByDelta(d),
      zoomStep: (dir) => waveform.zoomStepRef.current(dir),
      clearWaveformSelection: () => {
        if (selectionStore.getState().isMultiSegmentSelection) live.current.c.clearMultiSelection();
        else (document.activeElement as HTMLElement | null)?.blur();
      },
      waveformShell: () => waveform.shellRef.current,
      tierScroll: () => waveform.tierScrollRef.current,
      segmentCount: () => live.current.c.segments.length,
      selection: () => {
        const s = selectionStore.getState();
        return { primary: s.selectedIdx, count: s.selectionCount, lo: s.selectionLo, hi: s.selectionHi, contiguous: s.isContiguousSelection, indices: s.selectedIndicesArray };
      },
      editorPanelOpen: () => {
        const open = editorDialogsStore.getState().open;
        return open === 'findReplace' || open === 'correctionRules';
      },
      openSettings: () => live.current.c.openSettings(),
      toggleActivityInbox: () => window.dispatchEvent(new Event(ACTIVITY_INBOX_TOGGLE_EVENT)),
      mergeRange: (lo, hi) => void live.current.c.mergeSegmentRange(lo, hi),
      mergeNext: (idx) => void live.current.c.mergeWithNext(idx),
      mergePrev: (idx) => void live.current.c.mergeWithPrev(idx),
      splitAtPlayhead: () => void live.current.c.splitAtPlayhead(),
      focusText: (idx) => live.current.layer.focusSegmentTextarea(idx),
      requestDeleteRange: (lo, hi) => live.current.c.requestDeleteSelection(lo, hi),
      requestDeleteIndices: (indices) => live.current.c.requestDeleteSelectedIndices(indices),
      requestDeleteAt: (idx) => live.current.c.requestDeleteSegmentAt(idx),
      toggleFreeze: () => void live.current.c.segmentMarks.toggleSegmentFrozen(),
      undo: () => void live.current.c.undo(),
      redo: () => void live.current.c.redo(),
      save: () => void live.current.c.saveSegments(),
      queueAdvance: (step) => void advanceQueue.enqueue(step),
      find: () => {
        if (live.current.canFind) triggerFindReplaceShortcut();
      },
      closeFile: () => void live.current.c.closeFile(),
      openAnnotation: (idx) => live.current.c.segmentMarks.openSegmentAnnotationDialog(idx),
      addCorrectionMemory: () => {
        const view = getTranscriptEditorView();
        const text = view && view.hasFocus ? readTranscriptTextareaSelection() : '';
        if (text.trim()) openManualCorrectionMemory(text);
      },
      stepLowConfidence: (direction) => {
        const { c: cc, layer: l } = live.current;
        const target = findLowConfidenceNeighbour(cc.segments, selectionStore.getState().selectedIdx, direction);
        if (target === null) l.showEditorHint(LOW_CONFIDENCE_NONE_TEXT);
        else l.selectSegmentAt(target, 'waveformKeyboard');
      },
    },
    true,
  );

  const menuAppearance = useMemo<SegmentMenuAppearance>(
    () => ({
      fontFamily: appearance.transcriptFontFamily,
      fontWeight: appearance.transcriptFontWeight >= 700 ? 700 : 500,
      italic: appearance.transcriptFontItalic,
      fontSizePx: fontPx,
      fontSizeMin: TRANSCRIPT_FONT_MIN,
      fontSizeMax: TRANSCRIPT_FONT_MAX,
      fontOptions: appearance.fontOptions,
      fontLabels: appearance.fontDisplayLabels,
      disabled: appearance.transcriptFontControlDisabled,
    }),
    [appearance, fontPx],
  );
  const contextMenu = useEditorViewContextMenu({
    controller: c,
    appearance: menuAppearance,
    setFontFamily: appearance.setTranscriptFontFamily,
    setFontWeight: appearance.setTranscriptFontWeight,
    setFontItalic: appearance.setTranscriptFontItalic,
    setFontPx,
    applySelection: (idx) => layer.openSegmentContextMenu({ segmentIdx: idx }),
  });
  const openListMenu = contextMenu.open;
  const onOpenTranscriptContextMenu = useCallback(
    (r: TranscriptContextMenuRequest) => openListMenu({ ...r, origin: 'segmentList' }),
    [openListMenu],
  );
  const onOpenAnnotation = useCallback((idx: number) => c.segmentMarks.openSegmentAnnotationDialog(idx), [c.segmentMarks]);
  const paneSegments = useMemo(
    () => ({
      ...layer.paneSegments,
      onContextMenu: (e: React.MouseEvent<HTMLDivElement>) => {
        const t = layer.clientXToTimeSec(e.clientX);
        const idx = live.current.c.segments.findIndex((s) => s.start_sec <= t && t < s.end_sec);
        if (idx < 0) return;
        openListMenu({ x: e.clientX, y: e.clientY, segmentIdx: idx, pointerTimeSec: t, origin: 'waveform', selectionText: '' });
      },
    }),
    [layer, openListMenu],
  );

  const waveformStatus = hasAudio ? waveform.footerStatusLabel : null;
  const rotatingHint = useEditorFooterShortcutHintRotation(!!c.currentFileId && !waveformStatus && !layer.editorHint);

  return (
    <section className="editor-surface editor-screen" data-open-file-id={c.currentFileId ?? ''}>
      <EditorToolbar controller={c} llmStatusChip={llmStatusChip} />
      {hasAudio ? <EditorWaveformPane controller={waveform} busy={c.busy} tx={paneSegments} /> : null}
      {!hasAudio && file ? (
        <div className="editor-waveform-fallback">
          <span>当前文件不包含音频轨道，因此无法显示波形。</span>
          {fallbackFile ? (
            <button type="button" className="link-button" disabled={c.busy} onClick={() => void c.openFile(fallbackFile.id)}>
              切换到可显示波形的文件
            </button>
          ) : (
            <span>当前项目暂无可显示波形的文件。</span>
          )}
        </div>
      ) : null}
      <EditorWorkbenchToolbar
        hasAudio={hasAudio}
        busy={c.busy}
        autoTranscribe={<AutoTranscribeButton controller={c} />}
        filterMenu={<EditorSegmentListFilterMenu api={filter} totalCount={c.segments.length} busy={c.busy} />}
        structure={{ busy: c.busy, segmentCount: c.segments.length, split, merge, insert, remove }}
        listen={
          <>
            <WaveformGlobalPlayButton disabled={c.busy || !playerReady} isPlaying={waveform.playback.isPlaying} onToggle={() => void layer.toggleGlobalPlay()} />
            <WaveformPlaybackTime isReady={playerReady} durationSec={waveform.layoutDurationSec} />
            <WaveformGlobalPlaybackSpeed
              disabled={c.busy || !playerReady}
              playbackRate={globalRate}
              onPlaybackRateChange={writeStoredWaveformGlobalPlaybackRate}
              tierScrollRef={waveform.tierScrollRef}
            />
          </>
        }
        view={() => (
          <>
            <WaveformPlaybackScrollFollowModeControl
              disabled={c.busy}
              mode={waveform.routePrefs.playbackScrollFollowMode}
              onModeChange={waveform.routePrefs.setPlaybackScrollFollowMode}
            />
            <span className="editor-workbench__sep" aria-hidden />
            <WaveformZoomBar
              disabled={c.busy}
              isReady={playerReady || !!waveform.peaks.peakCache}
              minimapEnabled={waveform.routePrefs.minimapEnabled}
              onToggleMinimap={() => waveform.routePrefs.setMinimapEnabled(!waveform.routePrefs.minimapEnabled)}
              pxPerSec={waveform.pxPerSec}
              layoutIntent={waveform.zoom.layoutIntent}
              viewportWidthPx={waveform.viewportWidthPx}
              durationSec={waveform.layoutDurationSec}
              selectedStartSec={selected?.start_sec}
              selectedEndSec={selected?.end_sec}
              onFitSelection={waveform.zoomToFitSelection}
              onFitAll={waveform.zoomToFitAll}
              onResetDefaultZoom={waveform.resetZoomForMedia}
              onPxPerSecChange={waveform.zoom.setPxPerSecFromSlider}
            />
          </>
        )}
      />
      {c.error ? (
        <p className="editor-error" role="alert">
          {c.error}
        </p>
      ) : null}
      <EditorSegmentList
        fileId={c.currentFileId}
        segments={c.segments}
        selectedIdx={selectedIdx}
        selectedIdxRef={c.selectedIdxRef}
        busy={c.busy}
        fontPx={fontPx}
        rowHeightDragFromDom={rowHeightDragFromDom}
        onUndo={undo}
        onRedo={redo}
        onArrowStep={onArrowStep}
        filter={filter}
        updateSegmentText={updateSegmentText}
        onSelectSegment={layer.selectSegmentFromList}
        onToggleSegmentPlay={hasAudio ? layer.onToggleSegmentPlay : undefined}
        isSelectedSegmentPlaying={isSelectedSegmentPlaying}
        segmentLoopPlayback={segmentLoopPlayback}
        onOpenContextMenu={onOpenTranscriptContextMenu}
        onOpenSegmentAnnotationDialog={onOpenAnnotation}
      />
      <EditorStatusFooter history={history} status={c.autoSaveFooterStatus} segments={c.segments} waveformStatus={waveformStatus} hint={layer.editorHint || rotatingHint} />
      <FindReplaceDialog api={findReplace} />
      <EditorDeliveryHost controller={c} />
      {contextMenu.menu ? (
        <SegmentContextMenu x={contextMenu.menu.x} y={contextMenu.menu.y} items={contextMenu.menu.items} onSelect={contextMenu.choose} onClose={contextMenu.close} />
      ) : null}
      <SegmentAnnotationDialog marks={c.segmentMarks} segments={c.segments} busy={c.busy} />
      <DeleteSegmentConfirmDialog count={c.segmentDeleteConfirmOpen ? c.pendingDeleteCount : 0} onConfirm={c.confirmDeleteSegment} onCancel={c.cancelDeleteSegment} />
      <SaveConflictDialog
        conflict={c.saveConflict}
        onKeepMine={() => void c.keepMySaveConflictVersion()}
        onTakeTheirs={() => void c.takeTheirSaveConflictVersion()}
      />
    </section>
  );
}
