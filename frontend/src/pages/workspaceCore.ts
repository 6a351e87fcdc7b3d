// The workspace's shared state and the helpers every sub-controller uses:
// one busy flag with its reason, the error line (toasted once per new text),
// and the hooks through which the editing and transcription features plug in.
// The dialogs and drafts of the project, file, import and close-gate
// operations live in those controllers' own stores.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { ProjectSummary, RawProjectDetail, SegmentDto } from '../ipc/types/project';
import { humanizeInvokeError } from '../services/ui/humanizeInvokeError';
import { toast } from '../services/ui/toast';
import type { BusyReason } from '../services/closeGateDecision';
import type { AutoSaveFooterStatus } from '../services/editor/segmentPersist';
import type { WorkspaceTarget } from '../contracts/project';
import type { PendingSegmentDelete } from '../services/editor/pendingSegmentDelete';
import type { SaveConflict } from '../contracts/editing';
import type { NormalizeSegmentListOptions } from '../services/editor/segmentList';

export interface WorkspaceState {
  projects: ProjectSummary[];
  current: RawProjectDetail | null;
  currentFileId: string | null;
  segments: SegmentDto[];
  audioSrc: string | null;
  audioStoragePath: string | null;
  error: string;
  busy: boolean;
  busyReason: BusyReason | null;
  busySinceMs: number | null;
  newName: string;
  openingWorkspaceTarget: WorkspaceTarget | null;
  autoSaveFooterStatus: AutoSaveFooterStatus;
  /** Another page saved the open file over or under this page's changes (served mode). */
  saveConflict: SaveConflict | null;
  /** Another page's save was merged into this page's changes: the footer says so until the next keystroke. */
  saveMergedNote: boolean;
  pendingSegmentDelete: PendingSegmentDelete | null;
}

export const UNNAMED_PROJECT_NAME = '未命名项目';

export function initialWorkspaceState(): WorkspaceState {
  return {
    projects: [],
    current: null,
    currentFileId: null,
    segments: [],
    audioSrc: null,
    audioStoragePath: null,
    error: '',
    busy: false,
    busyReason: null,
    busySinceMs: null,
    newName: UNNAMED_PROJECT_NAME,
    openingWorkspaceTarget: null,
    autoSaveFooterStatus: 'idle',
    saveConflict: null,
    saveMergedNote: false,
    pendingSegmentDelete: null,
  };
}

/** What a file's stored view state tells the opener (the per-file view state feature fills it). */
export interface StoredFileViewState {
  selectedSegmentUid?: string | null;
  playheadSec?: number | null;
  layoutPxPerSec?: number | null;
}

/**
 * The editing, view-state and transcription features plug in here. Every
 * hook is read at the moment it is needed, never captured earlier, so the
 * close gate always sees the latest dirty flag.
 */
export interface WorkspaceEditorHooks {
  hasUnsavedEdits(): boolean;
  /** The explicit save; false when it failed (the save reports its own error). */
  saveSegments(): Promise<boolean>;
  markSavedBaseline(segments: readonly SegmentDto[]): void;
  /** Right after a file opened (its saved base set): edits an earlier page left unsaved come back. */
  restoreLeftEdits(fileId: string): void;
  clearSavedBaseline(): void;
  clearUndoHistory(): void;
  readFileViewState(fileId: string): StoredFileViewState | null;
  armViewRestore(fileId: string, state: StoredFileViewState | null): void;
  takeViewStateSnapshot(fileId: string): unknown | null;
  storeFileViewState(fileId: string, snapshot: unknown): void;
  dispatchPrimarySelection(idx: number): void;
  normalizeSegments(segments: readonly SegmentDto[], opts?: NormalizeSegmentListOptions): SegmentDto[];
  cancelTranscribe(): void | Promise<void>;
  cancelBatchTranscribe: (() => void | Promise<void>) | null;
  clearTranscribeHints(): void;
  onDetailApplied(detail: RawProjectDetail): void;
  /**
   * Awaited before the open file changes or closes: the native player stops
   * its engine and the media host goes, so nothing of the old file sounds
   * while the next one loads.
   */
  beforeOpenFileSwitch(): Promise<void>;
  /**
   * Autosave waits while the unsaved-changes dialog is open; the gate calls
   * this once the user stayed or the dialog's action has run.
   */
  resumeAutoSave(): void;
}

export interface WorkspaceContext {
  store: StoreApi<WorkspaceState>;
  get(): WorkspaceState;
  set(patch: Partial<WorkspaceState> | ((s: WorkspaceState) => Partial<WorkspaceState>)): void;
  beginBusy(reason: BusyReason): void;
  endBusy(): void;
  setError(value: string | ((prev: string) => string)): void;
  /** The failure's text as the user reads it. */
  errorText(failure: unknown): string;
  editor(): WorkspaceEditorHooks;
}

export function createWorkspaceContext(editorHooks: () => WorkspaceEditorHooks): WorkspaceContext {
  const store = createStore<WorkspaceState>()(() => initialWorkspaceState());
  let lastToasted = '';
  const ctx: WorkspaceContext = {
    store,
    get: () => store.getState(),
    set: (patch) => store.setState(patch),
    beginBusy: (reason) =>
      store.setState((s) => ({ busy: true, busyReason: reason, busySinceMs: s.busy ? s.busySinceMs : Date.now() })),
    endBusy: () => store.setState({ busy: false, busyReason: null, busySinceMs: null }),
    setError: (value) => {
      const next = typeof value === 'function' ? value(store.getState().error) : value;
      store.setState({ error: next });
      const trimmed = next.trim();
      if (trimmed === '') {
        lastToasted = '';
        return;
      }
      if (trimmed === lastToasted) return;
      lastToasted = trimmed;
      toast.error(humanizeInvokeError(trimmed));
    },
    errorText: (failure) => humanizeInvokeError(failure),
    editor: editorHooks,
  };
  return ctx;
}
