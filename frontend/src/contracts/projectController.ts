// The workspace's one flat controller record, handed to every screen as its
// `controller`; pages/useProjectController builds it once. Its state fields
// are getters over the sub-controllers' stores: reading one gives the value
// now, and a view that draws it follows it with `useControllerState`.
import type { FileSummary, ImportDuplicateCheck, ProjectSummary, RawProjectDetail, SegmentDto } from '../ipc/types/project';
import type {
  LocalAsrController,
  AsrEnvPresentation,
  AsrHealthCapabilities,
  AsrHealthState,
  AsrModelCacheInfo,
  AsrSupervisorSnapshot,
  BundledAsrLaunchReport,
  PrepareModelFailureCopy,
  WaveformPeaksCacheInfo,
} from '../features/localAsr';
import type {
  BatchQueueItem,
  BatchTranscribeQueueController,
  TranscribeJobController,
  TranscribeProgress,
  TranscribeSource,
  TranscribeTimelineSnapshot,
} from '../features/transcription';
import type { BusyReason } from '../services/closeGateDecision';
import type { AutoSaveFooterStatus } from '../services/editor/segmentPersist';
import type { ProjectMetadataForm } from '../services/project/projectMetadataForm';
import type { EnvironmentFocusSection } from '../config/environmentPanelNav';
import type { ContentBundles, DeliveryTools } from './delivery';
import type { InlineCorrectionController, SaveConflict, SavePersistPipelineOptions, SegmentMarks, SegmentMutationApi } from './editing';
import type {
  CloseGateIntent,
  CreateProjectOutcome,
  CreateProjectSource,
  FileMoveRequest,
  ImportCounts,
  ImportKind,
  PendingFileDelete,
  PendingFilePlacement,
  PendingProjectDelete,
  WorkspaceTarget,
} from './project';

/** The inline correction's members come from `InlineCorrectionController`. */
export interface ProjectControllerApi extends InlineCorrectionController {
  /** Tells the listener about every change of a store behind the record's state fields. */
  subscribe(listener: () => void): () => void;

  // project and file state
  readonly projects: ProjectSummary[];
  readonly current: RawProjectDetail | null;
  readonly currentFileId: string | null;
  readonly segments: SegmentDto[];
  /** The primary selected index (the selection store's; subscribe to the store to follow it). */
  readonly selectedIdx: number;
  readonly selectedIdxRef: { current: number };
  setSelectedIdx(idx: number): void;
  readonly audioSrc: string | null;
  readonly audioStoragePath: string | null;
  readonly error: string;
  setError(value: string | ((prev: string) => string)): void;
  readonly busy: boolean;
  readonly busyReason: BusyReason | null;
  readonly busySinceMs: number | null;
  readonly newName: string;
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
  readonly openingWorkspaceTarget: WorkspaceTarget | null;
  closeFile(): Promise<boolean>;
  closeProject(): Promise<boolean>;
  readonly closeGateOpen: boolean;
  readonly closeGateIntent: CloseGateIntent;
  stayAfterCloseAttempt(): void;
  discardUnsavedAndClose(): Promise<void>;
  saveAndClose(): Promise<void>;
  readonly transcribeNavBlockOpen: boolean;
  readonly transcribeNavBlockStopping: boolean;
  cancelTranscribeNavBlock(): void;
  confirmTranscribeNavBlock(): Promise<void>;
  readonly hasUnsavedFileEdits: boolean;

  // project operations
  readonly isRenamingProject: boolean;
  readonly renamingProjectId: string | null;
  readonly renameProjectDraft: string;
  setRenameProjectDraft(draft: string): void;
  beginRenameProject(currentName: string, projectId?: string | null): void;
  cancelRenameProject(): void;
  commitRenameProject(): Promise<void>;
  readonly projectMetadataDialogOpen: boolean;
  readonly projectMetadataAfterCreate: boolean;
  openProjectMetadataDialog(options?: { afterCreate?: boolean }): void;
  closeProjectMetadataDialog(): void;
  saveProjectMetadata(form: ProjectMetadataForm): Promise<void>;
  readonly pendingProjectDelete: PendingProjectDelete | null;
  requestDeleteProject(projectId: string, projectName: string): void;
  cancelDeleteProject(): void;
  confirmDeleteProject(): Promise<void>;
  createProject(source: CreateProjectSource, typedName: string): Promise<CreateProjectOutcome>;

  // file operations
  readonly renamingProjectFileId: string | null;
  readonly renameProjectFileDraft: string;
  setRenameProjectFileDraft(draft: string): void;
  beginRenameProjectFile(fileId: string, currentName: string, sourceProjectId?: string | null): void;
  cancelRenameProjectFile(): void;
  commitRenameProjectFile(): Promise<void>;
  readonly pendingProjectFileDelete: PendingFileDelete | null;
  requestDeleteProjectFile(fileId: string, fileName: string, sourceProjectId?: string | null): void;
  cancelDeleteProjectFile(): void;
  confirmDeleteProjectFile(): Promise<void>;
  readonly pendingProjectFileMove: PendingFilePlacement | null;
  requestMoveProjectFile(req: PendingFilePlacement): void;
  moveProjectFileNow(req: FileMoveRequest): Promise<void>;
  cancelMoveProjectFile(): void;
  confirmMoveProjectFile(): Promise<void>;
  readonly pendingProjectFileCopy: PendingFilePlacement | null;
  requestCopyProjectFile(req: PendingFilePlacement): void;
  cancelCopyProjectFile(): void;
  confirmCopyProjectFile(): Promise<void>;
  revealProjectLocation(projectId: string): Promise<void>;
  revealFileLocation(fileId: string): Promise<void>;

