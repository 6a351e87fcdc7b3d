// The editor screen while a file is open: the top toolbar, the waveform
// pane (for files with a recording), the workbench with the listening,
// editing and viewing groups, the segment list, the status footer, and the
// segment menu with its note dialog. The transcription layer ties them
// together; the shortcut dispatcher lives as long as the screen. The screen
// follows the segments' layout, not their texts: the transcript and the
// footer's counts follow the texts themselves, so typing renders them only.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { setToastFooterInset } from '../ui/ToastHost';
import type { FileSummary, SegmentDto } from '../../ipc/types/project';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useCommitCount } from '../../hooks/useCommitCount';
import { createSegmentLayoutView } from '../../services/editor/segmentLayoutView';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { autoSaveFooterLabel, SAVE_MERGED_NOTE } from '../../services/editor/segmentPersist';
import { countTranscriptBodyCharacters } from '../../services/text/transcriptCharCount';
import { useStore } from 'zustand';
import { bindTranscriptRowHeightPointerDrag } from './core/transcriptRowHeightDrag';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { DeleteSegmentConfirmDialog } from './DeleteSegmentConfirmDialog';
import { SaveConflictDialog } from './SaveConflictDialog';
import { EditorFooterHistoryActions, type EditorFooterHistoryActionsProps } from './EditorFooterHistoryActions';
import { FindReplaceHost } from './findReplace/FindReplaceDialog';
import { findReplaceBlockOf } from './findReplace/useFindReplaceController';
import { openFindReplace, triggerFindReplaceShortcut } from './findReplace/findReplaceOpen';
import { EditorSegmentList } from './EditorSegmentList';
import { EditorSegmentListFilterMenu } from './EditorSegmentListFilterMenu';
import { useSegmentListFilter } from './useSegmentListFilter';
import { useEditorShortcutDispatcher } from './useEditorShortcutDispatcher';
import { bindEditorCommands, type EditorCommandArgs, type EditorCommandContext, type EditorCommandId } from '../../services/shortcuts/editorCommands';
import { copyTranscriptSelection, cutTranscriptSelection, pasteTranscriptClipboard } from './core/transcriptClipboard';
import { useEditorViewContextMenu } from './useEditorViewContextMenu';
import { useEditorFooterShortcutHintRotation } from './useEditorFooterShortcutHintRotation';
import { EditorToolbar } from './EditorToolbar';
import { EditorWorkbenchToolbar } from './EditorWorkbenchToolbar';
import { readTranscriptTextareaSelection } from './transcriptSelection';
import type { TranscriptContextMenuRequest } from './core/transcriptEditorCoreMount';
import { SegmentContextMenu } from '../segmentRow/SegmentContextMenu';
import { InlineCorrectionPopoverHost } from './InlineCorrectionPopover';
import { INLINE_CORRECTION_NONE_TEXT, inlineCorrectionAt, inlineCorrectionTarget } from './core/inlineCorrectionMarks';
import { SegmentAnnotationDialog } from '../segmentRow/SegmentAnnotationDialog';
import { openManualCorrectionMemory } from '../glossary/CorrectionLearnDialogHost';
import { useEditorTranscriptAppearance } from '../../hooks/useEditorTranscriptAppearance';
import { createConfirmAdvanceQueue } from '../../services/shortcuts/confirmAdvanceTabQueue';
import type { SegmentMenuAppearance } from '../../services/editor/segmentContextMenuModel';
import { ACTIVITY_INBOX_TOGGLE_EVENT } from '../../services/ui/activityFeed';
import { editorDialogsStore, openEditorDialog } from '../../stores/editorDialogsStore';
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
import { AutoTranscribeButton } from '../../features/transcription/views';
import { EditorDeliveryHost } from '../delivery/EditorDeliveryHost';
import { afterNextPaint } from '../../utils/afterNextPaint';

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
  useEffect(
    () =>
      afterNextPaint(() => {
        last.current = countSegments(segments, last.current);
        setCounted(last.current);
      }),
    [segments],
  );
  return { segmentCount: segments.length, charCount: counted?.charCount ?? 0 };
}

