// Builds the workspace's one flat controller record (its interface is in
// contracts/), handed to every screen as its `controller`. Built once per
// project panel; the state fields follow the workspace's store.
import { useLayoutEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import type { ProjectControllerApi } from '../contracts/projectController';
import { pendingSegmentDeleteIndices } from '../services/editor/pendingSegmentDelete';
import { stableAsrPresentation } from '../features/localAsr';
import { createProjectWorkspace, type ProjectWorkspace } from './projectWorkspace';
import { openSettingsPanel } from '../stores/workspaceNavStore';
import { revealSegmentOnceMounted } from './revealOpenedSegment';
import { selectionStore } from '../stores/selectionStore';
import { isOnlineTranscribeReady } from '../services/stt/sttOnlineProviderContract';
import { dispatchSttEvent, STT_ONLINE_RUNTIME_CHANGED_EVENT } from '../services/stt/sttOnlineSecrets';
import { segmentsHaveNonEmptyText } from '../features/transcription';

/** The flat record of a workspace's current state. */
export function buildProjectControllerApi(w: ProjectWorkspace): ProjectControllerApi {
  const s = w.ctx.get();
  const { lifecycle: l, gate: g, projectOps: p, fileOps: f, imports: i, editing: e } = w;
  const m = e.mutations;
  const base: Omit<ProjectControllerApi, keyof ReturnType<typeof transcriptionAndAsrKeys>> = {
    projects: s.projects,
    current: s.current,
    currentFileId: s.currentFileId,
    segments: s.segments,
    get selectedIdx() {
      return selectionStore.getState().selectedIdx;
    },
    selectedIdxRef: l.selectedIdxRef,
    setSelectedIdx: l.setSelectedIdx,
    audioSrc: s.audioSrc,
    audioStoragePath: s.audioStoragePath,
    error: s.error,
    setError: w.ctx.setError,
    busy: s.busy,
    busyReason: s.busyReason,
    busySinceMs: s.busySinceMs,
    newName: s.newName,
    setNewName: p.setNewName,
    applyDetail: (d) => l.applyDetail(d),
    refreshProjects: l.refreshProjects,
    openAppDataFolder: l.openAppDataFolder,
    openSettings: (section) => openSettingsPanel(w.nav, section),

    loadProject: g.loadProject,
    loadProjectAfterImport: g.loadProjectAfterImport,
    refreshProjectHub: g.refreshProjectHub,
    openFile: g.openFile,
    openLastEditorWorkspace: g.openLastEditorWorkspace,
    openWorkspaceFile: g.openWorkspaceFile,
    openWorkspaceFileAtSegment: async (projectId, fileId, segmentIdx) => {
      const isOpen = () => w.ctx.get().currentFileId === fileId && w.ctx.get().current?.id === projectId;
      let opened = isOpen();
      if (!opened) {
        l.armOpenSelection({ fileId, segmentIdx });
        try {
          opened = await g.openWorkspaceFile(projectId, fileId);
        } finally {
          l.armOpenSelection(null);
        }
      }
      const target = w.ctx.get().segments[segmentIdx];
      if (!opened || !target) return opened;
      l.setSelectedIdx(segmentIdx);
      await revealSegmentOnceMounted(segmentIdx, target.uid ?? '', isOpen);
      return true;
    },
    openingWorkspaceTarget: s.openingWorkspaceTarget,
    closeFile: g.closeFile,
    closeProject: g.closeProject,
    closeGateOpen: s.closeGateOpen,
    closeGateIntent: s.closeGateIntent,
    stayAfterCloseAttempt: g.stayAfterCloseAttempt,
    discardUnsavedAndClose: g.discardUnsavedAndClose,
    saveAndClose: g.saveAndClose,
    transcribeNavBlockOpen: s.transcribeNavBlockOpen,
    transcribeNavBlockStopping: s.transcribeNavBlockStopping,
    cancelTranscribeNavBlock: g.cancelTranscribeNavBlock,
    confirmTranscribeNavBlock: g.confirmTranscribeNavBlock,
    hasUnsavedFileEdits: g.hasUnsavedFileEdits(),
    runWithUnsavedNavigateGate: g.runWithUnsavedNavigateGate,

    isRenamingProject: s.isRenamingProject,
    renamingProjectId: s.renamingProjectId,
    renameProjectDraft: s.renameProjectDraft,
    setRenameProjectDraft: p.setRenameProjectDraft,
    beginRenameProject: p.beginRenameProject,
    cancelRenameProject: p.cancelRenameProject,
    commitRenameProject: p.commitRenameProject,
    projectMetadataDialogOpen: s.projectMetadataDialogOpen,
    projectMetadataAfterCreate: s.projectMetadataAfterCreate,
    openProjectMetadataDialog: p.openProjectMetadataDialog,
    closeProjectMetadataDialog: p.closeProjectMetadataDialog,
    saveProjectMetadata: p.saveProjectMetadata,
    pendingProjectDelete: s.pendingProjectDelete,
    requestDeleteProject: p.requestDeleteProject,
    cancelDeleteProject: p.cancelDeleteProject,
    confirmDeleteProject: p.confirmDeleteProject,
    createProject: p.createProject,

    renamingProjectFileId: s.renamingProjectFileId,
    renameProjectFileDraft: s.renameProjectFileDraft,
    setRenameProjectFileDraft: f.setRenameProjectFileDraft,
    beginRenameProjectFile: f.beginRenameProjectFile,
    cancelRenameProjectFile: f.cancelRenameProjectFile,
    commitRenameProjectFile: f.commitRenameProjectFile,
    pendingProjectFileDelete: s.pendingProjectFileDelete,
    requestDeleteProjectFile: f.requestDeleteProjectFile,
    cancelDeleteProjectFile: f.cancelDeleteProjectFile,
    confirmDeleteProjectFile: f.confirmDeleteProjectFile,
    pendingProjectFileMove: s.pendingProjectFileMove,
    requestMoveProjectFile: f.requestMoveProjectFile,
    moveProjectFileNow: f.moveProjectFileNow,
    cancelMoveProjectFile: f.cancelMoveProjectFile,
    confirmMoveProjectFile: f.confirmMoveProjectFile,
    pendingProjectFileCopy: s.pendingProjectFileCopy,
    requestCopyProjectFile: f.requestCopyProjectFile,
    cancelCopyProjectFile: f.cancelCopyProjectFile,
    confirmCopyProjectFile: f.confirmCopyProjectFile,
    revealProjectLocation: f.revealProjectLocation,
    revealFileLocation: f.revealFileLocation,

    duplicateImportConfirmOpen: s.duplicateImportCheck !== null,
    duplicateImportChecking: s.duplicateImportChecking,
    duplicateImportCheck: s.duplicateImportCheck,
    cancelDuplicateImport: i.cancelDuplicateImport,
    openExistingDuplicateImport: i.openExistingDuplicateImport,
    confirmDuplicateImportCopy: i.confirmDuplicateImportCopy,
    attachImportTargetOpen: s.attachImportPrompt !== null,
    attachImportTargetCandidates: s.attachImportPrompt?.candidates ?? [],
    attachImportTargetStem: s.attachImportPrompt?.transcriptStem ?? null,
    cancelAttachImportTarget: i.cancelAttachImportTarget,
    confirmAttachImportTarget: i.confirmAttachImportTarget,
    importFileToProject: i.importFileToProject,
    pickAndImportFileToProject: i.pickAndImportFileToProject,
    pickAndImportAudioPathsToProject: i.pickAndImportAudioPathsToProject,

    contentBundles: w.bundles,
    delivery: w.delivery,
    segmentMarks: w.marks,

    saveSegments: e.save.saveSegments,
    autoSaveFooterStatus: s.autoSaveFooterStatus,
    saveConflict: s.saveConflict,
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

    updateSegmentText: (idx, text) => void m.updateSegmentText(idx, text),
    updateSegmentTime: (idx, startSec, endSec) => m.updateSegmentBounds(idx, startSec, endSec, 'commit'),
    updateSegmentBounds: m.updateSegmentBounds,
    splitAtSelection: (idx) => m.splitAtSelection(idx ?? l.selectedIdxRef.current),
    splitAtPlayhead: m.splitAtPlayhead,
    mergeWithNext: (idx) => m.mergeWithNext(idx ?? l.selectedIdxRef.current),
    mergeWithPrev: (idx) => m.mergeWithPrev(idx ?? l.selectedIdxRef.current),
    mergeWithNextAt: m.mergeWithNextAt,
    mergeWithPrevAt: m.mergeWithPrevAt,
    mergeSegmentRange: m.mergeSegmentRange,
    deleteSegmentAt: e.requestDeleteSegmentAt,
    insertSegmentAfter: m.insertSegmentAfter,
    insertSegmentFromTimeRange: m.insertSegmentFromTimeRange,
    flushSegmentTextDrafts: m.flushTranscriptTextProjection,
    getCurrentSegmentsSnapshot: e.publish.getCurrentSegmentsSnapshot,
    publishTextBulk: (next) => void e.publish.publishTextBulk(next),
    pushUndo: m.pushUndo,
    selectSegmentFromList: e.selectSegmentFromList,
    segmentDeleteConfirmOpen: s.pendingSegmentDelete !== null,
    pendingDeleteCount: s.pendingSegmentDelete ? pendingSegmentDeleteIndices(s.pendingSegmentDelete).length : 0,
    requestDeleteSegmentAt: e.requestDeleteSegmentAt,
    requestDeleteSelection: e.requestDeleteSelection,
    requestDeleteSelectedIndices: e.requestDeleteSelectedIndices,
    confirmDeleteSegment: e.confirmDeleteSegment,
    cancelDeleteSegment: e.cancelDeleteSegment,

    get selectionLo() {
      return selectionStore.getState().selectionLo;
    },
    get selectionHi() {
      return selectionStore.getState().selectionHi;
    },
    get selectionRangeAnchorIdx() {
      return selectionStore.getState().selectionRangeAnchorIdx;
    },
    get selectionCount() {
      return selectionStore.getState().selectionCount;
    },
    get isMultiSegmentSelection() {
      return selectionStore.getState().isMultiSegmentSelection;
    },
    get isContiguousSelection() {
      return selectionStore.getState().isContiguousSelection;
    },
    get selectedIndices() {
      return selectionStore.getState().selectedIndices;
    },
    get selectedIndicesArray() {
      return selectionStore.getState().selectedIndicesArray;
    },
    isIndexInSelection: (idx) => selectionStore.getState().selectedIndices.has(idx),
    selectSegmentAt: l.selection.selectSegmentAt,
    selectSegmentRange: l.selection.selectSegmentRange,
    selectSegmentIndices: l.selection.selectSegmentIndices,
    clearMultiSelection: l.selection.clearMultiSelection,
  };
  return Object.defineProperties(base, transcriptionAndAsrFields(w)) as ProjectControllerApi;
}

/** The keys added as properties after the plain fields. */
function transcriptionAndAsrKeys(): Record<TranscriptionAndAsrKey, true> {
  return {} as Record<TranscriptionAndAsrKey, true>;
}

type TranscriptionAndAsrKey =
  | 'transcribeHints' | 'transcribeFailureDiag' | 'setTranscribeFailureDiag' | 'transcribeProgress' | 'transcribeCancelling'
  | 'transcribePreviewActive' | 'transcribeOverwriteSegmentCount' | 'transcribeVocabularyPreflightLines' | 'transcribeSource'
  | 'setTranscribeSource' | 'onlineTranscribeReady' | 'runTranscribe' | 'cancelTranscribe' | 'transcribeStartDialogOpen'
  | 'transcribeStartHasExistingText' | 'confirmTranscribeStart' | 'cancelTranscribeStart' | 'batchQueueOpen' | 'batchQueueItems'
  | 'batchTranscribeRunning' | 'batchTranscribableCount' | 'canStartBatchTranscribe' | 'startBatchTranscribe' | 'cancelBatchTranscribe'
  | 'closeBatchQueueDialog' | 'asrHealth' | 'asrHealthDetail' | 'asrPresentation' | 'bundledAsrDiag' | 'asrCaps' | 'asrModelCacheInfo'
  | 'waveformPeaksCacheInfo' | 'asrModelCacheBusy' | 'asrCacheMessage' | 'sttOnlineBridgeReady' | 'funasrInstallMessage'
  | 'prepareModelBusy' | 'prepareModelCancelling' | 'prepareModelProgress' | 'prepareModelFailure' | 'prepareDefaultFunasrModel'
  | 'localAsrModelCatalog' | 'refreshAsrModelCacheInfo' | 'clearAsrModelCache' | 'clearOrphanWaveformPeaksCache'
  | 'retryBundledAsrSidecar' | 'recoverIdleAsrSidecar' | 'asrSupervisor' | 'refreshAsrHealth' | 'installFunasrDepsInteractive'
  | 'copyFunasrManualCommands' | 'bumpSttOnlineRuntimeChanged' | 'sttOnlineRuntimeEpoch' | 'asrSetup' | 'asr' | 'transcription'
  | 'batchQueue';

function getters(map: Record<string, () => unknown>): PropertyDescriptorMap {
  const out: PropertyDescriptorMap = {};
  for (const [k, get] of Object.entries(map)) out[k] = { get, enumerable: true };
  return out;
}

function values(map: Record<string, unknown>): PropertyDescriptorMap {
  const out: PropertyDescriptorMap = {};
  for (const [k, value] of Object.entries(map)) out[k] = { value, enumerable: true };
  return out;
}

function transcriptionAndAsrFields(w: ProjectWorkspace): PropertyDescriptorMap {
  const s = w.ctx.get();
  const { asr, transcribe: t, batch: b } = w;
  const run = () => t.store.getState();
  const queue = () => b.store.getState();
  const health = () => asr.health.getState();
  const cache = () => asr.cache.getState();
  const prep = () => asr.prepare.getState();
  const transcribing = s.busy && (s.busyReason === 'transcribe' || s.busyReason === 'batch_transcribe');
  return {
    ...getters({
      transcribeHints: () => run().transcribeHints,
      transcribeFailureDiag: () => run().transcribeFailureDiag,
      transcribeProgress: () => run().transcribeProgress,
      transcribeCancelling: () => run().transcribeCancelling,
      transcribeVocabularyPreflightLines: () => run().transcribeVocabularyPreflightLines,
      transcribeSource: () => run().transcribeSource,
      onlineTranscribeReady: () => run().onlineTranscribeReady,
      transcribeStartDialogOpen: () => run().transcribeStartDialogOpen,
      batchQueueOpen: () => queue().batchQueueOpen,
      batchQueueItems: () => queue().batchQueueItems,
      batchTranscribeRunning: () => queue().batchTranscribeRunning,
      asrHealth: () => health().health,
      asrHealthDetail: () => health().detail,
      asrPresentation: () => stableAsrPresentation(asr.presentation, transcribing),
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
    }),
    ...values({
      setTranscribeFailureDiag: t.setTranscribeFailureDiag,
      transcribePreviewActive: s.busy && s.busyReason === 'transcribe',
      transcribeOverwriteSegmentCount: s.segments.length,
      setTranscribeSource: t.setTranscribeSource,
      runTranscribe: t.requestTranscribe,
      cancelTranscribe: t.cancelTranscribe,
      transcribeStartHasExistingText: segmentsHaveNonEmptyText(s.segments),
      confirmTranscribeStart: t.confirmTranscribeStart,
      cancelTranscribeStart: t.cancelTranscribeStart,
      batchTranscribableCount: b.batchTranscribableCount(),
      canStartBatchTranscribe: b.canStartBatchTranscribe(),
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
      asr,
      transcription: t,
      batchQueue: b,
    }),
  };
}

/** Builds the workspace once, mounts it, and returns it with the flat record of its current state. */
export function useProjectController(): { workspace: ProjectWorkspace; controller: ProjectControllerApi } {
  const [workspace] = useState(createProjectWorkspace);
  const state = useStore(workspace.ctx.store);
  // Before the first paint, so the project list is asked for one frame sooner.
  useLayoutEffect(() => workspace.mount(), [workspace]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const controller = useMemo(() => buildProjectControllerApi(workspace), [workspace, state]);
  return { workspace, controller };
}
