// The workspace's selection model: the editor's projection read back into
// the selection store (never into the workspace store, whose changes
// rebuild the controller record), and the selection writes, which go to the
// editor through its view handle.
import { useMemo } from 'react';
import { useStore } from 'zustand';
import { getTranscriptProjectionSnapshot, subscribeTranscriptProjection } from '../components/editor/core/transcriptProjection';
import {
  dispatchTranscriptEditorSelection,
  dispatchTranscriptEditorSelectionIndices,
  dispatchTranscriptEditorSelectionRange,
  getTranscriptEditorView,
} from '../components/editor/core/transcriptEditorViewHandle';
import { revealSegmentInScrollDOM } from '../components/editor/core/revealSegment';
import { resolveTranscriptSelectionReadModel } from '../services/selection/selectionReadModel';
import type { SelectionState } from '../services/selection/selectionReadModel';
import { publishSelection, selectionStore } from '../stores/selectionStore';

export interface TranscriptSelectionModel {
  selectedIdxRef: { current: number };
  /** Recomputes the read model from the projection and the host's index. */
  refresh(): void;
  /** The host's own index (opening a file, a structure change): written and dispatched to the editor. */
  setHostSelectedIdx(idx: number, o?: { dispatch?: boolean }): void;
  selectSegmentAt(idx: number, o?: { shiftKey?: boolean; toggle?: boolean }): void;
  selectSegmentRange(lo: number, hi: number): void;
  selectSegmentIndices(indices: readonly number[], primaryIdx: number): void;
  collapseTo(idx: number, o?: { scrollIntoView?: boolean }): void;
  clearMultiSelection(): void;
  mount(): () => void;
}

export function createTranscriptSelectionModel(o: { getSegmentCount(): number; isDisabled(): boolean; selectedIdxRef?: { current: number } }): TranscriptSelectionModel {
  const selectedIdxRef = o.selectedIdxRef ?? { current: 0 };
  const count = () => o.getSegmentCount();
  const refresh = () => publishSelection(resolveTranscriptSelectionReadModel(getTranscriptProjectionSnapshot(), count(), selectedIdxRef.current));
  const inRange = (idx: number) => Number.isInteger(idx) && idx >= 0 && idx < count();

  const collapseTo = (idx: number, co: { scrollIntoView?: boolean } = {}) => {
    const n = count();
    if (n === 0) return;
    const target = Math.min(Math.max(0, Math.trunc(idx)), n - 1);
    selectedIdxRef.current = target;
    dispatchTranscriptEditorSelectionIndices([target], target, { scrollIntoView: false });
    if (co.scrollIntoView) {
      const view = getTranscriptEditorView();
      if (view) revealSegmentInScrollDOM(view, target, { y: 'nearest' });
    }
    refresh();
  };

  return {
    selectedIdxRef,
    refresh,
    setHostSelectedIdx(idx, so = {}) {
      selectedIdxRef.current = idx;
      // A structure change or an opening collapses the selection to the index.
      if (so.dispatch !== false && inRange(idx)) dispatchTranscriptEditorSelectionIndices([idx], idx, { scrollIntoView: false });
      refresh();
    },
    selectSegmentAt(idx, so = {}) {
      if (o.isDisabled() || !inRange(idx)) return;
      selectedIdxRef.current = idx;
      dispatchTranscriptEditorSelection(idx, { shiftKey: so.shiftKey, toggle: so.toggle, scrollIntoView: false });
      refresh();
    },
    selectSegmentRange(lo, hi) {
      if (o.isDisabled()) return;
      dispatchTranscriptEditorSelectionRange(lo, hi, { scrollIntoView: false });
      refresh();
    },
    selectSegmentIndices(indices, primaryIdx) {
      if (o.isDisabled()) return;
      if (inRange(primaryIdx)) selectedIdxRef.current = primaryIdx;
      dispatchTranscriptEditorSelectionIndices(indices, primaryIdx, { scrollIntoView: false });
      refresh();
    },
    collapseTo,
    clearMultiSelection() {
      const s = selectionStore.getState();
      if (s.selectionCount > 1) collapseTo(s.selectedIdx);
    },
    mount() {
      refresh();
      return subscribeTranscriptProjection(refresh);
    },
  };
}

/** The selection read model for a view: the store's fields and the model's writes. */
export function useTranscriptSelectionFromProjection(
  model: TranscriptSelectionModel,
): SelectionState & Omit<TranscriptSelectionModel, 'refresh' | 'mount' | 'setHostSelectedIdx'> & { isIndexInSelection(idx: number): boolean } {
  const state = useStore(selectionStore);
  // The host's reference follows the rendered selection.
  model.selectedIdxRef.current = state.selectedIdx;
  return useMemo(
    () => ({
      ...state,
      isIndexInSelection: (idx: number) => state.selectedIndices.has(idx),
      selectedIdxRef: model.selectedIdxRef,
      selectSegmentAt: model.selectSegmentAt,
      selectSegmentRange: model.selectSegmentRange,
      selectSegmentIndices: model.selectSegmentIndices,
      collapseTo: model.collapseTo,
      clearMultiSelection: model.clearMultiSelection,
    }),
    [state, model],
  );
}
