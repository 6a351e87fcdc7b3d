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
import { isOnlineTranscribeReady } from '../services/stt/sttOnlineProviderContract';
import { dispatchSttEvent, STT_ONLINE_RUNTIME_CHANGED_EVENT } from '../services/stt/sttOnlineSecrets';
import { segmentsHaveNonEmptyText } from '../features/transcription/views';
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

function getters<T extends object>(target: T, map: Record<string, () => unknown>): T {
  for (const [k, get] of Object.entries(map)) Object.defineProperty(target, k, { get, enumerable: true });
  return target;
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

  const operations = {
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
  };

  return getters(operations, {
    projects: () => ws().projects,
    current: () => ws().current,
    currentFileId: () => ws().currentFileId,
    segments: () => ws().segments,
    selectedIdx: () => sel().selectedIdx,
    audioSrc: () => ws().audioSrc,
    audioStoragePath: () => ws().audioStoragePath,
    error: () => ws().error,
    busy: () => ws().busy,
    busyReason: () => ws().busyReason,
    busySinceMs: () => ws().busySinceMs,
    newName: () => ws().newName,

    openingWorkspaceTarget: () => ws().openingWorkspaceTarget,
    closeGateOpen: () => gs().closeGateOpen,
    closeGateIntent: () => gs().closeGateIntent,
    transcribeNavBlockOpen: () => gs().transcribeNavBlockOpen,
    transcribeNavBlockStopping: () => gs().transcribeNavBlockStopping,
    hasUnsavedFileEdits: () => g.hasUnsavedFileEdits(),

    isRenamingProject: () => ps().isRenamingProject,
    renamingProjectId: () => ps().renamingProjectId,
    renameProjectDraft: () => ps().renameProjectDraft,
    projectMetadataDialogOpen: () => ps().projectMetadataDialogOpen,
    projectMetadataAfterCreate: () => ps().projectMetadataAfterCreate,
    pendingProjectDelete: () => ps().pendingProjectDelete,

    renamingProjectFileId: () => fs().renamingProjectFileId,
    renameProjectFileDraft: () => fs().renameProjectFileDraft,
    pendingProjectFileDelete: () => fs().pendingProjectFileDelete,
    pendingProjectFileMove: () => fs().pendingProjectFileMove,
    pendingProjectFileCopy: () => fs().pendingProjectFileCopy,

    duplicateImportConfirmOpen: () => is().duplicateImportCheck !== null,
    duplicateImportChecking: () => is().duplicateImportChecking,
    duplicateImportCheck: () => is().duplicateImportCheck,
    attachImportTargetOpen: () => is().attachImportPrompt !== null,
    attachImportTargetCandidates: () => is().attachImportPrompt?.candidates ?? NO_FILES,
    attachImportTargetStem: () => is().attachImportPrompt?.transcriptStem ?? null,

    autoSaveFooterStatus: () => ws().autoSaveFooterStatus,
    saveConflict: () => ws().saveConflict,
    saveMergedNote: () => ws().saveMergedNote,
    segmentDeleteConfirmOpen: () => ws().pendingSegmentDelete !== null,
    pendingDeleteCount: () => {
      const pending = ws().pendingSegmentDelete;
      return pending ? pendingSegmentDeleteIndices(pending).length : 0;
    },

    selectionLo: () => sel().selectionLo,
    selectionHi: () => sel().selectionHi,
    selectionRangeAnchorIdx: () => sel().selectionRangeAnchorIdx,
    selectionCount: () => sel().selectionCount,
    isMultiSegmentSelection: () => sel().isMultiSegmentSelection,
    isContiguousSelection: () => sel().isContiguousSelection,
    selectedIndices: () => sel().selectedIndices,
    selectedIndicesArray: () => sel().selectedIndicesArray,

    transcribeHints: () => run().transcribeHints,
    transcribeFailureDiag: () => run().transcribeFailureDiag,
    transcribeProgress: () => run().transcribeProgress,
    transcribeCancelling: () => run().transcribeCancelling,
    transcribePreviewActive: () => ws().busy && ws().busyReason === 'transcribe',
    transcribeOverwriteSegmentCount: () => ws().segments.length,
    transcribeVocabularyPreflightLines: () => run().transcribeVocabularyPreflightLines,
    transcribeSource: () => run().transcribeSource,
    onlineTranscribeReady: () => run().onlineTranscribeReady,
    transcribeStartDialogOpen: () => run().transcribeStartDialogOpen,
    transcribeStartHasExistingText: () => hasText(ws().segments),
    batchQueueOpen: () => queue().batchQueueOpen,
    batchQueueItems: () => queue().batchQueueItems,
    batchTranscribeRunning: () => queue().batchTranscribeRunning,
    batchTranscribableCount: () => b.batchTranscribableCount(),
    canStartBatchTranscribe: () => b.canStartBatchTranscribe(),

    asrHealth: () => health().health,
    asrHealthDetail: () => health().detail,
    asrPresentation: () => stableAsrPresentation(asr.presentation, isTranscribeBusy(ws().busy, ws().busyReason)),
    bundledAsrDiag: () => health().launchReport,
    asrCaps: () => health().caps,
    asrModelCacheInfo: () => cache().asrModelCacheInfo,
    waveformPeaksCacheInfo: () => cache().waveformPeaksCacheInfo,
    asrModelCacheBusy: () => cache().asrModelCacheBusy,
    asrCacheMessage: () => cache().asrCacheMessage,
    sttOnlineBridgeReady: () => isOnlineTranscribeReady(),
    funasrInstallMessage: () => prep().funasrInstallMessage,
    prepareModelBusy: () => prep().prepareModelBusy,
    prepareModelCancelling: () => prep().prepareModelCancelling,
    prepareModelProgress: () => prep().prepareModelProgress,
    prepareModelFailure: () => prep().prepareModelFailure,
    asrSupervisor: () => health().supervisor,
    sttOnlineRuntimeEpoch: () => run().sttOnlineRuntimeEpoch,

    editorSpansForText: () => w.inline.store.getState().spans,
    editorCorrectPopover: () => w.inline.store.getState().popover,
    editorCorrectPopoverSuggestions: () => w.inline.store.getState().suggestions,
  }) as unknown as ProjectControllerApi;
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
