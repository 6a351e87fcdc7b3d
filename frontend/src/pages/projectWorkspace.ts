// The workspace of one page: its state, the close gate and the project,
// file and import operations, assembled in the order they depend on each
// other. Later features plug in through setEditorHooks.
import type { StoreApi } from 'zustand/vanilla';
import { setAppWindowCloseGuardBridge, ensureAppWindowCloseGuardRegistered } from '../services/appWindowCloseGuard';
import { registerActivityNavigation } from '../services/ui/activityFeed';
import { createRecentFilesStore, type RecentFilesStore } from '../stores/recentFilesStore';
import { createWorkspaceNavStore, type WelcomePageId, type GlossaryWorkspaceId, type WorkspaceNavState } from '../stores/workspaceNavStore';
import { createCloseGate, type CloseGate } from './closeGate';
import { createContentBundles, type ContentBundles } from './contentBundles';
import { defaultEditorHooks } from './defaultEditorHooks';
import { createProjectFileMutations, type ProjectFileMutations } from './projectFileMutations';
import { createProjectImports, type ProjectImports } from './projectImports';
import { createProjectLifecycle, type ProjectLifecycle } from './projectLifecycle';
import { createProjectMutations, type ProjectMutations } from './projectMutations';
import { createSegmentEditing, type SegmentEditing } from './segmentEditing';
import { createWorkspaceContext, type WorkspaceContext, type WorkspaceEditorHooks } from './workspaceCore';

export type WorkspaceShellVariant = 'welcome' | 'hub' | 'editor';

/** "editor" while a workspace file is being opened, else by what is open. */
export function resolveWorkspaceShellVariant(s: {
  current: unknown;
  currentFileId: string | null;
  openingWorkspaceTarget: unknown;
}): WorkspaceShellVariant {
  if (s.openingWorkspaceTarget && s.currentFileId === null) return 'editor';
  if (!s.current) return 'welcome';
  return s.currentFileId === null ? 'hub' : 'editor';
}

export interface ProjectWorkspace {
  ctx: WorkspaceContext;
  lifecycle: ProjectLifecycle;
  gate: CloseGate;
  projectOps: ProjectMutations;
  fileOps: ProjectFileMutations;
  imports: ProjectImports;
  bundles: ContentBundles;
  editing: SegmentEditing;
  nav: StoreApi<WorkspaceNavState>;
  recent: RecentFilesStore;
  setEditorHooks(hooks: Partial<WorkspaceEditorHooks>): void;
  /** Leaves the project for a welcome page, which shows once the project is closed. */
  leaveProjectForWelcomePage(page: WelcomePageId, glossaryWorkspace?: GlossaryWorkspaceId): Promise<boolean>;
  /** The sidebar's "主页": the library with the "所有" tab. */
  goProjectsLibrary(): Promise<void>;
  /** Installs the close guard's rules and the activity navigation; fetches the project list. */
  mount(): () => void;
}

export function createProjectWorkspace(): ProjectWorkspace {
  let hooks: WorkspaceEditorHooks = defaultEditorHooks();
  const ctx = createWorkspaceContext(() => hooks);
  const lifecycle = createProjectLifecycle(ctx);
  const editing = createSegmentEditing(ctx, lifecycle);
  hooks = { ...hooks, ...editing.hooks };
  const gate = createCloseGate(ctx, lifecycle);
  const projectOps = createProjectMutations(ctx, lifecycle, gate);
  const fileOps = createProjectFileMutations(ctx, lifecycle, gate);
  const imports = createProjectImports(ctx, gate);
  const bundles = createContentBundles(ctx, lifecycle, gate);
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
    editing,
    nav,
    recent,
    setEditorHooks(next) {
      hooks = { ...hooks, ...next };
      ctx.set((s) => ({ editEpoch: s.editEpoch + 1 }));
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
      setAppWindowCloseGuardBridge(gate.closeGuardBridge());
      registerActivityNavigation({
        get currentProjectId() {
          return ctx.get().current?.id ?? null;
        },
        openWorkspaceFile: (projectId, fileId) => gate.openWorkspaceFile(projectId, fileId),
        loadProject: (projectId) => gate.loadProject(projectId),
        openFile: (fileId) => gate.openFile(fileId),
      });
      void lifecycle.refreshProjects();
      const stopEditing = editing.mount();
      const stopSelection = lifecycle.selection.mount();
      const stopSegmentCount = ctx.store.subscribe((s, prev) => {
        if (s.segments.length !== prev.segments.length) lifecycle.selection.refresh();
      });
      return () => {
        stopSegmentCount();
        stopSelection();
        stopEditing();
        setAppWindowCloseGuardBridge(null);
        registerActivityNavigation(null);
      };
    },
  };
}
