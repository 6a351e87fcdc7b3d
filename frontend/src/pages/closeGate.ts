// The close gate: nothing leaves a file, a project or the application while
// a transcription runs or edits are unsaved without asking first. It reads
// the busy state and the dirty flag at the moment of each decision. Its two
// dialogs' state lives in its own store.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { listFiles, loadProjectDetail } from '../ipc/projectApi';
import { destroyMainWindow } from '../ipc/shellApi';
import type { SegmentDto } from '../ipc/types/project';
import type { AppWindowCloseGuardBridge } from '../services/appWindowCloseGuard';
import { logDesktopUi } from '../services/desktopUiLog';
import { resolveEditorResumeTarget, writeLastWorkspace } from '../services/welcome/lastWorkspace';
import { refreshRecentWorkspaceFiles } from '../services/welcome/projectFilesCacheBridge';
import {
  decideLoadProject,
  decideNavigateGuard,
  decideOpenFile,
  isTranscribeBusy,
  shouldBlockAppClose,
} from '../services/closeGateDecision';
import type { ProjectLifecycle } from './projectLifecycle';
import type { CloseGateIntent } from '../contracts/project';
import type { WorkspaceContext } from './workspaceCore';

export const SAVE_FAILED_AT_GATE_TEXT = '保存失败，请修正后重试或放弃修改。';
export const NO_RESUME_TARGET_TEXT = '暂无项目或文件，请先新建项目。';

/** An action waiting for the user's answer; `settle` tells its caller whether it ran. */
interface PendingAction {
  run: () => Promise<void>;
  settle: (ran: boolean) => void;
}

export interface CloseGateState {
  closeGateOpen: boolean;
  closeGateIntent: CloseGateIntent;
  transcribeNavBlockOpen: boolean;
  transcribeNavBlockStopping: boolean;
}

/** The gate's store; the workspace makes it first, since autosave waits while the dialog is open. */
export function createCloseGateStore(): StoreApi<CloseGateState> {
  return createStore<CloseGateState>()(() => ({
    closeGateOpen: false,
    closeGateIntent: 'app-quit',
    transcribeNavBlockOpen: false,
    transcribeNavBlockStopping: false,
  }));
}

export interface CloseGate {
  store: StoreApi<CloseGateState>;
  openFile(fileId: string): Promise<boolean>;
  closeFile(): Promise<boolean>;
  closeProject(): Promise<boolean>;
  loadProject(projectId: string): Promise<boolean>;
  loadProjectAfterImport(projectId: string, preferredFileId?: string | null): Promise<boolean>;
  refreshProjectHub(projectId: string): Promise<void>;
  openWorkspaceFile(projectId: string, fileId: string): Promise<boolean>;
  openLastEditorWorkspace(): Promise<boolean>;
  runWithUnsavedNavigateGate(action: () => void | Promise<void>): Promise<boolean>;
  /** Closes the open file without asking (the caller has asked already). */
  closeFileNow(): Promise<void>;
  /** Opens a file without the transcription guard: the run that holds the busy state opens it itself. */
  openFileNow(fileId: string): Promise<boolean>;
  /** Leaves the project without asking (the open project was deleted). */
  forceCloseProject(): void;
  stayAfterCloseAttempt(): void;
  discardUnsavedAndClose(): Promise<void>;
  saveAndClose(): Promise<void>;
  cancelTranscribeNavBlock(): void;
  confirmTranscribeNavBlock(): Promise<void>;
  requestAppClose(): Promise<void>;
  closeGuardBridge(): AppWindowCloseGuardBridge;
  hasUnsavedFileEdits(): boolean;
  /** Called when the user stays in the unsaved-changes dialog (the welcome navigation drops its pending page). */
  setOnStay(fn: (() => void) | null): void;
}

