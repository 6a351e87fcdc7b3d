// The editing features of the open file, assembled: the publish boundary,
// the dirty state, undo, the structure operations, saving, autosave and the
// delete confirmation. They plug into the workspace through its editor hooks.
import { hasPendingOnDocChangedProjection, isTranscriptEditorComposing, onTranscriptTyping } from '../components/editor/core/onDocChanged';
import { revealSegmentInScrollDOM } from '../components/editor/core/revealSegment';
import { effectiveTranscriptPrimaryIdx } from '../components/editor/core/transcriptProjection';
import {
  dispatchTranscriptApplySegments,
  dispatchTranscriptEditorSelection,
  dispatchTranscriptMergeSegmentsInPlace,
  getTranscriptEditorView,
} from '../components/editor/core/transcriptEditorViewHandle';
import { segmentHasTextContent } from '../services/editor/segmentConfirmEligible';
import { waitForSaveIdle } from '../services/editor/segmentPersist';
import {
  armFileViewRestore,
  captureFileViewStateNow,
  clearFileViewRestore,
  registerFileViewStateWriter,
  type FileViewStateCaptureValue,
} from '../services/editor/fileViewStateBridge';
import { readFileViewState, writeFileViewState } from '../services/editor/fileViewState';
import {
  getStructurePlayheadSec,
  hasStructurePlaybackBridge,
  remapStructurePlayback,
  remapStructurePlaybackAfterDelete,
} from '../services/playback/segmentPlaybackStructureRemap';
import { createAutoSaveSegments, type AutoSaveSegments } from './autoSaveSegments';
import { createLeaveGuard, type LeaveGuard } from './leaveGuard';
import { createProjectSaveController, type ProjectSaveController } from './projectSaveController';
import type { ProjectLifecycle } from './projectLifecycle';
import { createSegmentDirtyState, type SegmentDirtyState } from './segmentDirtyState';
import type { SegmentMutationApi } from '../contracts/editing';
import { pendingSegmentDeleteIndices, type PendingSegmentDelete } from '../services/editor/pendingSegmentDelete';
import { createSegmentMutations } from './segmentMutations';
import { createSegmentPublishApi, type SegmentPublishApi } from './segmentPublish';
import { createSegmentSaveWatch, createSegmentWriteLedger, type SegmentSaveWatch } from './segmentSaveWatch';
import { createSegmentUndoRedo, type SegmentUndoRedo } from './segmentUndoRedo';
import type { WorkspaceContext, WorkspaceEditorHooks } from './workspaceCore';
import type { StoreApi } from 'zustand/vanilla';
import type { CloseGateState } from './closeGate';
import { clampSegmentIndex } from '../services/selection/segmentSelection';
import { selectionStore } from '../stores/selectionStore';

export const UNDO_SHORTCUT_HINT = 'Ctrl+Z';

export interface SegmentEditing {
  publish: SegmentPublishApi;
  dirty: SegmentDirtyState;
  undo: SegmentUndoRedo;
  mutations: SegmentMutationApi;
  save: ProjectSaveController;
  autoSave: AutoSaveSegments;
  /** Other pages' saves of the open file (served mode). */
  saveWatch: SegmentSaveWatch;
  /** Leaving the served page with unsaved edits. */
  leaveGuard: LeaveGuard;
  pendingAiRevisedUids: Set<string>;
  /** The editor has already applied the click; the host follows its primary. */
  selectSegmentFromList(idx: number, opts?: { shiftKey?: boolean; toggle?: boolean }): void;
  requestDeleteSegmentAt(idx: number): void;
  requestDeleteSelection(lo: number, hi: number): void;
  requestDeleteSelectedIndices(indices: readonly number[]): void;
  confirmDeleteSegment(): void;
  cancelDeleteSegment(): void;
  /** Replaces the playhead reader once playback exists. */
  setPlayheadReader(read: (() => number | null) | null): void;
  hooks: Partial<WorkspaceEditorHooks>;
  mount(): () => void;
}

