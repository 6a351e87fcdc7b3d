// The lower half of the editor screen: the transcript editor, or the empty
// and filtered-away states, and the banner when the filter hides the
// selected segment. It follows the segments' texts itself: the editor's
// subtree is what a typed character renders.
import { memo, useCallback } from 'react';
import { useStore } from 'zustand';
import type { SegmentDto } from '../../ipc/types/project';
import type { EditorCommandArgs, EditorCommandId } from '../../services/shortcuts/editorCommands';
import { transcriptFontFamilyCssStack } from '../../services/editor/editorTranscriptFontCatalogCore';
import { transcriptFontStore } from '../../services/editor/editorTranscriptFontRuntime';
import { isSegmentListFilterHidingPrimary } from '../../services/editor/segmentListFilterNav';
import { TranscriptEditorCore } from './core/TranscriptEditorCore';
import { peekFileViewRestoreForFile } from '../../services/editor/fileViewStateBridge';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { revealSegmentInScrollDOM } from './core/revealSegment';
import type { SegmentListFilterApi } from './useSegmentListFilter';
import type { TranscriptContextMenuRequest } from './core/transcriptEditorCoreMount';
import type { InlineCorrectionTarget } from './core/inlineCorrectionMarks';
import type { InlineCorrectionSpansForText } from '../../services/editor/inlineCorrection';
import { useControllerState, type SubscribableRecord } from '../../hooks/useControllerState';
import { useCommitCount } from '../../hooks/useCommitCount';

export interface EditorSegmentListProps {
  controller: SubscribableRecord & {
    readonly segments: readonly SegmentDto[];
    readonly editorSpansForText: InlineCorrectionSpansForText | null;
    openEditorCorrectPopover(target: InlineCorrectionTarget): boolean;
  };
  fileId: string | null;
  selectedIdx: number;
  selectedIdxRef: { current: number };
  busy: boolean;
  fontPx: number;
  filter: SegmentListFilterApi;
  updateSegmentText(idx: number, text: string): unknown;
  onSelectSegment(idx: number, opts: { shiftKey: boolean; toggle: boolean }): void;
  onToggleSegmentPlay?: (idx: number) => void;
  rowHeightDragFromDom?: (target: Element, event: PointerEvent) => void;
  runCommand?: (id: EditorCommandId, args?: EditorCommandArgs) => void;
  onArrowStep?: (delta: -1 | 1) => boolean;
  isSelectedSegmentPlaying?: boolean;
  segmentLoopPlayback?: boolean;
  onOpenContextMenu?: (req: TranscriptContextMenuRequest) => void;
  onOpenSegmentAnnotationDialog?: (idx: number) => void;
}

export const EditorSegmentList = memo(function EditorSegmentList(p: EditorSegmentListProps) {
  const { filter } = p;
  useCommitCount('editor');
  const segments = useControllerState(p.controller, (c) => c.segments);
  const spans = useControllerState(p.controller, (c) => c.editorSpansForText);
  const openCorrection = p.controller.openEditorCorrectPopover;
  // The chosen transcript font follows the settings at once.
  const font = useStore(transcriptFontStore);
  const hidingPrimary = isSegmentListFilterHidingPrimary({
    filterActive: filter.isActive,
    filteredIndices: filter.filteredIndices,
    primaryIdx: p.selectedIdx,
    segmentCount: segments.length,
    visibleIndexSet: filter.visibleIndexSet,
  });
  const clearAndLocate = useCallback(() => {
    filter.resetFilter();
    const idx = p.selectedIdxRef.current;
    setTimeout(() => {
      const view = getTranscriptEditorView();
      if (view) revealSegmentInScrollDOM(view, idx, { y: 'center' });
    }, 0);
  }, [filter, p.selectedIdxRef]);

  if (segments.length === 0) {
    return (
      <div className="segment-list segment-list--empty">
        <p className="segment-list__message">尚未有语段：请先点击「自动转录」。</p>
      </div>
    );
  }
  if (filter.isActive && filter.filteredIndices.length === 0) {
    return (
      <div className="segment-list segment-list--empty">
        <p className="segment-list__message">无匹配语段。</p>
      </div>
    );
  }
  return (
    <div className="segment-list">
      {hidingPrimary ? (
        <div className="segment-list__banner" role="status">
          <span>所选语段不在当前筛选结果中</span>
          <button type="button" className="link-button" onClick={clearAndLocate}>
            清除过滤并定位
          </button>
        </div>
      ) : null}
      <TranscriptEditorCore
        className="segment-list__editor"
        segments={segments}
        fileId={p.fileId}
        initialPrimaryIdxRef={p.selectedIdxRef}
        busy={p.busy}
        fontPx={p.fontPx}
        fontFamily={transcriptFontFamilyCssStack(font.family)}
        fontWeight={font.weight}
        fontItalic={font.italic}
        updateSegmentText={p.updateSegmentText}
        onSelectSegment={p.onSelectSegment}
        onToggleSegmentPlay={p.onToggleSegmentPlay}
        rowHeightDragFromDom={p.rowHeightDragFromDom}
        runCommand={p.runCommand}
        onArrowStep={p.onArrowStep}
        onOpenContextMenu={p.onOpenContextMenu}
        onOpenSegmentAnnotationDialog={p.onOpenSegmentAnnotationDialog}
        inlineCorrectionSpans={spans}
        onOpenInlineCorrection={openCorrection}
        isSelectedSegmentPlaying={p.isSelectedSegmentPlaying}
        segmentLoopPlayback={p.segmentLoopPlayback}
        filterActive={filter.isActive}
        filteredIndices={filter.filteredIndices}
        filterCriteria={filter.isActive ? filter.filter : null}
        pendingRestoreUid={() => {
          // Once the restore has selected its segment, the host's selection (perhaps the user's since) seeds a remount.
          const r = peekFileViewRestoreForFile(p.fileId);
          return r && !r.selectionApplied ? r.state.selectedSegmentUid : null;
        }}
      />
    </div>
  );
});