export function createCloseGate(ctx: WorkspaceContext, lifecycle: ProjectLifecycle, store: StoreApi<CloseGateState> = createCloseGateStore()): CloseGate {
  const show = (patch: Partial<CloseGateState>) => store.setState(patch);
  let pending: PendingAction | null = null;
  let capturedIntent: CloseGateIntent = 'navigate';
  let closeAfterSave = false;
  let onStay: (() => void) | null = null;

  const hasUnsaved = () => ctx.editor().hasUnsavedEdits();
  const transcribing = () => {
    const s = ctx.get();
    return isTranscribeBusy(s.busy, s.busyReason);
  };

  const setPending = (p: PendingAction | null) => {
    const previous = pending;
    pending = p;
    if (previous && previous !== p) previous.settle(false);
  };
  const takePending = (): PendingAction | null => {
    const p = pending;
    pending = null;
    return p;
  };

  const makePending = (action: () => void | Promise<void>): { p: PendingAction; done: Promise<boolean> } => {
    let settle!: (ran: boolean) => void;
    const done = new Promise<boolean>((resolve) => {
      settle = resolve;
    });
    let settled = false;
    const p: PendingAction = {
      run: async () => {
        try {
          await action();
        } finally {
          if (!settled) {
            settled = true;
            settle(true);
          }
        }
      },
      settle: (ran) => {
        if (settled) return;
        settled = true;
        settle(ran);
      },
    };
    return { p, done };
  };

  const runNow = async (p: PendingAction) => {
    try {
      await p.run();
    } catch (err) {
      ctx.setError(ctx.errorText(err));
    }
  };

  /** Transcription first, then unsaved edits; else the action runs at once. */
  const requestNavigateWithGuards = (action: () => void | Promise<void>): Promise<boolean> => {
    const { p, done } = makePending(action);
    switch (decideNavigateGuard(transcribing(), hasUnsaved())) {
      case 'transcribe-block':
        setPending(p);
        capturedIntent = 'navigate';
        show({ transcribeNavBlockOpen: true });
        break;
      case 'unsaved-block':
        setPending(p);
        show({ closeGateIntent: 'navigate', closeGateOpen: true });
        break;
      default:
        void runNow(p);
    }
    return done;
  };

  const requestNavigateWithUnsavedCheck = (p: PendingAction, intent: CloseGateIntent) => {
    if (hasUnsaved()) {
      setPending(p);
      show({ closeGateIntent: intent, closeGateOpen: true });
      return;
    }
    void runNow(p);
  };

  const persistLeaving = (fileId: string | null) => {
    logDesktopUi('INFO', `[fvsr] persistLeaving file=${fileId ?? 'null'}`);
    if (!fileId) return;
    const editor = ctx.editor();
    const snapshot = editor.takeViewStateSnapshot(fileId);
    if (snapshot !== null && snapshot !== undefined) editor.storeFileViewState(fileId, snapshot);
  };

  /** Closes the open file without asking; the rows are re-read so durations probed meanwhile show. */
  const performCloseFile = async (rereadRows = true) => {
    const leaving = ctx.get().currentFileId;
    persistLeaving(leaving);
    if (leaving) await ctx.editor().beforeOpenFileSwitch();
    lifecycle.closeFile();
    const editor = ctx.editor();
    editor.clearSavedBaseline();
    editor.clearUndoHistory();
    const project = ctx.get().current;
    if (!project || !rereadRows) return;
    try {
      const files = await listFiles(project.id);
      const now = ctx.get().current;
      if (now && now.id === project.id) ctx.set({ current: { ...now, files } });
    } catch {
      // the rows stay as they were
    }
  };

  const leaveProject = async () => {
    ctx.set({ current: null });
    await performCloseFile(false);
    ctx.editor().clearTranscribeHints();
  };

  const doOpenFile = async (fileId: string): Promise<SegmentDto[] | null> => {
    const open = ctx.get().currentFileId;
    if (open && open !== fileId) {
      persistLeaving(open);
      await ctx.editor().beforeOpenFileSwitch();
    }
    const segments = await lifecycle.openFile(fileId);
    if (segments) {
      ctx.editor().markSavedBaseline(segments);
      if (ctx.get().currentFileId === fileId) ctx.editor().restoreLeftEdits(fileId);
      const project = ctx.get().current;
      if (project && ctx.get().currentFileId === fileId) writeLastWorkspace({ projectId: project.id, fileId });
    }
    return segments;
  };

  /** Loads and applies a project; the caller holds the busy state. */
  const loadAndApply = async (projectId: string): Promise<boolean> => {
    ctx.setError('');
    try {
      const detail = await loadProjectDetail(projectId);
      const s = ctx.get();
      const same = s.current?.id === projectId;
      if (same && s.currentFileId !== null && hasUnsaved() && detail.files.some((f) => f.id === s.currentFileId)) {
        lifecycle.applyDetail(detail);
        return true;
      }
      if (!same || s.currentFileId !== null) await performCloseFile(false);
      lifecycle.applyDetail(detail);
      if (detail.files.length === 0) ctx.editor().clearSavedBaseline();
      return true;
    } catch (err) {
      ctx.set({ current: null });
      await performCloseFile(false);
      ctx.setError(ctx.errorText(err));
      return false;
    }
  };

  const performLoadProject = async (projectId: string): Promise<boolean> => {
    ctx.beginBusy('load');
    try {
      return await loadAndApply(projectId);
    } finally {
      ctx.endBusy();
    }
  };

  const requestAppClose = async () => {
    persistLeaving(ctx.get().currentFileId);
    closeAfterSave = true;
    show({ closeGateOpen: false });
    setPending(null);
    try {
      await destroyMainWindow();
    } catch (err) {
      closeAfterSave = false;
      ctx.setError(ctx.errorText(err));
    }
  };

  const openWorkspaceFileNow = async (projectId: string, fileId: string): Promise<boolean> => {
    ctx.set({ openingWorkspaceTarget: { projectId, fileId } });
    ctx.beginBusy('load');
    try {
      let ok = true;
      if (ctx.get().current?.id !== projectId) ok = await loadAndApply(projectId);
      const segments = ok ? await doOpenFile(fileId) : null;
      if (!segments && ctx.get().current?.id !== projectId) {
        ctx.set({ current: null });
        await performCloseFile(false);
      }
      return segments !== null;
    } finally {
      ctx.set({ openingWorkspaceTarget: null });
      ctx.endBusy();
    }
  };

  /** The dialog closes and what it held back goes ahead: the application closes, or the pending action runs. */
  const leaveAfterUnsavedDialog = async (intent: CloseGateIntent) => {
    show({ closeGateOpen: false });
    if (intent === 'app-quit') {
      await requestAppClose();
      return;
    }
    const p = takePending();
    if (p) await runNow(p);
  };

  const gate: CloseGate = {
    store,
    hasUnsavedFileEdits: hasUnsaved,
    setOnStay: (fn) => {
      onStay = fn;
    },

    async openFile(fileId) {
      const s = ctx.get();
      switch (decideOpenFile(s.currentFileId, fileId, hasUnsaved())) {
        case 'noop-same-file-dirty':
          return false;
        case 'open-guarded': {
          let opened = false;
          const ran = await requestNavigateWithGuards(async () => {
            opened = (await doOpenFile(fileId)) !== null;
          });
          return ran && opened;
        }
        default:
          return (await doOpenFile(fileId)) !== null;
      }
    },

    closeFile: () => requestNavigateWithGuards(() => performCloseFile()),
    closeFileNow: () => performCloseFile(),
    openFileNow: async (fileId) => (await doOpenFile(fileId)) !== null,
    closeProject: () => requestNavigateWithGuards(leaveProject),
    forceCloseProject: () => {
      lifecycle.closeProject();
      const editor = ctx.editor();
      editor.clearSavedBaseline();
      editor.clearUndoHistory();
      editor.clearTranscribeHints();
    },

    async loadProject(projectId) {
      const s = ctx.get();
      if (s.busy) return false;
      const decision = decideLoadProject(s.current?.id ?? null, projectId, hasUnsaved(), s.currentFileId);
      if (decision === 'load-guarded') {
        let ok = false;
        const ran = await requestNavigateWithGuards(async () => {
          ok = await performLoadProject(projectId);
        });
        return ran && ok;
      }
      return performLoadProject(projectId);
    },

    async loadProjectAfterImport(projectId, preferredFileId) {
      ctx.beginBusy('load');
      try {
        ctx.setError('');
        let detail;
        try {
          detail = await loadProjectDetail(projectId);
        } catch (err) {
          ctx.set({ current: null });
          await performCloseFile(false);
          ctx.setError(ctx.errorText(err));
          return false;
        }
        lifecycle.applyDetail(detail);
        // The library's rows count the project's files.
        await lifecycle.refreshProjects();
        if (detail.files.length === 0) {
          if (ctx.get().currentFileId !== null) await performCloseFile(false);
          else ctx.editor().clearSavedBaseline();
          return true;
        }
        let target = preferredFileId ? detail.files.find((f) => f.id === preferredFileId) : undefined;
        if (!target) target = [...detail.files].sort((a, b) => b.updated_at_ms - a.updated_at_ms)[0];
        // Bypasses the same-file rule so replaced segments show.
        if (target) await doOpenFile(target.id);
        return true;
      } finally {
        ctx.endBusy();
      }
    },

    async refreshProjectHub(projectId) {
      ctx.beginBusy('load');
      try {
        const detail = await loadProjectDetail(projectId);
        if (ctx.get().current?.id === projectId) {
          lifecycle.applyDetail(detail);
          if (detail.files.length === 0) ctx.editor().clearSavedBaseline();
        }
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      } finally {
        ctx.endBusy();
      }
      refreshRecentWorkspaceFiles();
    },

    async openWorkspaceFile(projectId, fileId) {
      if (ctx.get().busy) return false;
      let opened = false;
      const ran = await requestNavigateWithGuards(async () => {
        opened = await openWorkspaceFileNow(projectId, fileId);
      });
      return ran && opened;
    },

    async openLastEditorWorkspace() {
      if (ctx.get().busy) return false;
      let opened = false;
      const ran = await requestNavigateWithGuards(async () => {
        let target;
        try {
          target = await resolveEditorResumeTarget(ctx.get().projects);
        } catch (err) {
          ctx.setError(ctx.errorText(err));
          return;
        }
        if (!target) {
          ctx.setError(NO_RESUME_TARGET_TEXT);
          return;
        }
        opened = await openWorkspaceFileNow(target.projectId, target.fileId);
      });
      return ran && opened;
    },

    runWithUnsavedNavigateGate(action) {
      const { p, done } = makePending(action);
      requestNavigateWithUnsavedCheck(p, 'navigate');
      return done;
    },

    stayAfterCloseAttempt() {
      show({ closeGateOpen: false });
      setPending(null);
      onStay?.();
      ctx.editor().resumeAutoSave();
    },

    async discardUnsavedAndClose() {
      const intent = store.getState().closeGateIntent;
      try {
        await leaveAfterUnsavedDialog(intent);
      } finally {
        // Only now: the discarded edits must not be saved while the action runs.
        ctx.editor().resumeAutoSave();
      }
    },

    async saveAndClose() {
      const intent = store.getState().closeGateIntent;
      let saved = false;
      try {
        saved = await ctx.editor().saveSegments();
      } catch {
        saved = false;
      }
      try {
        if (saved) {
          await leaveAfterUnsavedDialog(intent);
          return;
        }
        ctx.setError(SAVE_FAILED_AT_GATE_TEXT);
        if (intent === 'navigate') {
          show({ closeGateOpen: false });
          setPending(null);
        }
      } finally {
        ctx.editor().resumeAutoSave();
      }
    },

    cancelTranscribeNavBlock() {
      show({ transcribeNavBlockOpen: false });
      setPending(null);
      capturedIntent = 'navigate';
    },

    async confirmTranscribeNavBlock() {
      show({ transcribeNavBlockStopping: true, transcribeNavBlockOpen: false });
      const intent = capturedIntent;
      capturedIntent = 'navigate';
      try {
        const p = takePending();
        if (!p) return;
        const editor = ctx.editor();
        try {
          if (ctx.get().busyReason === 'batch_transcribe' && editor.cancelBatchTranscribe) await editor.cancelBatchTranscribe();
          else await editor.cancelTranscribe();
        } catch (err) {
          ctx.setError(ctx.errorText(err));
        }
        requestNavigateWithUnsavedCheck(p, intent);
      } finally {
        show({ transcribeNavBlockStopping: false });
      }
    },

    requestAppClose,

    closeGuardBridge: () => ({
      shouldBlockClose: () => shouldBlockAppClose(transcribing(), hasUnsaved()),
      onBlocked: () => {
        if (transcribing()) {
          const { p } = makePending(requestAppClose);
          setPending(p);
          capturedIntent = 'app-quit';
          show({ transcribeNavBlockOpen: true });
        } else {
          setPending(null);
          show({ closeGateIntent: 'app-quit', closeGateOpen: true });
        }
      },
      isClosingAfterSave: () => closeAfterSave,
      onAllowClose: () => persistLeaving(ctx.get().currentFileId),
    }),
  };
  return gate;
}
