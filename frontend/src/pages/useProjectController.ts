// The workspace's one flat controller record, handed to every screen as its
// `controller`. Built once per project panel; the state fields follow the
// workspace's store.
import { useLayoutEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import type { FileSummary, ImportDuplicateCheck, ProjectSummary, RawProjectDetail, SegmentDto } from '../ipc/types/project';
import type { BusyReason } from '../services/closeGateDecision';
import type { AutoSaveFooterStatus } from '../services/editor/segmentPersist';
import type { SavePersistPipelineOptions } from './projectSaveController';
import type { SegmentMutationApi } from './segmentMutations';
import { createProjectWorkspace, type ProjectWorkspace } from './projectWorkspace';
import { openSettingsPanel } from '../stores/workspaceNavStore';
import { revealSegmentOnceMounted } from './revealOpenedSegment';
import { pendingSegmentDeleteIndices } from './segmentEditing';
import { selectionStore } from '../stores/selectionStore';
import type { EnvironmentFocusSection } from '../utils/environmentPanelNav';
import type { CreateProjectOutcome, CreateProjectSource, ProjectMetadataForm } from './projectMutations';
import type { FileMoveRequest } from './projectFileMutations';
import type { AsrBridge } from './asrBridge';
import type { TranscribeJobController } from './transcribeJobController';
import type { BatchTranscribeQueueController } from './batchTranscribeQueueController';
import type { TranscribeProgress } from '../services/transcribePreviewState';
import type { TranscribeTimelineSnapshot } from '../ipc/types/transcribe';
import type { AsrModelCacheInfo, AsrSupervisorSnapshot, BundledAsrLaunchReport, WaveformPeaksCacheInfo } from '../ipc/types/asr';
import type { AsrEnvPresentation } from '../services/asr/asrEnvPresentation';
import type { AsrHealthCapabilities, AsrHealthState } from '../services/asr/asrHealthCapabilities';
import type { PrepareModelFailureCopy } from '../services/asr/prepareJobPresentation';
import type { BatchQueueItem } from '../services/batchTranscribeQueue';
import type { TranscribeSource } from '../services/stt/transcribeSource';
import { isOnlineTranscribeReady } from '../services/stt/sttOnlineProviderContract';
import { dispatchSttEvent, STT_ONLINE_RUNTIME_CHANGED_EVENT } from '../services/stt/sttOnlineSecrets';
import { segmentsHaveNonEmptyText } from './transcribeJobController';
import type { ImportCounts, ImportKind } from './projectImports';
import type { ContentBundles } from './contentBundles';
import type { DeliveryTools } from './deliveryTools';
import type { SegmentMarks } from './segmentMarks';
import type {
  CloseGateIntent,
  PendingFileDelete,
  PendingFilePlacement,
  PendingProjectDelete,
  WorkspaceTarget,
} from './workspaceCore';

export interface ProjectControllerApi {
  // project and file state
  projects: ProjectSummary[];
  current: RawProjectDetail | null;
  currentFileId: string | null;
  segments: SegmentDto[];
  /** The primary selected index (the selection store's; subscribe to the store to follow it). */
  readonly selectedIdx: number;
  selectedIdxRef: { current: number };
  setSelectedIdx(idx: number): void;
  audioSrc: string | null;
  audioStoragePath: string | null;
  error: string;
  setError(value: string | ((prev: string) => string)): void;
  busy: boolean;
  busyReason: BusyReason | null;
  busySinceMs: number | null;
  newName: string;
  setNewName(name: string): void;
  applyDetail(detail: RawProjectDetail): void;
  refreshProjects(): Promise<void>;
  openAppDataFolder(): Promise<void>;
  /** Opens the settings panel, on the given section's page when one is named. */
  openSettings(section?: EnvironmentFocusSection): void;

  // navigation and close gate
  loadProject(projectId: string): Promise<boolean>;
  loadProjectAfterImport(projectId: string, preferredFileId?: string | null): Promise<boolean>;
  refreshProjectHub(projectId: string): Promise<void>;
  openFile(fileId: string): Promise<boolean>;
  openLastEditorWorkspace(): Promise<boolean>;
  openWorkspaceFile(projectId: string, fileId: string): Promise<boolean>;
  /** Opens the file with this segment selected (a search hit), over the selection its view state remembers. */
  openWorkspaceFileAtSegment(projectId: string, fileId: string, segmentIdx: number): Promise<boolean>;
  openingWorkspaceTarget: WorkspaceTarget | null;
  closeFile(): Promise<boolean>;
  closeProject(): Promise<boolean>;
  closeGateOpen: boolean;
  closeGateIntent: CloseGateIntent;
  stayAfterCloseAttempt(): void;
  discardUnsavedAndClose(): Promise<void>;
  saveAndClose(): Promise<void>;
  transcribeNavBlockOpen: boolean;
  transcribeNavBlockStopping: boolean;
  cancelTranscribeNavBlock(): void;
  confirmTranscribeNavBlock(): Promise<void>;
  hasUnsavedFileEdits: boolean;
  runWithUnsavedNavigateGate(action: () => void | Promise<void>): Promise<boolean>;

  // project operations
  isRenamingProject: boolean;
  renamingProjectId: string | null;
  renameProjectDraft: string;
  setRenameProjectDraft(draft: string): void;
  beginRenameProject(currentName: string, projectId?: string | null): void;
  cancelRenameProject(): void;
  commitRenameProject(): Promise<void>;
  projectMetadataDialogOpen: boolean;
  projectMetadataAfterCreate: boolean;
  openProjectMetadataDialog(options?: { afterCreate?: boolean }): void;
  closeProjectMetadataDialog(): void;
  saveProjectMetadata(form: ProjectMetadataForm): Promise<void>;
  pendingProjectDelete: PendingProjectDelete | null;
  requestDeleteProject(projectId: string, projectName: string): void;
  cancelDeleteProject(): void;
  confirmDeleteProject(): Promise<void>;
  createProject(source: CreateProjectSource, typedName: string): Promise<CreateProjectOutcome>;

  // file operations
  renamingProjectFileId: string | null;
  renameProjectFileDraft: string;
  setRenameProjectFileDraft(draft: string): void;
  beginRenameProjectFile(fileId: string, currentName: string, sourceProjectId?: string | null): void;
  cancelRenameProjectFile(): void;
  commitRenameProjectFile(): Promise<void>;
  pendingProjectFileDelete: PendingFileDelete | null;
  requestDeleteProjectFile(fileId: string, fileName: string, sourceProjectId?: string | null): void;
  cancelDeleteProjectFile(): void;
  confirmDeleteProjectFile(): Promise<void>;
  pendingProjectFileMove: PendingFilePlacement | null;
  requestMoveProjectFile(req: PendingFilePlacement): void;
  moveProjectFileNow(req: FileMoveRequest): Promise<void>;
  cancelMoveProjectFile(): void;
  confirmMoveProjectFile(): Promise<void>;
  pendingProjectFileCopy: PendingFilePlacement | null;
  requestCopyProjectFile(req: PendingFilePlacement): void;
  cancelCopyProjectFile(): void;
  confirmCopyProjectFile(): Promise<void>;
  revealProjectLocation(projectId: string): Promise<void>;
  revealFileLocation(fileId: string): Promise<void>;

  // imports
  duplicateImportConfirmOpen: boolean;
  duplicateImportChecking: boolean;
  duplicateImportCheck: ImportDuplicateCheck | null;
  cancelDuplicateImport(): void;
  openExistingDuplicateImport(): void;
  confirmDuplicateImportCopy(): void;
  attachImportTargetOpen: boolean;
  attachImportTargetCandidates: FileSummary[];
  attachImportTargetStem: string | null;
  cancelAttachImportTarget(): void;
  confirmAttachImportTarget(fileId: string): void;
  importFileToProject(kind: ImportKind, srcPath: string, options?: { skipReload?: boolean }): Promise<boolean>;
  pickAndImportFileToProject(kind: ImportKind): Promise<boolean>;
  pickAndImportAudioPathsToProject(): Promise<ImportCounts>;

  // content bundles (export scope and import with name conflicts; their dialogs read its store)
  contentBundles: ContentBundles;
  delivery: DeliveryTools;
  /** Notes and freezing of segments. */
  segmentMarks: SegmentMarks;

  // saving, stages and history
  saveSegments(options?: SavePersistPipelineOptions): Promise<boolean>;
  autoSaveFooterStatus: AutoSaveFooterStatus;
  markSegmentFinalized(idx: number): Promise<boolean>;
  markSegmentFirstProof(idx: number): Promise<boolean>;
  confirmSegmentEditAndAdvance(idx: number): Promise<boolean>;
  canConfirmSegmentEdit(idx: number): boolean;
  getSavedSnapshot(): SegmentDto[];
  restoreEditorFromEditLog(editLogId: number): Promise<boolean>;
  undo(): boolean;
  redo(): boolean;

  // segment editing
  updateSegmentText(idx: number, text: string): void;
  /** New bounds for one segment, committed like a drag without neighbour changes. */
  updateSegmentTime(idx: number, startSec: number, endSec: number): boolean;
  updateSegmentBounds: SegmentMutationApi['updateSegmentBounds'];
  /** The segment in `selectedIdxRef` at call time (or the given one). */
  splitAtSelection(idx?: number): boolean;
  splitAtPlayhead: SegmentMutationApi['splitAtPlayhead'];
  mergeWithNext(idx?: number): boolean;
  mergeWithPrev(idx?: number): boolean;
  mergeWithNextAt: SegmentMutationApi['mergeWithNextAt'];
  mergeWithPrevAt: SegmentMutationApi['mergeWithPrevAt'];
  mergeSegmentRange: SegmentMutationApi['mergeSegmentRange'];
  /** The confirming single delete. */
  deleteSegmentAt(idx: number): void;
  insertSegmentAfter: SegmentMutationApi['insertSegmentAfter'];
  insertSegmentFromTimeRange: SegmentMutationApi['insertSegmentFromTimeRange'];
  flushSegmentTextDrafts(): number;
  /** The newest segment list (ahead of `segments` until the next render). */
  getCurrentSegmentsSnapshot(): SegmentDto[];
  /** A text change of several segments at once (a replace all), as one publish. */
  publishTextBulk(next: SegmentDto[]): void;
  /** One undo step for a change made through `publishTextBulk`. */
  pushUndo(): void;
  selectSegmentFromList(idx: number, opts?: { shiftKey?: boolean; toggle?: boolean }): void;
  segmentDeleteConfirmOpen: boolean;
  pendingDeleteCount: number;
  requestDeleteSegmentAt(idx: number): void;
  requestDeleteSelection(lo: number, hi: number): void;
  requestDeleteSelectedIndices(indices: readonly number[]): void;
  confirmDeleteSegment(): void;
  cancelDeleteSegment(): void;

  // selection (read through the selection store; views subscribe to it with selectors)
  readonly selectionLo: number;
  readonly selectionHi: number;
  readonly selectionRangeAnchorIdx: number;
  readonly selectionCount: number;
  readonly isMultiSegmentSelection: boolean;
  readonly isContiguousSelection: boolean;
  readonly selectedIndices: ReadonlySet<number>;
  readonly selectedIndicesArray: readonly number[];
  isIndexInSelection(idx: number): boolean;
  selectSegmentAt(idx: number, opts?: { shiftKey?: boolean; toggle?: boolean }): void;
  selectSegmentRange(lo: number, hi: number): void;
  selectSegmentIndices(indices: readonly number[], primaryIdx: number): void;
  clearMultiSelection(): void;

  // transcription (read from the run store at access time)
  readonly transcribeHints: string[];
  readonly transcribeFailureDiag: TranscribeTimelineSnapshot | null;
  setTranscribeFailureDiag(d: TranscribeTimelineSnapshot | null): void;
  readonly transcribeProgress: TranscribeProgress | null;
  readonly transcribeCancelling: boolean;
  transcribePreviewActive: boolean;
  transcribeOverwriteSegmentCount: number;
  readonly transcribeVocabularyPreflightLines: string[];
  readonly transcribeSource: TranscribeSource;
  setTranscribeSource(source: TranscribeSource): void;
  readonly onlineTranscribeReady: boolean;
  runTranscribe(): Promise<void>;
  cancelTranscribe(): Promise<void>;
  readonly transcribeStartDialogOpen: boolean;
  transcribeStartHasExistingText: boolean;
  confirmTranscribeStart(): Promise<void>;
  cancelTranscribeStart(): void;
  readonly batchQueueOpen: boolean;
  readonly batchQueueItems: BatchQueueItem[];
  readonly batchTranscribeRunning: boolean;
  batchTranscribableCount: number;
  canStartBatchTranscribe: boolean;
  startBatchTranscribe(): Promise<void>;
  cancelBatchTranscribe(): Promise<void>;
  closeBatchQueueDialog(): void;

  // local ASR environment: getters over the engine's stores, so no poll rebuilds the record
  readonly asrHealth: AsrHealthState;
  readonly asrHealthDetail: string;
  readonly asrPresentation: AsrEnvPresentation;
  readonly bundledAsrDiag: BundledAsrLaunchReport | null;
  readonly asrCaps: AsrHealthCapabilities | null;
  readonly asrModelCacheInfo: AsrModelCacheInfo | null;
  readonly waveformPeaksCacheInfo: WaveformPeaksCacheInfo | null;
  readonly asrModelCacheBusy: boolean;
  readonly asrCacheMessage: string;
  readonly sttOnlineBridgeReady: boolean;
  readonly funasrInstallMessage: string;
  readonly prepareModelBusy: boolean;
  readonly prepareModelCancelling: boolean;
  readonly prepareModelProgress: number;
  readonly prepareModelFailure: PrepareModelFailureCopy | null;
  prepareDefaultFunasrModel(o?: { force?: boolean; skipAutoResume?: boolean }): Promise<void>;
  localAsrModelCatalog: AsrBridge;
  refreshAsrModelCacheInfo(): Promise<void>;
  clearAsrModelCache(): Promise<void>;
  clearOrphanWaveformPeaksCache(): Promise<void>;
  retryBundledAsrSidecar(): Promise<void>;
  recoverIdleAsrSidecar(): Promise<void>;
  readonly asrSupervisor: AsrSupervisorSnapshot | null;
  refreshAsrHealth(o?: { touchUi?: boolean }): Promise<void>;
  installFunasrDepsInteractive(): Promise<void>;
  copyFunasrManualCommands(): Promise<void>;
  bumpSttOnlineRuntimeChanged(): void;
  readonly sttOnlineRuntimeEpoch: number;
  asrSetup: AsrBridge;

  // the features' own handles, for views that follow their stores
  asr: AsrBridge;
  transcription: TranscribeJobController;
  batchQueue: BatchTranscribeQueueController;
}

/** The last presentation whose chip was ready, shown while a run keeps the companion busy. */
const lastReadyPresentation = new WeakMap<AsrBridge, AsrEnvPresentation>();

export function stableAsrPresentation(asr: AsrBridge, transcribing: boolean): AsrEnvPresentation {
  const p = asr.presentation.getState().presentation;
  if (p.chipOk) {
    lastReadyPresentation.set(asr, p);
    return p;
  }
  return transcribing ? (lastReadyPresentation.get(asr) ?? p) : p;
}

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
      asrPresentation: () => stableAsrPresentation(asr, transcribing),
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
