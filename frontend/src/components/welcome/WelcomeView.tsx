// The welcome home and the hub of an open project: the sidebar, the top bar,
// and the home page with the entry actions and the file ledger (or the
// glossary page in its place).
import { IconFolderPlus, IconPackageImport } from '@tabler/icons-react';
import { useEffect, useMemo, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import type { WorkspaceNavigation } from '../../contracts/workspace';
import type { ProjectControllerApi } from '../../contracts/projectController';
import {
  registerProjectFilesCacheInvalidator,
  registerRecentWorkspaceFilesRefresh,
} from '../../services/welcome/projectFilesCacheBridge';
import type { WelcomeProjectTree } from '../library/useWelcomeProjectTree';
import { WorkspaceShellFrame } from '../WorkspaceShellFrame';
import { WelcomeFileLedger } from './WelcomeFileLedger';
import { WelcomeSidebar } from './WelcomeSidebar';
import type { WorkspaceSlots } from './workspaceSlots';
import { failureText } from '../../services/ui/humanizeInvokeError';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useCommitCount } from '../../hooks/useCommitCount';

export interface WelcomeViewProps {
  controller: ProjectControllerApi;
  workspace: WorkspaceNavigation;
  tree: WelcomeProjectTree;
  slots: WorkspaceSlots;
  onOpenSettings: () => void;
  onOpenCreateProject: () => void;
  header?: ReactNode;
}

export function WelcomeView({ controller: c, workspace, tree, slots, onOpenSettings, onOpenCreateProject, header }: WelcomeViewProps) {
  const nav = useStore(
    workspace.nav,
    useShallow((n) => ({ welcomePage: n.welcomePage, glossaryWorkspace: n.glossaryWorkspace, ledgerTab: n.ledgerTab })),
  );
  const recent = useStore(workspace.recent.store);
  const refreshRecent = workspace.recent.refresh;
  useCommitCount('welcomeView');
  const { busy, inProject } = useControllerState(c, (c) => ({ busy: c.busy, inProject: c.current !== null }), shallowEqual);
  const batch = useMemo(() => slots.batch?.(c) ?? null, [slots, c]);

  // File operations elsewhere reach the library's caches and the ledger while this view is mounted.
  useEffect(() => {
    const releaseInvalidator = registerProjectFilesCacheInvalidator(tree.invalidateProjectFilesCaches);
    const releaseRefresh = registerRecentWorkspaceFilesRefresh(refreshRecent);
    return () => {
      releaseInvalidator();
      releaseRefresh();
    };
  }, [tree.invalidateProjectFilesCaches, refreshRecent]);

  const setTab = (tab: 'recent' | 'all') => workspace.nav.setState({ ledgerTab: tab });

  const goGlossary = () => {
    if (c.current !== null) void workspace.leaveProjectForWelcomePage('glossary', nav.glossaryWorkspace);
    else workspace.nav.setState({ welcomePage: 'glossary' });
  };

  const sidebar = (
    <WelcomeSidebar
      controller={c}
      mode="welcome"
      page={nav.welcomePage}
      glossaryWorkspace={nav.glossaryWorkspace}
      onGoProjectsLibrary={() => void workspace.goProjectsLibrary()}
      onGoGlossary={goGlossary}
      onGlossaryWorkspace={(id) => workspace.nav.setState({ glossaryWorkspace: id })}
      onOpenSettings={onOpenSettings}
      settingsHint={slots.shortcutHint?.('workflow.openSettings') ?? null}
      onboardingRestore={slots.onboardingRestore}
    />
  );

  const onGlossary = nav.welcomePage === 'glossary';
  return (
    <WorkspaceShellFrame sidebar={sidebar} variant={inProject ? 'hub' : 'welcome'}>
      <header className="welcome-topbar">
        {slots.topBarChips?.(c)}
        {slots.llmStatusChip?.(c)}
        {onGlossary ? slots.searchField?.(c) : null}
        {slots.activityBell?.(c, onOpenCreateProject)}
      </header>
      <div className="home-stage">
        {slots.homeBanner?.(c)}
        {header}
        {onGlossary ? (
          <div className="glossary-stage">{slots.glossaryPage?.(c, nav.glossaryWorkspace)}</div>
        ) : (
          <div className="home-page">
            <div className="home-page__hero">
              <h1 className="home-page__title">欢迎回来</h1>
              <p className="home-page__lead">继续您的转写，或从内容包恢复项目</p>
              <div className="home-page__actions">
                <button type="button" className="btn btn--primary" disabled={busy} onClick={onOpenCreateProject}>
                  <IconFolderPlus size={18} aria-hidden="true" />
                  新建项目
                </button>
                <span className="home-page__or">或</span>
                <button
                  type="button"
                  className="btn"
                  disabled={busy || !slots.importBundle}
                  onClick={() => {
                    const run = slots.importBundle;
                    if (!run) return;
                    run(c).catch((err: unknown) => c.setError(failureText(err)));
                  }}
                >
                  <IconPackageImport size={18} aria-hidden="true" />
                  导入内容包
                </button>
              </div>
            </div>
            {slots.onboardingChecklist?.(c, onOpenCreateProject)}
            <WelcomeFileLedger
              controller={c}
              tab={nav.ledgerTab}
              onTab={setTab}
              recent={recent}
              tree={tree}
              search={slots.searchField?.(c)}
              batch={batch}
            />
          </div>
        )}
      </div>
    </WorkspaceShellFrame>
  );
}