  // imports
  readonly duplicateImportConfirmOpen: boolean;
  readonly duplicateImportChecking: boolean;
  readonly duplicateImportCheck: ImportDuplicateCheck | null;
  cancelDuplicateImport(): void;
  openExistingDuplicateImport(): void;
  confirmDuplicateImportCopy(): void;
  readonly attachImportTargetOpen: boolean;
  readonly attachImportTargetCandidates: FileSummary[];
  readonly attachImportTargetStem: string | null;
  cancelAttachImportTarget(): void;
  confirmAttachImportTarget(fileId: string): void;
  importFileToProject(kind: ImportKind, srcPath: string, options?: { skipReload?: boolean }): Promise<boolean>;
  pickAndImportFileToProject(kind: ImportKind): Promise<boolean>;
  pickAndImportAudioPathsToProject(): Promise<ImportCounts>;

  // content bundles (export scope and import with name conflicts; their dialogs read its store)
  readonly contentBundles: ContentBundles;
  readonly delivery: DeliveryTools;
  /** Notes and freezing of segments. */
  readonly segmentMarks: SegmentMarks;

  // saving, stages and history
  saveSegments(options?: SavePersistPipelineOptions): Promise<boolean>;
  readonly autoSaveFooterStatus: AutoSaveFooterStatus;
  /** Another page's save of the open file waits for the user's choice (served mode). */
  readonly saveConflict: SaveConflict | null;
  /** The footer's "已合并另一页面的保存". */
  readonly saveMergedNote: boolean;
  keepMySaveConflictVersion(): Promise<boolean>;
  takeTheirSaveConflictVersion(): Promise<boolean>;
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
  readonly updateSegmentBounds: SegmentMutationApi['updateSegmentBounds'];
  /** The segment in `selectedIdxRef` at call time (or the given one). */
  splitAtSelection(idx?: number): boolean;
  readonly splitAtPlayhead: SegmentMutationApi['splitAtPlayhead'];
  mergeWithNext(idx?: number): boolean;
  mergeWithPrev(idx?: number): boolean;
  readonly mergeWithNextAt: SegmentMutationApi['mergeWithNextAt'];
  readonly mergeWithPrevAt: SegmentMutationApi['mergeWithPrevAt'];
  readonly mergeSegmentRange: SegmentMutationApi['mergeSegmentRange'];
  /** The confirming single delete. */
  deleteSegmentAt(idx: number): void;
  readonly insertSegmentAfter: SegmentMutationApi['insertSegmentAfter'];
  readonly insertSegmentFromTimeRange: SegmentMutationApi['insertSegmentFromTimeRange'];
  flushSegmentTextDrafts(): number;
  /** The newest segment list (ahead of `segments` until the next render). */
  getCurrentSegmentsSnapshot(): SegmentDto[];
  /** A text change of several segments at once (a replace all), as one publish. */
  publishTextBulk(next: SegmentDto[]): void;
  /** One undo step for a change made through `publishTextBulk`. */
  pushUndo(): void;
  selectSegmentFromList(idx: number, opts?: { shiftKey?: boolean; toggle?: boolean }): void;
  readonly segmentDeleteConfirmOpen: boolean;
  readonly pendingDeleteCount: number;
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
  readonly transcribePreviewActive: boolean;
  readonly transcribeOverwriteSegmentCount: number;
  readonly transcribeVocabularyPreflightLines: string[];
  readonly transcribeSource: TranscribeSource;
  setTranscribeSource(source: TranscribeSource): void;
  readonly onlineTranscribeReady: boolean;
  runTranscribe(): Promise<void>;
  cancelTranscribe(): Promise<void>;
  readonly transcribeStartDialogOpen: boolean;
  readonly transcribeStartHasExistingText: boolean;
  confirmTranscribeStart(): Promise<void>;
  cancelTranscribeStart(): void;
  readonly batchQueueOpen: boolean;
  readonly batchQueueItems: BatchQueueItem[];
  readonly batchTranscribeRunning: boolean;
  readonly batchTranscribableCount: number;
  readonly canStartBatchTranscribe: boolean;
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
  readonly localAsrModelCatalog: LocalAsrController;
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
  readonly asrSetup: LocalAsrController;

  // the features' own handles, for views that follow their stores (the local engine's is `asrSetup`)
  readonly transcription: TranscribeJobController;
  readonly batchQueue: BatchTranscribeQueueController;
}
