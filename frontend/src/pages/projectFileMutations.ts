// Rename, delete, move, copy and reveal of one file of a project. The
// rename draft and the pending confirmations live in this controller's own
// store.
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  copyFileToProject,
  deleteFile,
  moveFileToProject,
  renameFile,
  revealFileInFileManager,
  revealProjectInFileManager,
} from '../ipc/fileApi';
import { toast } from '../services/ui/toast';
import { invalidateProjectFilesCaches } from '../services/welcome/projectFilesCacheBridge';
import type { CloseGate } from './closeGate';
import type { ProjectLifecycle } from './projectLifecycle';
import type { PendingFileDelete, PendingFilePlacement, FileMoveRequest } from '../contracts/project';
import type { WorkspaceContext } from './workspaceCore';

export const MOVE_CANCELLED_OPEN_TEXT = '已取消移动：文件仍处于打开状态。';

export interface ProjectFileOpsState {
  renamingProjectFileId: string | null;
  renameProjectFileSourceId: string | null;
  renameProjectFileDraft: string;
  pendingProjectFileDelete: PendingFileDelete | null;
  pendingProjectFileMove: PendingFilePlacement | null;
  pendingProjectFileCopy: PendingFilePlacement | null;
}

export interface ProjectFileMutations {
  store: StoreApi<ProjectFileOpsState>;
  beginRenameProjectFile(fileId: string, currentName: string, sourceProjectId?: string | null): void;
  cancelRenameProjectFile(): void;
  setRenameProjectFileDraft(draft: string): void;
  commitRenameProjectFile(): Promise<void>;
  requestDeleteProjectFile(fileId: string, fileName: string, sourceProjectId?: string | null): void;
  cancelDeleteProjectFile(): void;
  confirmDeleteProjectFile(): Promise<void>;
  requestMoveProjectFile(req: PendingFilePlacement): void;
  cancelMoveProjectFile(): void;
  confirmMoveProjectFile(): Promise<void>;
  moveProjectFileNow(req: FileMoveRequest): Promise<void>;
  requestCopyProjectFile(req: PendingFilePlacement): void;
  cancelCopyProjectFile(): void;
  confirmCopyProjectFile(): Promise<void>;
  revealProjectLocation(projectId: string): Promise<void>;
  revealFileLocation(fileId: string): Promise<void>;
}

function whenIdle(ctx: WorkspaceContext): Promise<void> {
  if (!ctx.get().busy) return Promise.resolve();
  return new Promise((resolve) => {
    const off = ctx.store.subscribe((s) => {
      if (s.busy) return;
      off();
      resolve();
    });
  });
}