const numberFormat = new Intl.NumberFormat('zh-CN');
const NO_SEGMENTS: SegmentDto[] = [];

/** The footer's counts: the one part of the footer that follows the texts. */
function FooterCounts({ controller: c }: { controller: ProjectControllerApi }) {
  useCommitCount('footerCount');
  const segments = useControllerState(c, (c) => c.segments);
  const stats = useTranscriptFooterStats(segments);
  return (
    <div className="editor-footer__end">
      {stats.segmentCount} 条语段 · {numberFormat.format(stats.charCount)} 字
    </div>
  );
}

function AutoSaveLabel({ controller: c }: { controller: ProjectControllerApi }) {
  useCommitCount('autosaveLabel');
  const status = useControllerState(c, (c) => c.autoSaveFooterStatus);
  const merged = useControllerState(c, (c) => c.saveMergedNote);
  return (
    <>
      <span className="editor-footer__autosave" data-autosave-status={status}>
        {autoSaveFooterLabel(status)}
      </span>
      {merged ? (
        <span className="editor-footer__merged" role="status">
          {SAVE_MERGED_NOTE}
        </span>
      ) : null}
    </>
  );
}

const EditorStatusFooter = memo(function EditorStatusFooter(p: {
  controller: ProjectControllerApi;
  history: EditorFooterHistoryActionsProps;
  waveformStatus: string | null;
  hint: string;
}) {
  useCommitCount('footer');
  // Toasts rise above the footer while it shows.
  useEffect(() => {
    setToastFooterInset(true);
    return () => setToastFooterInset(false);
  }, []);
  return (
    <footer className="editor-footer">
      <div className="editor-footer__start">
        <EditorFooterHistoryActions {...p.history} />
        <AutoSaveLabel controller={p.controller} />
      </div>
      <div className="editor-footer__centre" aria-live="polite">
        {p.waveformStatus ? <span className="editor-footer__waveform-status">{p.waveformStatus}</span> : p.hint}
      </div>
      <FooterCounts controller={p.controller} />
    </footer>
  );
});

/** The note dialog: it reads the segments only while it is open. */
const AnnotationDialogHost = memo(function AnnotationDialogHost({ controller: c }: { controller: ProjectControllerApi }) {
  const open = useStore(c.segmentMarks.store, (s) => s.segmentAnnotationDialog.kind === 'edit');
  const w = useControllerState(c, (c) => ({ segments: open ? c.segments : NO_SEGMENTS, busy: c.busy }), shallowEqual);
  return <SegmentAnnotationDialog marks={c.segmentMarks} segments={w.segments} busy={w.busy} />;
});

const SaveConflictHost = memo(function SaveConflictHost({ controller: c }: { controller: ProjectControllerApi }) {
  const conflict = useControllerState(c, (c) => c.saveConflict);
  return <SaveConflictDialog conflict={conflict} onKeepMine={() => void c.keepMySaveConflictVersion()} onTakeTheirs={() => void c.takeTheirSaveConflictVersion()} />;
});

const DeleteConfirmHost = memo(function DeleteConfirmHost({ controller: c }: { controller: ProjectControllerApi }) {
  const count = useControllerState(c, (c) => (c.segmentDeleteConfirmOpen ? c.pendingDeleteCount : 0));
  return <DeleteSegmentConfirmDialog count={count} onConfirm={c.confirmDeleteSegment} onCancel={c.cancelDeleteSegment} />;
});

// The legacy per-segment rate becomes the global one once per session.
let legacyRateMigrated = false;

const LOW_CONFIDENCE_NONE_TEXT = '没有低置信度语段。';

/** The editor's clipboard commands act on the live view; nothing without one. */
function withLiveView(run: (view: NonNullable<ReturnType<typeof getTranscriptEditorView>>) => Promise<boolean>): void {
  const view = getTranscriptEditorView();
  if (view) void run(view);
}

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

const NO_FILES: FileSummary[] = [];

