// Creating, renaming, describing and deleting projects. The rename draft
// and the dialogs' state live in this controller's own store.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { pickAudioPath, pickTextPath } from '../ipc/dialogApi';
import { createEmptyProject, createProjectFromAudio, createProjectFromText } from '../ipc/projectApi';
import { deleteProject, renameProject, updateProjectMetadata } from '../ipc/projectCrudApi';
import type { RawProjectDetail } from '../ipc/types/project';
import { normalizeRecordedAtForSave, UNNAMED_PROJECT } from '../components/project/projectNaming';
import type { CloseGate } from './closeGate';
import type { ProjectLifecycle } from './projectLifecycle';
import type { WorkspaceContext } from './workspaceCore';
import type { CreateProjectSource, CreateProjectOutcome, PendingProjectDelete } from '../contracts/project';
import type { ProjectMetadataForm } from '../services/project/projectMetadataForm';

export interface ProjectOpsState {
  isRenamingProject: boolean;
  renamingProjectId: string | null;
  renameProjectDraft: string;
  projectMetadataDialogOpen: boolean;
  projectMetadataAfterCreate: boolean;
  pendingProjectDelete: PendingProjectDelete | null;
}

export interface ProjectMutations {
  store: StoreApi<ProjectOpsState>;
  beginRenameProject(currentName: string, projectId?: string | null): void;
  cancelRenameProject(): void;
  setRenameProjectDraft(draft: string): void;
  commitRenameProject(): Promise<void>;
  openProjectMetadataDialog(options?: { afterCreate?: boolean }): void;
  closeProjectMetadataDialog(): void;
  saveProjectMetadata(form: ProjectMetadataForm): Promise<void>;
  requestDeleteProject(projectId: string, projectName: string): void;
  cancelDeleteProject(): void;
  confirmDeleteProject(): Promise<void>;
  setNewName(name: string): void;
  /** The creation dialog's submit: the typed name, and where the first file comes from. */
  createProject(source: CreateProjectSource, typedName: string): Promise<CreateProjectOutcome>;
}

export function createProjectMutations(
  ctx: WorkspaceContext,
  lifecycle: ProjectLifecycle,
  gate: CloseGate,
): ProjectMutations {
  const store = createStore<ProjectOpsState>()(() => ({
    isRenamingProject: false,
    renamingProjectId: null,
    renameProjectDraft: '',
    projectMetadataDialogOpen: false,
    projectMetadataAfterCreate: false,
    pendingProjectDelete: null,
  }));
  const set = (patch: Partial<ProjectOpsState>) => store.setState(patch);
  const openMetadata = (options: { afterCreate?: boolean } = {}) => {
    const s = ctx.get();
    if (s.busy) return;
    if (!s.current && !options.afterCreate) return;
    set({ projectMetadataAfterCreate: options.afterCreate === true, projectMetadataDialogOpen: true });
  };

  return {
    store,
    beginRenameProject(currentName, projectId) {
      set({
        isRenamingProject: true,
        renamingProjectId: projectId ?? ctx.get().current?.id ?? null,
        renameProjectDraft: currentName,
      });
    },
    cancelRenameProject() {
      set({ isRenamingProject: false, renamingProjectId: null, renameProjectDraft: '' });
    },
    setRenameProjectDraft(draft) {
      set({ renameProjectDraft: draft });
    },
    async commitRenameProject() {
      const s = ctx.get();
      const r = store.getState();
      const target = r.renamingProjectId ?? s.current?.id ?? null;
      const name = r.renameProjectDraft.trim();
      if (!target || name === '' || s.busy) return;
      try {
        const detail = await renameProject(target, name);
        set({ isRenamingProject: false, renamingProjectId: null, renameProjectDraft: '' });
        if (ctx.get().current?.id === target) {
          ctx.set({ current: detail });
          await gate.refreshProjectHub(target);
        }
        await lifecycle.refreshProjects();
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      }
    },

    openProjectMetadataDialog: openMetadata,
    closeProjectMetadataDialog() {
      set({ projectMetadataDialogOpen: false, projectMetadataAfterCreate: false });
    },
    async saveProjectMetadata(form) {
      const s = ctx.get();
      const project = s.current;
      if (!project || s.busy) return;
      const name = form.name.trim() === '' ? UNNAMED_PROJECT : form.name.trim();
      try {
        if (name !== project.name) await renameProject(project.id, name);
        const detail = await updateProjectMetadata(project.id, {
          narrator: form.narrator,
          recorded_at: normalizeRecordedAtForSave(form.recorded_at),
          location: form.location,
          subject: form.subject,
          transcriber: form.transcriber,
        });
        if (ctx.get().current?.id === project.id) ctx.set({ current: detail });
        await lifecycle.refreshProjects();
        await gate.refreshProjectHub(project.id);
        set({ projectMetadataDialogOpen: false, projectMetadataAfterCreate: false });
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      }
    },

    requestDeleteProject(projectId, projectName) {
      if (ctx.get().busy) return;
      set({ pendingProjectDelete: { projectId, projectName } });
    },
    cancelDeleteProject() {
      set({ pendingProjectDelete: null });
    },
    async confirmDeleteProject() {
      const pendingDelete = store.getState().pendingProjectDelete;
      if (!pendingDelete || ctx.get().busy) return;
      set({ pendingProjectDelete: null });
      ctx.beginBusy('delete');
      ctx.setError('');
      try {
        await deleteProject(pendingDelete.projectId);
        if (ctx.get().current?.id === pendingDelete.projectId) gate.forceCloseProject();
      } catch (err) {
        ctx.setError(ctx.errorText(err));
      } finally {
        ctx.endBusy();
      }
      await lifecycle.refreshProjects();
    },

    setNewName(name) {
      ctx.set({ newName: name });
    },

    async createProject(source, typedName) {
      ctx.set({ newName: typedName });
      const name = typedName.trim() === '' ? UNNAMED_PROJECT : typedName.trim();
      try {
        let detail: RawProjectDetail;
        if (source === 'empty') {
          detail = await createEmptyProject(name);
        } else {
          const path = source === 'audio' ? await pickAudioPath() : await pickTextPath();
          if (path === null) return 'cancelled';
          detail = source === 'audio' ? await createProjectFromAudio(name, path) : await createProjectFromText(name, path);
        }
        lifecycle.applyDetail(detail);
        await lifecycle.refreshProjects();
        openMetadata({ afterCreate: true });
        return 'created';
      } catch (err) {
        ctx.setError(ctx.errorText(err));
        return 'failed';
      }
    },
  };
}
