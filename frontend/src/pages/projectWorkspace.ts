// The workspace of one page: its state, the close gate and the project,
// file and import operations, assembled in the order they depend on each
// other. Later features plug in through setEditorHooks.
import type { WorkspaceNavigation } from '../contracts/workspace';
import type { ContentBundles, DeliveryTools } from '../contracts/delivery';
import type { SegmentMarks } from '../contracts/editing';
import type { LocalAsrController } from '../features/localAsr';
import { createLocalAsrController, SUPERVISOR_POLL_MS } from '../features/localAsr/views';
import type { BatchTranscribeQueueController, TranscribeJobController, TranscriptionHost } from '../features/transcription';
import { createBatchTranscribeQueueController, createTranscribeJobController } from '../features/transcription/views';
import { resolveWorkspaceShellVariant } from '../services/workspaceShellVariant';
import { setAppWindowCloseGuardBridge, ensureAppWindowCloseGuardRegistered } from '../services/appWindowCloseGuard';
import { registerActivityNavigation } from '../services/ui/activityFeed';
import { toast } from '../services/ui/toast';
import { listProjects } from '../ipc/projectApi';
import { createRecentFilesStore } from '../stores/recentFilesStore';
import { createWorkspaceNavStore } from '../stores/workspaceNavStore';
import { createCloseGate, createCloseGateStore, type CloseGate } from './closeGate';
import { createContentBundles } from './contentBundles';
import { createDeliveryTools } from './deliveryTools';
import { defaultEditorHooks } from './defaultEditorHooks';
import { createProjectFileMutations, type ProjectFileMutations } from './projectFileMutations';
import { createProjectImports, type ProjectImports } from './projectImports';
import { createProjectLifecycle, type ProjectLifecycle } from './projectLifecycle';
import { createProjectMutations, type ProjectMutations } from './projectMutations';
import { createSegmentMarks } from './segmentMarks';
import { createInlineCorrection, type InlineCorrection } from './inlineCorrection';
import { createSegmentEditing, type SegmentEditing } from './segmentEditing';
import { createWorkspaceContext, type WorkspaceContext, type WorkspaceEditorHooks } from './workspaceCore';
import { registerEnvironmentCapabilityDeps } from '../services/environment/environmentCapability';
import { isTranscribeBusy } from '../services/closeGateDecision';
import { createOnboardingAutoSync } from './onboardingAutoSync';

export const ACTIVITY_PROJECT_GONE_TEXT = '该项目已被删除，无法打开。';

export interface ProjectWorkspace extends WorkspaceNavigation {
  ctx: WorkspaceContext;
  lifecycle: ProjectLifecycle;
  gate: CloseGate;
  projectOps: ProjectMutations;
  fileOps: ProjectFileMutations;
  imports: ProjectImports;
  bundles: ContentBundles;
  delivery: DeliveryTools;
  editing: SegmentEditing;
  marks: SegmentMarks;
  inline: InlineCorrection;
  asr: LocalAsrController;
  transcribe: TranscribeJobController;
  batch: BatchTranscribeQueueController;
  setEditorHooks(hooks: Partial<WorkspaceEditorHooks>): void;
  /** Installs the close guard's rules and the activity navigation; fetches the project list. */
  mount(): () => void;
}