export function createProjectFileMutations(
  ctx: WorkspaceContext,
  lifecycle: ProjectLifecycle,
  gate: CloseGate,
): ProjectFileMutations {
  const store = createStore<ProjectFileOpsState>()(() => ({
    renamingProjectFileId: null,
    renameProjectFileSourceId: null,
    renameProjectFileDraft: '',
    pendingProjectFileDelete: null,
    pendingProjectFileMove: null,
    pendingProjectFileCopy: null,
  }));
  const set = (patch: Partial<ProjectFileOpsState>) => store.setState(patch);
  const own = () => store.getState();
  /** True when the file is not open or was closed; false when the user stayed with it. */
  const closeIfOpen = async (fileId: string): Promise<boolean> => {
    if (ctx.get().currentFileId !== fileId) return true;
    return gate.runWithUnsavedNavigateGate(() => gate.closeFileNow());
  };

  const refreshAfterPlacement = async (sourceProjectId: string, destProjectId: string) => {
    await lifecycle.refreshProjects();
    const open = ctx.get().current?.id;
    if (open && (open === sourceProjectId || open === destProjectId)) await gate.refreshProjectHub(open);
    invalidateProjectFilesCaches([sourceProjectId, destProjectId]);
  };

  const move = async (fileId: string, sourceProjectId: string, destProjectId: string) => {
    try {
      if (!(await closeIfOpen(fileId))) throw new Error(MOVE_CANCELLED_OPEN_TEXT);
      const r = await moveFileToProject(fileId, destProjectId);
      toast.success(r.renamed ? `移动完成，已重命名为「${r.finalName}」` : '移动完成');
    } finally {
      // The back end may have moved the storage back, or only part of it.
      await refreshAfterPlacement(sourceProjectId, destProjectId);
    }
  };

  return {
    store,
    beginRenameProjectFile(fileId, currentName, sourceProjectId) {
      set({
        renamingProjectFileId: fileId,
        renameProjectFileSourceId: sourceProjectId ?? ctx.get().current?.id ?? null,
        renameProjectFileDraft: currentName,
      });
    },
    cancelRenameProjectFile() {
      set({ renamingProjectFileId: null, renameProjectFileSourceId: null, renameProjectFileDraft: '' });
    },
    setRenameProjectFileDraft(draft) {
      set({ renameProjectFileDraft: draft });
    },
    async commitRenameProjectFile() {
      const s = ctx.get();
      const fileId = own().renamingProjectFileId;
      const projectId = own().renameProjectFileSourceId ?? s.current?.id ?? null;
      const name = own().renameProjectFileDraft.trim();
      if (!fileId || name === '' || s.busy) return;
      try {
        await renameFile(fileId, name);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
        return;
      }
      set({ renamingProjectFileId: null, renameProjectFileSourceId: null, renameProjectFileDraft: '' });
      if (projectId) {
        if (ctx.get().current?.id === projectId) await gate.refreshProjectHub(projectId);
        invalidateProjectFilesCaches([projectId]);
      }
      await lifecycle.refreshProjects();
    },

    requestDeleteProjectFile(fileId, fileName, sourceProjectId) {
      const s = ctx.get();
      const source = sourceProjectId ?? s.current?.id ?? null;
      if (s.busy || !source) return;
      set({ pendingProjectFileDelete: { fileId, fileName, sourceProjectId: source } });
    },
    cancelDeleteProjectFile() {
      set({ pendingProjectFileDelete: null });
    },
    async confirmDeleteProjectFile() {
      const s = ctx.get();
      const pendingDelete = own().pendingProjectFileDelete;
      if (!pendingDelete || s.busy) return;
      if (!(await closeIfOpen(pendingDelete.fileId))) return;
      try {
        await deleteFile(pendingDelete.fileId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
        return;
      }
      set({ pendingProjectFileDelete: null });
      await lifecycle.refreshProjects();
      if (ctx.get().current?.id === pendingDelete.sourceProjectId) await gate.refreshProjectHub(pendingDelete.sourceProjectId);
      invalidateProjectFilesCaches([pendingDelete.sourceProjectId]);
    },

    requestMoveProjectFile(req) {
      if (ctx.get().busy || req.sourceProjectId === req.destProjectId) return;
      set({ pendingProjectFileMove: req });
    },
    cancelMoveProjectFile() {
      set({ pendingProjectFileMove: null });
    },
    async confirmMoveProjectFile() {
      const s = ctx.get();
      const req = own().pendingProjectFileMove;
      if (!req || s.busy) return;
      try {
        await move(req.fileId, req.sourceProjectId, req.destProjectId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      } finally {
        set({ pendingProjectFileMove: null });
      }
    },
    async moveProjectFileNow(req) {
      if (req.sourceProjectId === req.destProjectId) return;
      // A drag can only begin while the workspace is idle; work that began
      // meanwhile (an opening or a save settling) is waited for, so that the
      // drop the user saw taken is not lost.
      await whenIdle(ctx);
      try {
        await move(req.fileId, req.sourceProjectId, req.destProjectId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      }
    },

    requestCopyProjectFile(req) {
      if (ctx.get().busy) return;
      set({ pendingProjectFileCopy: req });
    },
    cancelCopyProjectFile() {
      set({ pendingProjectFileCopy: null });
    },
    async confirmCopyProjectFile() {
      const s = ctx.get();
      const req = own().pendingProjectFileCopy;
      if (!req || s.busy) return;
      try {
        const r = await copyFileToProject(req.fileId, req.destProjectId);
        toast.success(r.renamed ? `复制完成，已重命名为「${r.finalName}」` : '复制完成');
        set({ pendingProjectFileCopy: null });
        await refreshAfterPlacement(req.sourceProjectId, req.destProjectId);
      } catch (err) {
        set({ pendingProjectFileCopy: null });
        ctx.setError(ctx.errorText(err));
      }
    },

    async revealProjectLocation(projectId) {
      try {
        await revealProjectInFileManager(projectId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      }
    },
    async revealFileLocation(fileId) {
      try {
        await revealFileInFileManager(fileId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      }
    },
  };
}