export function createSegmentEditing(ctx: WorkspaceContext, lifecycle: ProjectLifecycle, closeGate: StoreApi<CloseGateState>): SegmentEditing {
  const publish = createSegmentPublishApi(ctx);
  const dirty = createSegmentDirtyState(
    () => ctx.get().currentFileId,
    () => ctx.get().segments,
  );
  const undo = createSegmentUndoRedo(() => ctx.get().segments);
  const pendingAiRevisedUids = new Set<string>();
  const stagePins = new Map<string, string>();
  let readPlayhead: (() => number | null) | null = null;
  const mutations = createSegmentMutations({
    ctx,
    publish,
    undo,
    setSelectedIdx: (idx) => lifecycle.setSelectedIdx(idx),
    pendingAiRevisedUids,
    stagePins,
    // The waveform's playhead through the structure bridge while the editor's media layer is mounted.
    readPlayheadSec: () => readPlayhead?.() ?? (hasStructurePlaybackBridge() ? getStructurePlayheadSec() : null),
    remapPlayback: (kind, segments) => {
      const t = getStructurePlayheadSec();
      if (kind === 'structure') remapStructurePlayback(t, segments);
      else remapStructurePlaybackAfterDelete(t, segments);
    },
  });
  const ledger = createSegmentWriteLedger();
  const save = createProjectSaveController({
    ctx,
    publish,
    dirty,
    ledger,
    mutations: () => mutations,
    pendingAiRevisedUids,
    stagePins,
    setSelectedIdx: (idx) => lifecycle.setSelectedIdx(idx),
    resetUndo: () => undo.reset(),
  });
  const autoSave = createAutoSaveSegments({
    ctx,
    save,
    closeGate,
    hasUnsavedSegmentChanges: () => dirty.hasUnsavedSegmentChanges(),
    isComposing: isTranscriptEditorComposing,
    onTyping: onTranscriptTyping,
  });

  const runDelete = (p: PendingSegmentDelete) => {
    if (p.kind === 'single') mutations.deleteSegmentAt(p.index);
    else if (p.kind === 'range') mutations.deleteSegmentRange(p.lo, p.hi);
    else mutations.deleteSegmentIndices(p.indices);
  };

  const requestDelete = (raw: PendingSegmentDelete) => {
    if (ctx.get().busy) return;
    publish.commitTextDraftsForStructureMutation();
    const list = publish.getCurrentSegmentsSnapshot();
    const n = list.length;
    let p: PendingSegmentDelete | null = raw;
    if (p.kind === 'single' && (p.index < 0 || p.index >= n)) p = null;
    else if (p.kind === 'range') {
      if (p.lo < 0 || p.hi > n - 1 || p.lo > p.hi) p = null;
      else if (p.lo === p.hi) p = { kind: 'single', index: p.lo };
    } else if (p.kind === 'indices') {
      const valid = [...new Set(p.indices)].filter((i) => Number.isInteger(i) && i >= 0 && i < n).sort((a, b) => a - b);
      p = valid.length === 0 ? null : valid.length === 1 ? { kind: 'single', index: valid[0]! } : { kind: 'indices', indices: valid };
    }
    if (!p) return;
    if (pendingSegmentDeleteIndices(p).some((i) => segmentHasTextContent(list, i))) {
      ctx.set({ pendingSegmentDelete: p });
      return;
    }
    runDelete(p);
  };

  const saveWatch = createSegmentSaveWatch({
    ctx,
    ledger,
    save,
    publish,
    hasUnsavedEdits: () => hasPendingOnDocChangedProjection() || dirty.hasUnsavedSegmentChanges(),
    flushTyping: () => {
      mutations.flushTranscriptTextProjection();
    },
    isComposing: isTranscriptEditorComposing,
    applyReloaded: (list, selectedIdx) => {
      // Given to the editor itself: a focused editor keeps its text against a plain publish.
      dispatchTranscriptApplySegments(list, selectedIdx);
      publish.publishStructure(list);
      lifecycle.setSelectedIdx(selectedIdx);
      ctx.editor().markSavedBaseline(list);
    },
    applyMerged: (list, stored) => {
      // Where the user is typing they go on typing: the caret stays.
      const sel = dispatchTranscriptMergeSegmentsInPlace(list);
      publish.publishStructure(list);
      if (sel !== null) lifecycle.setSelectedIdx(sel);
      // Undo would take the other page's changes back unseen: its history starts here.
      ctx.editor().markSavedBaseline(stored);
    },
    onStoredRead: (fileId, stored) => leaveGuard.settleLeftEdits(fileId, stored),
  });

  const hasUnsavedEdits = () => hasPendingOnDocChangedProjection() || dirty.hasUnsavedSegmentChanges();
  const leaveGuard = createLeaveGuard({
    ctx,
    save,
    publish,
    dirty,
    undo,
    closeGate,
    stagePins,
    hasUnsavedEdits,
    flushTyping: () => {
      mutations.flushTranscriptTextProjection();
    },
    apply: (list, base) => {
      const sel = clampSegmentIndex(selectionStore.getState().selectedIdx, list.length);
      // Given to the editor itself: a focused editor keeps its text against a plain publish.
      dispatchTranscriptApplySegments(list, sel);
      publish.publishStructure(list);
      lifecycle.setSelectedIdx(sel);
      if (base) dirty.setSavedSnapshot(base);
    },
    mergeStored: (stored) => saveWatch.mergeStored(stored),
  });

  const hooks: Partial<WorkspaceEditorHooks> = {
    hasUnsavedEdits,
    restoreLeftEdits: (fileId) => leaveGuard.restoreLeftEdits(fileId),
    // The close gate's save: an autosave that is running is waited for, not taken for a failure.
    saveSegments: async () => {
      await waitForSaveIdle(save.saveInFlightRef);
      return save.saveSegments();
    },
    markSavedBaseline: (segments) => {
      dirty.setSavedSnapshot(segments);
      undo.reset();
      pendingAiRevisedUids.clear();
      stagePins.clear();
      autoSave.scheduleAutoSave();
    },
    clearSavedBaseline: () => dirty.clearSavedSnapshot(),
    resumeAutoSave: () => autoSave.scheduleAutoSave(),
    clearUndoHistory: () => undo.reset(),
    takeViewStateSnapshot: () => captureFileViewStateNow(),
    readFileViewState: (fileId) => readFileViewState(fileId),
    armViewRestore: (fileId, state) => {
      if (!fileId || !state) {
        clearFileViewRestore();
        return;
      }
      const playhead = state.playheadSec;
      const zoom = state.layoutPxPerSec;
      armFileViewRestore(fileId, {
        playheadSec: typeof playhead === 'number' && Number.isFinite(playhead) && playhead > 0 ? playhead : 0,
        selectedSegmentUid: state.selectedSegmentUid || null,
        layoutPxPerSec: typeof zoom === 'number' && Number.isFinite(zoom) && zoom > 0 ? zoom : null,
      });
    },
    storeFileViewState: (fileId, snapshot) => {
      if (snapshot && typeof snapshot === 'object') writeFileViewState(fileId, snapshot as FileViewStateCaptureValue);
    },
    dispatchPrimarySelection: (idx) => {
      if (!dispatchTranscriptEditorSelection(idx, { scrollIntoView: false })) return;
      const view = getTranscriptEditorView();
      if (view) revealSegmentInScrollDOM(view, idx, { y: 'nearest' });
    },
  };

  return {
    publish,
    dirty,
    undo,
    mutations,
    save,
    autoSave,
    saveWatch,
    leaveGuard,
    pendingAiRevisedUids,
    selectSegmentFromList(idx) {
      const primary = effectiveTranscriptPrimaryIdx(idx);
      lifecycle.setSelectedIdx(primary);
    },
    requestDeleteSegmentAt: (idx) => requestDelete({ kind: 'single', index: idx }),
    requestDeleteSelection: (lo, hi) => requestDelete({ kind: 'range', lo, hi }),
    requestDeleteSelectedIndices: (indices) => requestDelete({ kind: 'indices', indices: [...indices] }),
    confirmDeleteSegment() {
      const p = ctx.get().pendingSegmentDelete;
      ctx.set({ pendingSegmentDelete: null });
      if (p) runDelete(p);
    },
    cancelDeleteSegment: () => ctx.set({ pendingSegmentDelete: null }),
    setPlayheadReader(read) {
      readPlayhead = read;
    },
    hooks,
    mount: () => {
      const stopAutoSave = autoSave.mount();
      const stopWatch = saveWatch.mount();
      const stopLeave = leaveGuard.mount();
      const stopWriter = registerFileViewStateWriter((fileId, state) => ctx.editor().storeFileViewState(fileId, state));
      return () => {
        stopWriter();
        stopLeave();
        stopWatch();
        stopAutoSave();
      };
    },
  };
}
