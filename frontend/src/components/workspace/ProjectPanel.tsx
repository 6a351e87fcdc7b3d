// The workspace: the welcome home, the project hub or the editor, the busy
// overlay and the dialog host, all driven by the one controller record.
import { useCallback, useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { WorkspaceNavigation } from '../../contracts/workspace';
import { resolveWorkspaceShellVariant } from '../../services/workspaceShellVariant';
import { useEnvironmentCapabilitySync } from '../../hooks/useEnvironmentCapabilitySync';
import { applyPendingNav, closeSettingsPanel, openSettingsPanel } from '../../stores/workspaceNavStore';
import { useWelcomeProjectTree } from '../library/useWelcomeProjectTree';
import { CreateProjectModal } from '../project/CreateProjectModal';
import { ProjectMetadataDialog } from '../project/ProjectMetadataDialog';
import {
  AttachImportTargetDialog,
  DeleteProjectDialog,
  DuplicateImportConfirmDialog,
  ProjectFileOperationDialogs,
  TranscribeNavBlockDialog,
  UnsavedCloseDialog,
} from '../project/WorkspaceDialogs';
import { WelcomeSidebar } from '../welcome/WelcomeSidebar';
import { WelcomeView } from '../welcome/WelcomeView';
import type { WorkspaceSlots } from '../welcome/workspaceSlots';
import { CollapsibleWorkspaceShell } from '../WorkspaceShellFrame';
import { EditorSurfacePlaceholder } from './EditorSurface';
import { ProjectBusyOverlay, useBusyElapsedSec } from './ProjectBusyOverlay';
import { useWelcomeWorkflowShortcuts } from './useWelcomeWorkflowShortcuts';

export interface ProjectPanelProps {
  workspace: WorkspaceNavigation;
  controller: ProjectControllerApi;
  slots?: WorkspaceSlots;
}

const NO_SLOTS: WorkspaceSlots = {};

export function ProjectPanel({ workspace, controller: c, slots = NO_SLOTS }: ProjectPanelProps) {
  const nav = useStore(workspace.nav);
  const tree = useWelcomeProjectTree(c);
  const variant = resolveWorkspaceShellVariant(c);
  const elapsed = useBusyElapsedSec(c.busy, c.busySinceMs);

  // Entering the editor shows the home page next time; the hub shows the library.
  const previousVariant = useRef(variant);
  useEffect(() => {
    const prev = previousVariant.current;
    previousVariant.current = variant;
    if (variant === 'editor' && prev !== 'editor') workspace.nav.setState({ welcomePage: 'home' });
    if (variant === 'hub' && prev !== 'hub') workspace.nav.setState({ welcomePage: 'home', ledgerTab: 'all' });
    if (variant !== 'editor') applyPendingNav(workspace.nav);
  }, [variant, workspace]);

  const openSettings = useCallback(() => openSettingsPanel(workspace.nav), [workspace]);
  const openCreateProject = useCallback(() => workspace.nav.setState({ createProjectOpen: true }), [workspace]);
  // Settings and the activity inbox answer their keys here; in the editor its shortcut dispatcher does.
  useWelcomeWorkflowShortcuts(variant !== 'editor' || !slots.editorView, slots.matchWorkflowShortcut, openSettings);
  useEnvironmentCapabilitySync(c.current?.id ?? null);

  const transcribing = c.busyReason === 'transcribe' || c.busyReason === 'batch_transcribe';
  const duplicateShowing = c.duplicateImportChecking || c.duplicateImportConfirmOpen;
  const showBusyOverlay = c.busy && !transcribing && !duplicateShowing && c.busyReason !== 'stage_b';

  const editorSidebar = (
    <WelcomeSidebar
      controller={c}
      mode="editor"
      page={nav.welcomePage}
      glossaryWorkspace={nav.glossaryWorkspace}
      onGoProjectsLibrary={() => void workspace.goProjectsLibrary()}
      onGoGlossary={() => void workspace.leaveProjectForWelcomePage('glossary', nav.glossaryWorkspace)}
      onGlossaryWorkspace={(id) => workspace.nav.setState({ glossaryWorkspace: id })}
      onOpenSettings={openSettings}
      settingsHint={slots.shortcutHint?.('workflow.openSettings') ?? null}
    />
  );

  return (
    <>
      {variant === 'editor' ? (
        <CollapsibleWorkspaceShell
          sidebar={editorSidebar}
          collapsed={nav.sidebarCollapsed}
          onCollapsedChange={(collapsed) => workspace.nav.setState({ sidebarCollapsed: collapsed })}
        >
          {slots.editorBanners?.(c)}
          {slots.editorView ? slots.editorView(c) : <EditorSurfacePlaceholder controller={c} />}
        </CollapsibleWorkspaceShell>
      ) : (
        <WelcomeView
          controller={c}
          workspace={workspace}
          tree={tree}
          slots={slots}
          onOpenSettings={openSettings}
          onOpenCreateProject={openCreateProject}
          header={variant === 'hub' ? slots.hubHeader?.(c) : undefined}
        />
      )}
      {slots.settingsPanel?.(nav.settingsOpen, () => closeSettingsPanel(workspace.nav), { controller: c, focus: nav.settingsFocus })}
      <CreateProjectModal
        controller={c}
        open={nav.createProjectOpen && nav.welcomePage === 'home' && variant !== 'editor'}
        onClose={() => workspace.nav.setState({ createProjectOpen: false })}
      />
      {showBusyOverlay ? <ProjectBusyOverlay reason={c.busyReason} elapsedSec={elapsed} /> : null}
      <ProjectPanelDialogs controller={c} slots={slots} />
    </>
  );
}

function ProjectPanelDialogs({ controller: c, slots }: { controller: ProjectControllerApi; slots: WorkspaceSlots }) {
  const batch = c.busyReason === 'batch_transcribe';
  return (
    <>
      {slots.dialogs?.(c)}
      <UnsavedCloseDialog controller={c} />
      <DuplicateImportConfirmDialog controller={c} />
      <AttachImportTargetDialog controller={c} />
      <TranscribeNavBlockDialog controller={c} mode={batch ? 'batch' : 'single'} stoppingLabel="正在停止…" />
      <ProjectFileOperationDialogs controller={c} />
      <DeleteProjectDialog controller={c} />
      <ProjectMetadataDialog controller={c} />
    </>
  );
}
