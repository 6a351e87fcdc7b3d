// The editor screen while a file is open: the way back and "保存", the
// waveform pane (for files with a recording), the workbench with the
// listening, editing and viewing groups, the segment list and the status
// footer. The transcription layer ties them together.
import { IconArrowLeft } from '@tabler/icons-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { SegmentDto } from '../../ipc/types/project';
import type { ProjectControllerApi } from '../../pages/useProjectController';
import { autoSaveFooterLabel, type AutoSaveFooterStatus } from '../../services/editor/segmentPersist';
import { countTranscriptBodyCharacters } from '../../services/text/transcriptCharCount';
import { useStore } from 'zustand';
import { bindTranscriptRowHeightPointerDrag } from './core/transcriptRowHeightDrag';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { DeleteSegmentConfirmDialog } from './DeleteSegmentConfirmDialog';
import { EditorFooterHistoryActions, type EditorFooterHistoryActionsProps } from './EditorFooterHistoryActions';
import { FindReplaceDialog } from './findReplace/FindReplaceDialog';
import { useFindReplaceController } from './findReplace/useFindReplaceController';
import { useFindReplaceKeys } from './findReplace/useFindReplaceKeys';
import { EditorSegmentList } from './EditorSegmentList';
import { EditorSegmentListFilterMenu } from './EditorSegmentListFilterMenu';
import { useSegmentListFilter } from './useSegmentListFilter';
import { useEditorPlaybackKeys } from './useEditorPlaybackKeys';
import { useStableTranscriptionLayerInput, useTranscriptionLayer } from './useTranscriptionLayer';
import { EditorWaveformPane } from '../waveform/EditorWaveformPane';
import { WaveformZoomBar } from '../waveform/WaveformZoomBar';
import {
  WaveformGlobalPlayButton,
  WaveformGlobalPlaybackSpeed,
  WaveformPlaybackScrollFollowModeControl,
  WaveformPlaybackTime,
} from '../playback/WaveformPlaybackToolbar';
import { isSegmentListFilterHidingPrimary } from '../../services/editor/segmentListFilterNav';
import { resolveLegacyWaveformFallbackFile } from '../../services/waveform/legacyWaveformFallback';
import { migrateLegacySegmentPlaybackRateToGlobal, waveformPrefsStore, writeStoredWaveformGlobalPlaybackRate } from '../../stores/waveformPrefs';
import { playheadStore } from '../../stores/playheadStore';
import { selectionStore } from '../../stores/selectionStore';
import { AutoTranscribeButton } from '../transcribe/AutoTranscribeButton';
import { EditorTranscribeToolbarItems } from '../transcribe/EditorTranscribeToolbarItems';
import { EditorDeliveryHost } from '../delivery/EditorDeliveryHost';
import { ProvisionalDeliveryEntries } from '../delivery/ProvisionalDeliveryEntries';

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
  return (
    <footer className="editor-footer">
      <div className="editor-footer__start">
        <EditorFooterHistoryActions {...p.history} />
        <span className="editor-footer__autosave" data-autosave-status={p.status}>
          {autoSaveFooterLabel(p.status)}
        </span>
        {p.waveformStatus ? <span className="editor-footer__waveform-status">{p.waveformStatus}</span> : null}
      </div>
      <div className="editor-footer__centre" aria-live="polite">
        {p.hint}
      </div>
      <div className="editor-footer__end">
        {stats.segmentCount} 条语段 · {numberFormat.format(stats.charCount)} 字
      </div>
    </footer>
  );
});


// The legacy per-segment rate becomes the global one once per session.
let legacyRateMigrated = false;

