// Builds the workspace's one flat controller record (its interface is in
// contracts/), handed to every screen as its `controller`. The record is
// built once per project panel and never replaced: its operations are the
// sub-controllers' own, its state fields are getters over their stores, and
// views follow the state they draw with `useControllerState` selectors.
import { useLayoutEffect, useState } from 'react';
import type { StoreApi } from 'zustand/vanilla';
import type { ProjectControllerApi } from '../contracts/projectController';
import type { FileSummary, SegmentDto } from '../ipc/types/project';
import { pendingSegmentDeleteIndices } from '../services/editor/pendingSegmentDelete';
import { stableAsrPresentation } from '../features/localAsr';
import { createProjectWorkspace, type ProjectWorkspace } from './projectWorkspace';
import { openSettingsPanel } from '../stores/workspaceNavStore';
import { revealSegmentOnceMounted } from './revealOpenedSegment';
import { selectionStore } from '../stores/selectionStore';
import { dispatchSttEvent, isOnlineTranscribeReady, segmentsHaveNonEmptyText, STT_ONLINE_RUNTIME_CHANGED_EVENT } from '../features/transcription';
import { isTranscribeBusy } from '../services/closeGateDecision';

const NO_FILES: FileSummary[] = [];

/** One answer per segment list, since every selector run asks. */
function perList<T>(compute: (list: readonly SegmentDto[]) => T): (list: readonly SegmentDto[]) => T {
  let last: { list: readonly SegmentDto[]; value: T } | null = null;
  return (list) => {
    if (last?.list !== list) last = { list, value: compute(list) };
    return last.value;
  };
}

