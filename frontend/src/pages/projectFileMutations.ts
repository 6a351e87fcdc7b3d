// Rename, delete, move, copy and reveal of one file of a project.
import {
  copyFileToProject,
  deleteFile,
  moveFileToProject,
  renameFile,
  revealFileInFileManager,
  revealProjectInFileManager,
} from '../ipc/fileApi';
import { toast } from '../services/ui/toast';
import { invalidateProjectFilesCaches } from '../components/library/projectFilesCacheBridge';
import type { CloseGate } from './closeGate';
import type { ProjectLifecycle } from './projectLifecycle';
import type { PendingFilePlacement, FileMoveRequest } from '../contracts/project';
import type { WorkspaceContext } from './workspaceCore';

export const MOVE_CANCELLED_OPEN_TEXT = '已取消移动：文件仍处于打开状态。';

export interface ProjectFileMutations {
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

export function createProjectFileMutations(
  ctx: WorkspaceContext,
  lifecycle: ProjectLifecycle,
  gate: CloseGate,
): ProjectFileMutations {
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
    beginRenameProjectFile(fileId, currentName, sourceProjectId) {
      ctx.set({
        renamingProjectFileId: fileId,
        renameProjectFileSourceId: sourceProjectId ?? ctx.get().current?.id ?? null,
        renameProjectFileDraft: currentName,
      });
    },
    cancelRenameProjectFile() {
      ctx.set({ renamingProjectFileId: null, renameProjectFileSourceId: null, renameProjectFileDraft: '' });
    },
    setRenameProjectFileDraft(draft) {
      ctx.set({ renameProjectFileDraft: draft });
    },
    async commitRenameProjectFile() {
      const s = ctx.get();
      const fileId = s.renamingProjectFileId;
      const projectId = s.renameProjectFileSourceId ?? s.current?.id ?? null;
      const name = s.renameProjectFileDraft.trim();
      if (!fileId || name === '' || s.busy) return;
      try {
        await renameFile(fileId, name);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
        return;
      }
      ctx.set({ renamingProjectFileId: null, renameProjectFileSourceId: null, renameProjectFileDraft: '' });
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
      ctx.set({ pendingProjectFileDelete: { fileId, fileName, sourceProjectId: source } });
    },
    cancelDeleteProjectFile() {
      ctx.set({ pendingProjectFileDelete: null });
    },
    async confirmDeleteProjectFile() {
      const s = ctx.get();
      const pendingDelete = s.pendingProjectFileDelete;
      if (!pendingDelete || s.busy) return;
      if (!(await closeIfOpen(pendingDelete.fileId))) return;
      try {
        await deleteFile(pendingDelete.fileId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
        return;
      }
      ctx.set({ pendingProjectFileDelete: null });
      await lifecycle.refreshProjects();
      if (ctx.get().current?.id === pendingDelete.sourceProjectId) await gate.refreshProjectHub(pendingDelete.sourceProjectId);
      invalidateProjectFilesCaches([pendingDelete.sourceProjectId]);
    },

    requestMoveProjectFile(req) {
      if (ctx.get().busy || req.sourceProjectId === req.destProjectId) return;
      ctx.set({ pendingProjectFileMove: req });
    },
    cancelMoveProjectFile() {
      ctx.set({ pendingProjectFileMove: null });
    },
    async confirmMoveProjectFile() {
      const s = ctx.get();
      const req = s.pendingProjectFileMove;
      if (!req || s.busy) return;
      try {
        await move(req.fileId, req.sourceProjectId, req.destProjectId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      } finally {
        ctx.set({ pendingProjectFileMove: null });
      }
    },
    async moveProjectFileNow(req) {
      if (ctx.get().busy || req.sourceProjectId === req.destProjectId) return;
      try {
        await move(req.fileId, req.sourceProjectId, req.destProjectId);
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      }
    },

    requestCopyProjectFile(req) {
      if (ctx.get().busy) return;
      ctx.set({ pendingProjectFileCopy: req });
    },
    cancelCopyProjectFile() {
      ctx.set({ pendingProjectFileCopy: null });
    },
    async confirmCopyProjectFile() {
      const s = ctx.get();
      const req = s.pendingProjectFileCopy;
      if (!req || s.busy) return;
      try {
        const r = await copyFileToProject(req.fileId, req.destProjectId);
        toast.success(r.renamed ? `复制完成，已重命名为「${r.finalName}」` : '复制完成');
        ctx.set({ pendingProjectFileCopy: null });
        await refreshAfterPlacement(req.sourceProjectId, req.destProjectId);
      } catch (err) {
        ctx.set({ pendingProjectFileCopy: null });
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