export function createProjectWorkspace(): ProjectWorkspace {
  let hooks: WorkspaceEditorHooks = defaultEditorHooks();
  const ctx = createWorkspaceContext(() => hooks);
  // The local ASR controller comes first: the lifecycle's preflight and soft wake are its.
  const asr = createLocalAsrController({
    isTranscribing: () => isTranscribeBusy(ctx.get().busy, ctx.get().busyReason),
    isBusy: () => ctx.get().busy,
    supervisorPollMs: SUPERVISOR_POLL_MS,
  });
  const lifecycle = createProjectLifecycle(ctx);
  const gateStore = createCloseGateStore();
  const editing = createSegmentEditing(ctx, lifecycle, gateStore);
  hooks = { ...hooks, ...editing.hooks };
  const marks = createSegmentMarks(ctx, editing);
  const inline = createInlineCorrection(ctx, editing);
  // The transcription controller and the close gate need each other: the
  // controller reaches the gate through this reference, filled once it exists.
  let gateRef: CloseGate | null = null;
  const lateGate = (): CloseGate => {
    if (!gateRef) throw new Error('closeGate not ready');
    return gateRef;
  };
  // What the runs need of this workspace (the feature's port to its host).
  const host: TranscriptionHost = { ctx, lifecycle, publish: editing.publish, gate: lateGate };
  const transcribe = createTranscribeJobController({
    ...host,
    asr,
    cancelAutoSave: () => editing.autoSave.cancel(),
    onTranscribeSuccess: (segments) => {
      editing.publish.publishStructure(segments);
      ctx.editor().markSavedBaseline(segments);
    },
  });
  const gate = createCloseGate(ctx, lifecycle, gateStore);
  gateRef = gate;
  const batch = createBatchTranscribeQueueController({
    ctx: host.ctx,
    gate: host.gate,
    job: transcribe,
    asr,
    hasUnsavedEdits: () => ctx.editor().hasUnsavedEdits(),
  });
  hooks = {
    ...hooks,
    cancelTranscribe: () => transcribe.cancelTranscribe(),
    cancelBatchTranscribe: () => batch.cancelBatchTranscribe(),
    clearTranscribeHints: () => transcribe.applyDetailClearTranscribe(),
    onDetailApplied: () => transcribe.applyDetailClearTranscribe(),
  };
  const projectOps = createProjectMutations(ctx, lifecycle, gate);
  const fileOps = createProjectFileMutations(ctx, lifecycle, gate);
  const imports = createProjectImports(ctx, gate);
  const bundles = createContentBundles(ctx, lifecycle, gate);
  const delivery = createDeliveryTools({ ctx, editing, transcribe, bundles });
  const nav = createWorkspaceNavStore();
  gate.setOnStay(() => nav.setState({ pendingPage: null, pendingGlossaryWorkspace: null, pendingLedgerTab: null }));
  const recent = createRecentFilesStore(() => ctx.get().projects);
  // The ledger follows the library at once, when the open project is closed,
  // and when its tab is chosen again.
  ctx.store.subscribe((s, prev) => {
    if (s.projects !== prev.projects) recent.onProjects(s.projects);
    if (prev.current !== null && s.current === null) recent.refresh();
  });
  nav.subscribe((s, prev) => {
    if (s.ledgerTab === 'recent' && prev.ledgerTab !== 'recent') recent.refresh();
  });

  const variant = () => resolveWorkspaceShellVariant(ctx.get());

  return {
    ctx,
    lifecycle,
    gate,
    projectOps,
    fileOps,
    imports,
    bundles,
    delivery,
    editing,
    marks,
    inline,
    asr,
    transcribe,
    batch,
    nav,
    recent,
    setEditorHooks(next) {
      hooks = { ...hooks, ...next };
    },

    async leaveProjectForWelcomePage(page, glossaryWorkspace) {
      if (!ctx.get().current) {
        nav.setState({ welcomePage: page, ...(glossaryWorkspace ? { glossaryWorkspace } : {}) });
        return true;
      }
      nav.setState({ pendingPage: page, pendingGlossaryWorkspace: glossaryWorkspace ?? null });
      return gate.closeProject();
    },

    async goProjectsLibrary() {
      if (variant() === 'editor') {
        nav.setState({ pendingPage: 'home', pendingLedgerTab: 'all' });
        await gate.closeProject();
        return;
      }
      nav.setState({ welcomePage: 'home', ledgerTab: 'all' });
    },

    mount() {
      ensureAppWindowCloseGuardRegistered();
      const releaseCloseGuard = setAppWindowCloseGuardBridge(gate.closeGuardBridge());
      // An old notice may point at a project deleted since: it says so, not the database's "no rows".
      const projectGone = async (projectId: string): Promise<boolean> => {
        if (ctx.get().current?.id === projectId) return false;
        let projects;
        try {
          projects = await listProjects();
        } catch {
          return false; // the open itself reports the failure
        }
        ctx.set({ projects });
        if (projects.some((p) => p.id === projectId)) return false;
        toast.warning(ACTIVITY_PROJECT_GONE_TEXT);
        return true;
      };
      const releaseNavigation = registerActivityNavigation({
        get currentProjectId() {
          return ctx.get().current?.id ?? null;
        },
        openWorkspaceFile: async (projectId, fileId) => !(await projectGone(projectId)) && gate.openWorkspaceFile(projectId, fileId),
        loadProject: async (projectId) => !(await projectGone(projectId)) && gate.loadProject(projectId),
        openFile: (fileId) => gate.openFile(fileId),
      });
      void lifecycle.refreshProjects();
      const stopEditing = editing.mount();
      const stopInline = inline.mount();
      const stopSelection = lifecycle.selection.mount();
      const stopSegmentCount = ctx.store.subscribe((s, prev) => {
        if (s.segments.length !== prev.segments.length) lifecycle.selection.refresh();
      });
      const stopAsr = asr.mount();
      const stopTranscribe = transcribe.mount();
      const unregister = registerEnvironmentCapabilityDeps(asr.capabilityDeps());
      const stopOnboarding = createOnboardingAutoSync({ ctx, asr, transcribe }).mount();
      const stopUnload = ctx.store.subscribe((s, prev) => {
        if (s.currentFileId !== prev.currentFileId) asr.noteOpenFileChanged(s.currentFileId);
      });
      asr.noteOpenFileChanged(ctx.get().currentFileId);
      return () => {
        stopUnload();
        stopOnboarding();
        unregister();
        stopTranscribe();
        stopAsr();
        stopSegmentCount();
        stopSelection();
        stopInline();
        stopEditing();
        releaseCloseGuard();
        releaseNavigation();
      };
    },
  };
}