/** The record of a workspace: built once; reading a state field reads its store now. */
export function buildProjectControllerApi(w: ProjectWorkspace): ProjectControllerApi {
  const { ctx, lifecycle: l, gate: g, projectOps: p, fileOps: f, imports: i, editing: e, asr, transcribe: t, batch: b } = w;
  const m = e.mutations;
  const ws = () => ctx.get();
  const gs = () => g.store.getState();
  const ps = () => p.store.getState();
  const fs = () => f.store.getState();
  const is = () => i.store.getState();
  const sel = () => selectionStore.getState();
  const run = () => t.store.getState();
  const queue = () => b.store.getState();
  const health = () => asr.health.getState();
  const cache = () => asr.cache.getState();
  const prep = () => asr.prepare.getState();
  const hasText = perList(segmentsHaveNonEmptyText);

  // Every store a getter reads: a change of any of them is a change of the record.
  const stores: StoreApi<unknown>[] = [
    ctx.store,
    g.store,
    p.store,
    f.store,
    i.store,
    e.dirty.store,
    selectionStore,
    t.store,
    b.store,
    asr.health,
    asr.cache,
    asr.prepare,
    asr.presentation,
    w.inline.store,
  ] as StoreApi<unknown>[];

  const record = {
    subscribe(listener: () => void) {
      const stops = stores.map((s) => s.subscribe(listener));
      return () => stops.forEach((stop) => stop());
    },
    selectedIdxRef: l.selectedIdxRef,
    setSelectedIdx: l.setSelectedIdx,
    setError: ctx.setError,
    setNewName: p.setNewName,
    applyDetail: l.applyDetail,
    refreshProjects: l.refreshProjects,
    openAppDataFolder: l.openAppDataFolder,
    openSettings: (section?: Parameters<ProjectControllerApi['openSettings']>[0]) => openSettingsPanel(w.nav, section),

    loadProject: g.loadProject,
    loadProjectAfterImport: g.loadProjectAfterImport,
    refreshProjectHub: g.refreshProjectHub,
    openFile: g.openFile,
    openLastEditorWorkspace: g.openLastEditorWorkspace,
    openWorkspaceFile: g.openWorkspaceFile,
    openWorkspaceFileAtSegment: async (projectId: string, fileId: string, segmentIdx: number) => {
      const isOpen = () => ws().currentFileId === fileId && ws().current?.id === projectId;
      let opened = isOpen();
      if (!opened) {
        l.armOpenSelection({ fileId, segmentIdx });
        try {
          opened = await g.openWorkspaceFile(projectId, fileId);
        } finally {
          l.armOpenSelection(null);
        }
      }
      const target = ws().segments[segmentIdx];
      if (!opened || !target) return opened;
      l.setSelectedIdx(segmentIdx);
      await revealSegmentOnceMounted(segmentIdx, target.uid ?? '', isOpen);
      return true;
    },
    closeFile: g.closeFile,
    closeProject: g.closeProject,
    stayAfterCloseAttempt: g.stayAfterCloseAttempt,
    discardUnsavedAndClose: g.discardUnsavedAndClose,
    saveAndClose: g.saveAndClose,
    cancelTranscribeNavBlock: g.cancelTranscribeNavBlock,
    confirmTranscribeNavBlock: g.confirmTranscribeNavBlock,

    setRenameProjectDraft: p.setRenameProjectDraft,
    beginRenameProject: p.beginRenameProject,
    cancelRenameProject: p.cancelRenameProject,
    commitRenameProject: p.commitRenameProject,
    openProjectMetadataDialog: p.openProjectMetadataDialog,
    closeProjectMetadataDialog: p.closeProjectMetadataDialog,
    saveProjectMetadata: p.saveProjectMetadata,
    requestDeleteProject: p.requestDeleteProject,
    cancelDeleteProject: p.cancelDeleteProject,
    confirmDeleteProject: p.confirmDeleteProject,
    createProject: p.createProject,

    setRenameProjectFileDraft: f.setRenameProjectFileDraft,
    beginRenameProjectFile: f.beginRenameProjectFile,
    cancelRenameProjectFile: f.cancelRenameProjectFile,
    commitRenameProjectFile: f.commitRenameProjectFile,
    requestDeleteProjectFile: f.requestDeleteProjectFile,
    cancelDeleteProjectFile: f.cancelDeleteProjectFile,
    confirmDeleteProjectFile: f.confirmDeleteProjectFile,
    requestMoveProjectFile: f.requestMoveProjectFile,
    moveProjectFileNow: f.moveProjectFileNow,
    cancelMoveProjectFile: f.cancelMoveProjectFile,
    confirmMoveProjectFile: f.confirmMoveProjectFile,
    requestCopyProjectFile: f.requestCopyProjectFile,
    cancelCopyProjectFile: f.cancelCopyProjectFile,
    confirmCopyProjectFile: f.confirmCopyProjectFile,
    revealProjectLocation: f.revealProjectLocation,
    revealFileLocation: f.revealFileLocation,

    cancelDuplicateImport: i.cancelDuplicateImport,
    openExistingDuplicateImport: i.openExistingDuplicateImport,
    confirmDuplicateImportCopy: i.confirmDuplicateImportCopy,
    cancelAttachImportTarget: i.cancelAttachImportTarget,
    confirmAttachImportTarget: i.confirmAttachImportTarget,
    importFileToProject: i.importFileToProject,
    pickAndImportFileToProject: i.pickAndImportFileToProject,
    pickAndImportAudioPathsToProject: i.pickAndImportAudioPathsToProject,

    contentBundles: w.bundles,
    delivery: w.delivery,
    openEditorCorrectPopover: w.inline.openEditorCorrectPopover,
    closeEditorCorrectPopover: w.inline.closeEditorCorrectPopover,
    applyEditorInlineCorrection: w.inline.applyEditorInlineCorrection,
    replaceAllEditorCorrection: w.inline.replaceAllEditorCorrection,
    ignoreEditorCorrection: w.inline.ignoreEditorCorrection,
    segmentMarks: w.marks,

    saveSegments: e.save.saveSegments,
    keepMySaveConflictVersion: e.saveWatch.keepMine,
    takeTheirSaveConflictVersion: e.saveWatch.takeTheirs,
    markSegmentFinalized: e.save.markSegmentFinalized,
    markSegmentFirstProof: e.save.markSegmentFirstProof,
    canConfirmSegmentEdit: e.save.canConfirmSegmentEdit,
    getSavedSnapshot: e.save.getSavedSnapshot,
    restoreEditorFromEditLog: e.save.restoreEditorFromEditLog,
    confirmSegmentEditAndAdvance: e.save.confirmSegmentEditAndAdvance,
    undo: m.undo,
    redo: m.redo,

    updateSegmentText: (idx: number, text: string) => void m.updateSegmentText(idx, text),
    updateSegmentTime: (idx: number, startSec: number, endSec: number) => m.updateSegmentBounds(idx, startSec, endSec, 'commit'),
    updateSegmentBounds: m.updateSegmentBounds,
    splitAtSelection: (idx?: number) => m.splitAtSelection(idx ?? l.selectedIdxRef.current),
    splitAtPlayhead: m.splitAtPlayhead,
    mergeWithNext: (idx?: number) => m.mergeWithNext(idx ?? l.selectedIdxRef.current),
    mergeWithPrev: (idx?: number) => m.mergeWithPrev(idx ?? l.selectedIdxRef.current),
    mergeWithNextAt: m.mergeWithNextAt,
    mergeWithPrevAt: m.mergeWithPrevAt,
    mergeSegmentRange: m.mergeSegmentRange,
    deleteSegmentAt: e.requestDeleteSegmentAt,
    insertSegmentAfter: m.insertSegmentAfter,
    insertSegmentFromTimeRange: m.insertSegmentFromTimeRange,
    flushSegmentTextDrafts: m.flushTranscriptTextProjection,
    getCurrentSegmentsSnapshot: e.publish.getCurrentSegmentsSnapshot,
    publishTextBulk: (next: SegmentDto[]) => void e.publish.publishTextBulk(next),
    pushUndo: m.pushUndo,
    selectSegmentFromList: e.selectSegmentFromList,
    requestDeleteSelection: e.requestDeleteSelection,
    requestDeleteSelectedIndices: e.requestDeleteSelectedIndices,
    confirmDeleteSegment: e.confirmDeleteSegment,
    cancelDeleteSegment: e.cancelDeleteSegment,

    isIndexInSelection: (idx: number) => sel().selectedIndices.has(idx),
    selectSegmentAt: l.selection.selectSegmentAt,
    selectSegmentRange: l.selection.selectSegmentRange,
    selectSegmentIndices: l.selection.selectSegmentIndices,
    clearMultiSelection: l.selection.clearMultiSelection,

    setTranscribeFailureDiag: t.setTranscribeFailureDiag,
    setTranscribeSource: t.setTranscribeSource,
    runTranscribe: t.requestTranscribe,
    cancelTranscribe: t.cancelTranscribe,
    confirmTranscribeStart: t.confirmTranscribeStart,
    cancelTranscribeStart: t.cancelTranscribeStart,
    startBatchTranscribe: b.startBatchTranscribe,
    cancelBatchTranscribe: b.cancelBatchTranscribe,
    closeBatchQueueDialog: b.closeBatchQueueDialog,

    prepareDefaultFunasrModel: asr.prepareController.prepareDefaultFunasrModel,
    localAsrModelCatalog: asr,
    refreshAsrModelCacheInfo: asr.refreshAsrModelCacheInfo,
    clearAsrModelCache: asr.clearAsrModelCache,
    clearOrphanWaveformPeaksCache: asr.clearOrphanWaveformPeaksCache,
    retryBundledAsrSidecar: asr.retryBundledAsrSidecar,
    recoverIdleAsrSidecar: asr.recoverIdleAsrSidecar,
    refreshAsrHealth: asr.refreshAsrHealth,
    installFunasrDepsInteractive: asr.installFunasrDepsInteractive,
    copyFunasrManualCommands: asr.copyFunasrManualCommands,
    bumpSttOnlineRuntimeChanged: () => dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT),
    asrSetup: asr,
    transcription: t,
    batchQueue: b,

    // state fields: each reads its store when it is read
    get projects() {
      return ws().projects;
    },
    get current() {
      return ws().current;
    },
    get currentFileId() {
      return ws().currentFileId;
    },
    get segments() {
      return ws().segments;
    },
    get selectedIdx() {
      return sel().selectedIdx;
    },
    get audioSrc() {
      return ws().audioSrc;
    },
    get audioStoragePath() {
      return ws().audioStoragePath;
    },
    get error() {
      return ws().error;
    },
    get busy() {
      return ws().busy;
    },
    get busyReason() {
      return ws().busyReason;
    },
    get busySinceMs() {
      return ws().busySinceMs;
    },
    get newName() {
      return ws().newName;
    },

    get openingWorkspaceTarget() {
      return ws().openingWorkspaceTarget;
    },
    get closeGateOpen() {
      return gs().closeGateOpen;
    },
    get closeGateIntent() {
      return gs().closeGateIntent;
    },
    get transcribeNavBlockOpen() {
      return gs().transcribeNavBlockOpen;
    },
    get transcribeNavBlockStopping() {
      return gs().transcribeNavBlockStopping;
    },
    get hasUnsavedFileEdits() {
      return g.hasUnsavedFileEdits();
    },

    get isRenamingProject() {
      return ps().isRenamingProject;
    },
    get renamingProjectId() {
      return ps().renamingProjectId;
    },
    get renameProjectDraft() {
      return ps().renameProjectDraft;
    },
    get projectMetadataDialogOpen() {
      return ps().projectMetadataDialogOpen;
    },
    get projectMetadataAfterCreate() {
      return ps().projectMetadataAfterCreate;
    },
    get pendingProjectDelete() {
      return ps().pendingProjectDelete;
    },

    get renamingProjectFileId() {
      return fs().renamingProjectFileId;
    },
    get renameProjectFileDraft() {
      return fs().renameProjectFileDraft;
    },
    get pendingProjectFileDelete() {
      return fs().pendingProjectFileDelete;
    },
    get pendingProjectFileMove() {
      return fs().pendingProjectFileMove;
    },
    get pendingProjectFileCopy() {
      return fs().pendingProjectFileCopy;
    },

    get duplicateImportConfirmOpen() {
      return is().duplicateImportCheck !== null;
    },
    get duplicateImportChecking() {
      return is().duplicateImportChecking;
    },
    get duplicateImportCheck() {
      return is().duplicateImportCheck;
    },
    get attachImportTargetOpen() {
      return is().attachImportPrompt !== null;
    },
    get attachImportTargetCandidates() {
      return is().attachImportPrompt?.candidates ?? NO_FILES;
    },
    get attachImportTargetStem() {
      return is().attachImportPrompt?.transcriptStem ?? null;
    },

    get autoSaveFooterStatus() {
      return ws().autoSaveFooterStatus;
    },
    get saveConflict() {
      return ws().saveConflict;
    },
    get saveMergedNote() {
      return ws().saveMergedNote;
    },
    get segmentDeleteConfirmOpen() {
      return ws().pendingSegmentDelete !== null;
    },
    get pendingDeleteCount() {
      const pending = ws().pendingSegmentDelete;
      return pending ? pendingSegmentDeleteIndices(pending).length : 0;
    },

    get selectionLo() {
      return sel().selectionLo;
    },
    get selectionHi() {
      return sel().selectionHi;
    },
    get selectionRangeAnchorIdx() {
      return sel().selectionRangeAnchorIdx;
    },
    get selectionCount() {
      return sel().selectionCount;
    },
    get isMultiSegmentSelection() {
      return sel().isMultiSegmentSelection;
    },
    get isContiguousSelection() {
      return sel().isContiguousSelection;
    },
    get selectedIndices() {
      return sel().selectedIndices;
    },
    get selectedIndicesArray() {
      return sel().selectedIndicesArray;
    },

    get transcribeHints() {
      return run().transcribeHints;
    },
    get transcribeFailureDiag() {
      return run().transcribeFailureDiag;
    },
    get transcribeProgress() {
      return run().transcribeProgress;
    },
    get transcribeCancelling() {
      return run().transcribeCancelling;
    },
    get transcribePreviewActive() {
      return ws().busy && ws().busyReason === 'transcribe';
    },
    get transcribeOverwriteSegmentCount() {
      return ws().segments.length;
    },
    get transcribeVocabularyPreflightLines() {
      return run().transcribeVocabularyPreflightLines;
    },
    get transcribeSource() {
      return run().transcribeSource;
    },
    get onlineTranscribeReady() {
      return run().onlineTranscribeReady;
    },
    get transcribeStartDialogOpen() {
      return run().transcribeStartDialogOpen;
    },
    get transcribeStartHasExistingText() {
      return hasText(ws().segments);
    },
    get batchQueueOpen() {
      return queue().batchQueueOpen;
    },
    get batchQueueItems() {
      return queue().batchQueueItems;
    },
    get batchTranscribeRunning() {
      return queue().batchTranscribeRunning;
    },
    get batchTranscribableCount() {
      return b.batchTranscribableCount();
    },
    get canStartBatchTranscribe() {
      return b.canStartBatchTranscribe();
    },

    get asrHealth() {
      return health().health;
    },
    get asrHealthDetail() {
      return health().detail;
    },
    get asrPresentation() {
      return stableAsrPresentation(asr.presentation, isTranscribeBusy(ws().busy, ws().busyReason));
    },
    get bundledAsrDiag() {
      return health().launchReport;
    },
    get asrCaps() {
      return health().caps;
    },
    get asrModelCacheInfo() {
      return cache().asrModelCacheInfo;
    },
    get waveformPeaksCacheInfo() {
      return cache().waveformPeaksCacheInfo;
    },
    get asrModelCacheBusy() {
      return cache().asrModelCacheBusy;
    },
    get asrCacheMessage() {
      return cache().asrCacheMessage;
    },
    get sttOnlineBridgeReady() {
      return isOnlineTranscribeReady();
    },
    get funasrInstallMessage() {
      return prep().funasrInstallMessage;
    },
    get prepareModelBusy() {
      return prep().prepareModelBusy;
    },
    get prepareModelCancelling() {
      return prep().prepareModelCancelling;
    },
    get prepareModelProgress() {
      return prep().prepareModelProgress;
    },
    get prepareModelFailure() {
      return prep().prepareModelFailure;
    },
    get asrSupervisor() {
      return health().supervisor;
    },
    get sttOnlineRuntimeEpoch() {
      return run().sttOnlineRuntimeEpoch;
    },

    get editorSpansForText() {
      return w.inline.store.getState().spans;
    },
    get editorCorrectPopover() {
      return w.inline.store.getState().popover;
    },
    get editorCorrectPopoverSuggestions() {
      return w.inline.store.getState().suggestions;
    },
  } satisfies ProjectControllerApi;
  return record;
}

/** Builds the workspace and its record once, and mounts it. */
export function useProjectController(): { workspace: ProjectWorkspace; controller: ProjectControllerApi } {
  const [built] = useState(() => {
    const workspace = createProjectWorkspace();
    return { workspace, controller: buildProjectControllerApi(workspace) };
  });
  // Before the first paint, so the project list is asked for one frame sooner.
  useLayoutEffect(() => built.workspace.mount(), [built]);
  return built;
}
