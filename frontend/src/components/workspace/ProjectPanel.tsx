// The workspace: the welcome home, the project hub or the editor, the busy
// overlay and the dialog host, all driven by the one controller record.
import { memo, useCallback, useEffect, useMemo, useRef } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { WorkspaceNavigation } from '../../contracts/workspace';
import { resolveWorkspaceShellVariant } from '../../services/workspaceShellVariant';
import { useEnvironmentCapabilitySync } from '../../hooks/useEnvironmentCapabilitySync';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useCommitCount } from '../../hooks/useCommitCount';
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
  useCommitCount('projectPanel');
  // Not the settings panel's fields: opening it renders the panel alone.
  const nav = useStore(
    workspace.nav,
    useShallow((n) => ({
      welcomePage: n.welcomePage,
      glossaryWorkspace: n.glossaryWorkspace,
      sidebarCollapsed: n.sidebarCollapsed,
      createProjectOpen: n.createProjectOpen,
    })),
  );
  const tree = useWelcomeProjectTree(c);
  const s = useControllerState(
    c,
    (c) => ({
      variant: resolveWorkspaceShellVariant(c),
      projectId: c.current?.id ?? null,
      busy: c.busy,
      busyReason: c.busyReason,
      busySinceMs: c.busySinceMs,
      duplicateShowing: c.duplicateImportChecking || c.duplicateImportConfirmOpen,
    }),
    shallowEqual,
  );
  const variant = s.variant;
  const elapsed = useBusyElapsedSec(s.busy, s.busySinceMs);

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
  useEnvironmentCapabilitySync(s.projectId);

  const transcribing = s.busyReason === 'transcribe' || s.busyReason === 'batch_transcribe';
  const showBusyOverlay = s.busy && !transcribing && !s.duplicateShowing && s.busyReason !== 'stage_b';

  // The slots' elements are made once: the record and the slots do not change, and
  // each view follows the state it draws, so a render here does not reach them.
  const editorBanners = useMemo(() => slots.editorBanners?.(c), [slots, c]);
  const editorView = useMemo(() => (slots.editorView ? slots.editorView(c) : <EditorSurfacePlaceholder controller={c} />), [slots, c]);
  const hubHeader = useMemo(() => slots.hubHeader?.(c), [slots, c]);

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
          {editorBanners}
          {editorView}
        </CollapsibleWorkspaceShell>
      ) : (
        <WelcomeView
          controller={c}
          workspace={workspace}
          tree={tree}
          slots={slots}
          onOpenSettings={openSettings}
          onOpenCreateProject={openCreateProject}
          header={variant === 'hub' ? hubHeader : undefined}
        />
      )}
      <SettingsPanelSlot workspace={workspace} controller={c} slots={slots} />
      <CreateProjectModal
        controller={c}
        open={nav.createProjectOpen && nav.welcomePage === 'home' && variant !== 'editor'}
        onClose={() => workspace.nav.setState({ createProjectOpen: false })}
      />
      {showBusyOverlay ? <ProjectBusyOverlay reason={s.busyReason} elapsedSec={elapsed} /> : null}
      <ProjectPanelDialogs controller={c} slots={slots} />
    </>
  );
}

function SettingsPanelSlot({ workspace, controller, slots }: { workspace: WorkspaceNavigation; controller: ProjectControllerApi; slots: WorkspaceSlots }) {
  const { open, focus } = useStore(workspace.nav, useShallow((n) => ({ open: n.settingsOpen, focus: n.settingsFocus })));
  const close = useCallback(() => closeSettingsPanel(workspace.nav), [workspace]);
  return slots.settingsPanel?.(open, close, { controller, focus }) ?? null;
}

const ProjectPanelDialogs = memo(function ProjectPanelDialogs({ controller: c, slots }: { controller: ProjectControllerApi; slots: WorkspaceSlots }) {
  useCommitCount('dialogs');
  const batch = useControllerState(c, (c) => c.busyReason === 'batch_transcribe');
  const more = useMemo(() => slots.dialogs?.(c), [slots, c]);
  return (
    <>
      {more}
      <UnsavedCloseDialog controller={c} />
      <DuplicateImportConfirmDialog controller={c} />
      <AttachImportTargetDialog controller={c} />
      <TranscribeNavBlockDialog controller={c} mode={batch ? 'batch' : 'single'} stoppingLabel="正在停止…" />
      <ProjectFileOperationDialogs controller={c} />
      <DeleteProjectDialog controller={c} />
      <ProjectMetadataDialog controller={c} />
    </>
  );
});