export function EditorScreen({ controller: c }: { controller: ProjectControllerApi }) {
  const file = c.current?.files.find((f) => f.id === c.currentFileId) ?? null;
  const projectName = c.current?.name?.trim() || '未命名项目';
  const fileName = file?.name?.trim() || '未命名文件';
  const filter = useSegmentListFilter(c.currentFileId, c.segments);
  const selectedIdx = useStore(selectionStore, (s) => s.selectedIdx);
  const hasSegments = c.segments.length > 0;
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
  useFindReplaceKeys(findReplace.canFindReplace);
  const onArrowStep = useCallback((delta: -1 | 1) => layer.stepListKeyboard(delta), [layer]);
  const playerReady = waveform.playback.isReady;

  useEditorPlaybackKeys(
    {
      hasMedia: () => !!c.audioSrc,
      busy: () => c.busy,
      hasOpenFile: () => !!c.currentFileId,
      togglePlay: () => void layer.togglePlay(),
      toggleSegmentLoop: () => layer.handleToggleSelectedWaveformLoop(),
      stepListKeyboard: (d) => layer.stepListKeyboard(d),
      finalizeListKeyboardBurst: () => layer.finalizeListKeyboardBurst(),
      selectWaveformNeighbour: (d, extend) => {
        const view = getTranscriptEditorView();
        const from = selectionStore.getState().selectedIdx;
        const target = from + d;
        if (target < 0 || target >= c.segments.length || !view) return;
        layer.selectSegmentAt(target, 'waveformKeyboard', extend ? { shiftKey: true } : {});
      },
      seekByDelta: (d) => void layer.wf.seekByDelta(d),
      zoomStep: (dir) => waveform.zoomStepRef.current(dir),
      clearWaveformSelection: () => {
        if (selectionStore.getState().isMultiSegmentSelection) c.clearMultiSelection();
        else (document.activeElement as HTMLElement | null)?.blur();
      },
      waveformShell: () => waveform.shellRef.current,
      tierScroll: () => waveform.tierScrollRef.current,
    },
    true,
  );

  return (
    <section className="editor-surface editor-screen" data-open-file-id={c.currentFileId ?? ''}>
      <header className="editor-surface__topbar editor-toolbar">
        <nav className="editor-nav" aria-label="文件导航">
          <button
            type="button"
            className="icon-button"
            aria-label="返回项目文件列表"
            title="返回项目文件列表"
            disabled={c.busy}
            onClick={() => void c.closeFile()}
          >
            <IconArrowLeft size={18} aria-hidden />
          </button>
          <button type="button" className="link-button editor-nav__project" title={`返回项目：${projectName}`} disabled={c.busy} onClick={() => void c.closeFile()}>
            {projectName}
          </button>
          <span className="editor-nav__sep">/</span>
          {c.hasUnsavedFileEdits ? <span className="editor-nav__dirty" title="有未保存修改" aria-label="有未保存修改" /> : null}
          <h1 className="editor-surface__title">{fileName}</h1>
        </nav>
        <div className="editor-toolbar__actions">
          <EditorTranscribeToolbarItems controller={c} />
          <button type="button" className="btn btn--small btn--primary" disabled={c.busy} onClick={() => void c.saveSegments()}>
            保存
          </button>
        </div>
      </header>
      {hasAudio ? <EditorWaveformPane controller={waveform} busy={c.busy} tx={layer.paneSegments} /> : null}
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
      <div className={`editor-workbench${hasAudio ? ' editor-workbench--media' : ''}`} role="toolbar" aria-label="语段编辑">
        {hasAudio ? (
          <div className="editor-workbench__group editor-workbench__listen">
            <WaveformGlobalPlayButton disabled={c.busy || !playerReady} isPlaying={waveform.playback.isPlaying} onToggle={() => void layer.toggleGlobalPlay()} />
            <WaveformPlaybackTime isReady={playerReady} durationSec={waveform.layoutDurationSec} />
            <WaveformGlobalPlaybackSpeed
              disabled={c.busy || !playerReady}
              playbackRate={globalRate}
              onPlaybackRateChange={writeStoredWaveformGlobalPlaybackRate}
              tierScrollRef={waveform.tierScrollRef}
            />
          </div>
        ) : null}
        <div className="editor-workbench__group editor-workbench__edit">
          <AutoTranscribeButton controller={c} />
          <button type="button" className="btn btn--small" disabled={c.busy || !hasSegments} onClick={split}>
            拆分
          </button>
          <button type="button" className="btn btn--small" disabled={c.busy || c.segments.length < 2} onClick={merge}>
            合并
          </button>
          <button type="button" className="btn btn--small" disabled={c.busy || !hasSegments} onClick={insert}>
            插入
          </button>
          <button type="button" className="btn btn--small" disabled={c.busy || !hasSegments} onClick={remove}>
            删除
          </button>
          <EditorSegmentListFilterMenu api={filter} totalCount={c.segments.length} busy={c.busy} />
          <ProvisionalDeliveryEntries busy={c.busy} />
        </div>
        {hasAudio ? (
          <div className="editor-workbench__group editor-workbench__view">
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
          </div>
        ) : null}
      </div>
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
      />
      <EditorStatusFooter history={history} status={c.autoSaveFooterStatus} segments={c.segments} waveformStatus={hasAudio ? waveform.footerStatusLabel : null} hint={layer.editorHint} />
      <FindReplaceDialog api={findReplace} />
      <EditorDeliveryHost controller={c} />
      <DeleteSegmentConfirmDialog count={c.segmentDeleteConfirmOpen ? c.pendingDeleteCount : 0} onConfirm={c.confirmDeleteSegment} onCancel={c.cancelDeleteSegment} />
    </section>
  );
}