export function EditorScreen({ controller: c, llmStatusChip }: { controller: ProjectControllerApi; llmStatusChip?: ReactNode }) {
  useCommitCount('editorScreen');
  const [layoutOf] = useState(createSegmentLayoutView);
  const w = useControllerState(
    c,
    (c) => {
      const file = c.current?.files.find((f) => f.id === c.currentFileId) ?? null;
      return {
        projectId: c.current?.id ?? null,
        fileId: c.currentFileId,
        hasFile: file !== null,
        fileDurationSec: file?.duration_sec ?? null,
        fallbackFileId: resolveLegacyWaveformFallbackFile(c.currentFileId, c.current?.files ?? NO_FILES, !!c.audioSrc)?.id ?? null,
        audioSrc: c.audioSrc,
        audioStoragePath: c.audioStoragePath,
        busy: c.busy,
        error: c.error,
      };
    },
    shallowEqual,
  );
  // The same list while only texts change: nothing here shows a text.
  const segments = useControllerState(c, (c) => layoutOf(c.segments));
  const filter = useSegmentListFilter(c);
  const selectedIdx = useStore(selectionStore, (s) => s.selectedIdx);
  const hasAudio = !!w.audioSrc;
  const filterExcludesPrimary = isSegmentListFilterHidingPrimary({
    filterActive: filter.isActive,
    filteredIndices: filter.filteredIndices,
    primaryIdx: selectedIdx,
    segmentCount: segments.length,
    visibleIndexSet: filter.visibleIndexSet,
  });
  const input = useStableTranscriptionLayerInput({
    projectId: w.projectId,
    fileId: w.fileId,
    mediaUrl: w.audioSrc,
    mediaDiskPath: w.audioStoragePath,
    fileDurationSec: w.fileDurationSec,
    segments,
    selectedIdxRef: c.selectedIdxRef,
    busy: w.busy,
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
  const appearance = useEditorTranscriptAppearance(w.busy, !!w.fileId);

  // The transcript's font size is a display preference (stored, shared with the settings).
  const fontPx = waveform.display.transcriptFontPx;
  const setFontPx = waveform.display.setTranscriptFontPx;
  const fontPxRef = useRef(fontPx);
  fontPxRef.current = fontPx;
  const rowHeightDragFromDom = useCallback(
    (target: Element, event: PointerEvent) => void bindTranscriptRowHeightPointerDrag(target, event, fontPxRef.current, setFontPx),
    [setFontPx],
  );
  const selected = segments[selectedIdx];
  const updateSegmentText = c.updateSegmentText;

  const onArrowStep = useCallback((delta: -1 | 1) => layer.stepListKeyboard(delta), [layer]);
  const playerReady = waveform.playback.isReady;

  // The newest values for the shortcut dispatcher and the advance queue.
  const live = useRef({ c, layer, filter });
  live.current = { c, layer, filter };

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
  useEffect(() => () => advanceQueue.clear(), [advanceQueue, w.fileId]);

  // One context for every way a command comes in; it reads the newest values.
  const commands = useMemo(() => {
    const L = () => live.current;
    const ctx: EditorCommandContext = {
      hasMedia: () => !!L().c.audioSrc,
      busy: () => L().c.busy,
      hasOpenFile: () => !!L().c.currentFileId,
      togglePlay: () => void L().layer.togglePlay(),
      toggleSegmentLoop: () => L().layer.handleToggleSelectedWaveformLoop(),
      stepListKeyboard: (d) => L().layer.stepListKeyboard(d),
      finalizeListKeyboardBurst: () => L().layer.finalizeListKeyboardBurst(),
      selectWaveformNeighbour: (d, extend) => {
        const from = selectionStore.getState().selectedIdx;
        const target = from + d;
        if (target < 0 || target >= L().c.segments.length || !getTranscriptEditorView()) return;
        L().layer.selectSegmentAt(target, 'waveformKeyboard', extend ? { shiftKey: true } : {});
      },
      seekByDelta: (d) => void L().layer.wf.seekByDelta(d),
      zoomStep: (dir) => L().layer.timeline.zoomStepRef.current(dir),
      clearWaveformSelection: () => {
        if (selectionStore.getState().isMultiSegmentSelection) L().c.clearMultiSelection();
        else (document.activeElement as HTMLElement | null)?.blur();
      },
      waveformShell: () => L().layer.timeline.shellRef.current,
      tierScroll: () => L().layer.timeline.tierScrollRef.current,
      segmentCount: () => L().c.segments.length,
      selection: () => {
        const s = selectionStore.getState();
        return { primary: s.selectedIdx, count: s.selectionCount, lo: s.selectionLo, hi: s.selectionHi, contiguous: s.isContiguousSelection, indices: s.selectedIndicesArray };
      },
      editorPanelOpen: () => {
        const open = editorDialogsStore.getState().open;
        return open === 'findReplace' || open === 'correctionRules';
      },
      openSettings: () => L().c.openSettings(),
      toggleActivityInbox: () => window.dispatchEvent(new Event(ACTIVITY_INBOX_TOGGLE_EVENT)),
      mergeRange: (lo, hi) => void L().c.mergeSegmentRange(lo, hi),
      mergeNext: (idx) => void L().c.mergeWithNext(idx),
      mergePrev: (idx) => void L().c.mergeWithPrev(idx),
      splitAtPlayhead: (timeSec) => void L().c.splitAtPlayhead(timeSec),
      splitAtSelection: () => void L().c.splitAtSelection(),
      // The new row takes the caret, so typing goes straight into it.
      insertAfterSelection: () => {
        const cc = L().c;
        const file = cc.current?.files.find((f) => f.id === cc.currentFileId) ?? null;
        if (cc.insertSegmentAfter(cc.selectedIdxRef.current, file?.duration_sec ?? 0)) getTranscriptEditorView()?.focus();
      },
      focusText: (idx) => L().layer.focusSegmentTextarea(idx),
      requestDeleteRange: (lo, hi) => L().c.requestDeleteSelection(lo, hi),
      requestDeleteIndices: (indices) => L().c.requestDeleteSelectedIndices(indices),
      requestDeleteAt: (idx) => L().c.deleteSegmentAt(idx),
      toggleFreeze: (idx) => void (idx === undefined ? L().c.segmentMarks.toggleSegmentFrozen() : L().c.segmentMarks.toggleSegmentFrozen(idx)),
      markFirstProof: (idx) => void L().c.markSegmentFirstProof(idx),
      markFinalized: (idx) => void L().c.markSegmentFinalized(idx),
      undo: () => void L().c.undo(),
      redo: () => void L().c.redo(),
      save: () => void L().c.saveSegments(),
      queueAdvance: (step) => void advanceQueue.enqueue(step),
      find: (search) => {
        if (search !== undefined) openFindReplace(search);
        else if (findReplaceBlockOf(L().c) === null) triggerFindReplaceShortcut();
      },
      closeFile: () => void L().c.closeFile(),
      openAnnotation: (idx) => L().c.segmentMarks.openSegmentAnnotationDialog(idx),
      addCorrectionMemory: (given) => {
        const view = getTranscriptEditorView();
        const text = given ?? (view && view.hasFocus ? readTranscriptTextareaSelection() : '');
        if (text.trim()) openManualCorrectionMemory(text);
      },
      stepLowConfidence: (direction) => {
        const { c: cc, layer: l } = L();
        const target = findLowConfidenceNeighbour(cc.segments, selectionStore.getState().selectedIdx, direction);
        if (target === null) l.showEditorHint(LOW_CONFIDENCE_NONE_TEXT);
        else l.selectSegmentAt(target, 'waveformKeyboard');
      },
      copyText: () => withLiveView((view) => copyTranscriptSelection(view)),
      cutText: () => withLiveView((view) => cutTranscriptSelection(view)),
      pasteText: () => withLiveView((view) => pasteTranscriptClipboard(view)),
      openCorrectionRules: () => openEditorDialog('correctionRules'),
      openStageB: () => openEditorDialog('stageB'),
      openInlineCorrection: () => {
        const view = getTranscriptEditorView();
        const hit = view ? inlineCorrectionAt(view.state, L().c.editorSpansForText, view.state.selection.main.head) : null;
        const target = view && hit ? inlineCorrectionTarget(view, hit) : null;
        if (!target || !L().c.openEditorCorrectPopover(target)) L().layer.showEditorHint(INLINE_CORRECTION_NONE_TEXT);
      },
    };
    return bindEditorCommands(ctx);
  }, [advanceQueue]);
  useEditorShortcutDispatcher(commands.context, true);
  const runFromKeymap = useCallback((id: EditorCommandId, args?: EditorCommandArgs) => void commands.run(id, args ?? {}, 'keymap'), [commands]);
  const history = useMemo<EditorFooterHistoryActionsProps>(
    () => ({
      projectId: w.projectId,
      fileId: w.fileId,
      busy: w.busy,
      commands,
      restoreEditorFromEditLog: c.restoreEditorFromEditLog,
    }),
    [w.projectId, w.fileId, w.busy, commands, c.restoreEditorFromEditLog],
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
    commands,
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
  const rotatingHint = useEditorFooterShortcutHintRotation(!!w.fileId && !waveformStatus && !layer.editorHint);

  return (
    <section className="editor-surface editor-screen" data-open-file-id={w.fileId ?? ''}>
      <EditorToolbar controller={c} commands={commands} llmStatusChip={llmStatusChip} />
      {hasAudio ? <EditorWaveformPane controller={waveform} busy={w.busy} tx={paneSegments} /> : null}
      {!hasAudio && w.hasFile ? (
        <div className="editor-waveform-fallback">
          <span>当前文件不包含音频轨道，因此无法显示波形。</span>
          {w.fallbackFileId ? (
            <button type="button" className="link-button" disabled={w.busy} onClick={() => void c.openFile(w.fallbackFileId!)}>
              切换到可显示波形的文件
            </button>
          ) : (
            <span>当前项目暂无可显示波形的文件。</span>
          )}
        </div>
      ) : null}
      <EditorWorkbenchToolbar
        hasAudio={hasAudio}
        busy={w.busy}
        autoTranscribe={<AutoTranscribeButton controller={c} />}
        filterMenu={<EditorSegmentListFilterMenu api={filter} totalCount={segments.length} busy={w.busy} />}
        segmentCount={segments.length}
        commands={commands}
        listen={
          <>
            <WaveformGlobalPlayButton disabled={w.busy || !playerReady} isPlaying={waveform.playback.isPlaying} onToggle={() => void layer.toggleGlobalPlay()} />
            <WaveformPlaybackTime isReady={playerReady} durationSec={waveform.layoutDurationSec} />
            <WaveformGlobalPlaybackSpeed
              disabled={w.busy || !playerReady}
              playbackRate={globalRate}
              onPlaybackRateChange={writeStoredWaveformGlobalPlaybackRate}
              tierScrollRef={waveform.tierScrollRef}
            />
          </>
        }
        view={() => (
          <>
            <WaveformPlaybackScrollFollowModeControl
              disabled={w.busy}
              mode={waveform.routePrefs.playbackScrollFollowMode}
              onModeChange={waveform.routePrefs.setPlaybackScrollFollowMode}
            />
            <span className="editor-workbench__sep" aria-hidden />
            <WaveformZoomBar
              disabled={w.busy}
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
      {w.error ? (
        <p className="editor-error" role="alert">
          {w.error}
        </p>
      ) : null}
      <EditorSegmentList
        controller={c}
        fileId={w.fileId}
        selectedIdx={selectedIdx}
        selectedIdxRef={c.selectedIdxRef}
        busy={w.busy}
        fontPx={fontPx}
        rowHeightDragFromDom={rowHeightDragFromDom}
        runCommand={runFromKeymap}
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
      <EditorStatusFooter controller={c} history={history} waveformStatus={waveformStatus} hint={layer.editorHint || rotatingHint} />
      <FindReplaceHost controller={c} />
      <EditorDeliveryHost controller={c} />
      {contextMenu.menu ? (
        <SegmentContextMenu x={contextMenu.menu.x} y={contextMenu.menu.y} items={contextMenu.menu.items} onSelect={contextMenu.choose} onClose={contextMenu.close} />
      ) : null}
      <InlineCorrectionPopoverHost controller={c} />
      <AnnotationDialogHost controller={c} />
      <DeleteConfirmHost controller={c} />
      <SaveConflictHost controller={c} />
    </section>
  );
}
