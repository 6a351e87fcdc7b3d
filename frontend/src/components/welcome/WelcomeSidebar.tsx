// The main navigation beside the welcome home, the hub and (without the
// brand) the editor.
import { IconBook2, IconChecklist, IconHome, IconSettings, IconWaveSine } from '@tabler/icons-react';
import type { ReactNode } from 'react';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { GlossaryWorkspaceId, WelcomePageId } from '../../stores/workspaceNavStore';
import { BrandLockup } from '../BrandLockup';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { useCommitCount } from '../../hooks/useCommitCount';

export const GLOSSARY_WORKSPACES: ReadonlyArray<[GlossaryWorkspaceId, string]> = [
  ['vocabulary', '转写词汇表'],
  ['correction', '纠错记忆'],
  ['bundles', '词表包'],
];

export interface WelcomeSidebarProps {
  controller: ProjectControllerApi;
  mode: 'welcome' | 'editor';
  page: WelcomePageId;
  glossaryWorkspace: GlossaryWorkspaceId;
  onGoProjectsLibrary: () => void;
  onGoGlossary: () => void;
  onGlossaryWorkspace: (id: GlossaryWorkspaceId) => void;
  onOpenSettings: () => void;
  settingsHint: string | null;
  onboardingRestore?: { visible: boolean; restore: () => void } | undefined;
}

function NavItem(props: { label: string; tooltip: string; active: boolean; disabled: boolean; icon: ReactNode; onClick: () => void }) {
  return (
    <button
      type="button"
      className={`sidebar-nav__item${props.active ? ' sidebar-nav__item--active' : ''}`}
      title={props.tooltip}
      aria-current={props.active ? 'page' : undefined}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.icon}
      <span>{props.label}</span>
    </button>
  );
}

export function WelcomeSidebar(p: WelcomeSidebarProps) {
  useCommitCount(`sidebar:${p.mode}`);
  const { busy, inProject } = useControllerState(p.controller, (c) => ({ busy: c.busy, inProject: c.current !== null }), shallowEqual);
  const onGlossary = p.page === 'glossary';
  const settingsLabel = p.settingsHint ? `设置 (${p.settingsHint})` : '设置';
  return (
    <div className="welcome-sidebar">
      {p.mode === 'welcome' ? <BrandLockup size="sidebar" /> : null}
      <nav className="sidebar-nav" aria-label="主工作区">
        <NavItem
          label="主页"
          tooltip="项目与文件"
          active={inProject || !onGlossary}
          disabled={busy}
          icon={<IconHome size={18} aria-hidden="true" />}
          onClick={p.onGoProjectsLibrary}
        />
        {p.mode === 'welcome' ? (
          <NavItem
            label="转录"
            tooltip="打开上次校对的文件"
            active={false}
            disabled={busy}
            icon={<IconWaveSine size={18} aria-hidden="true" />}
            onClick={() => void p.controller.openLastEditorWorkspace()}
          />
        ) : null}
        <NavItem
          label="词表"
          tooltip="热词、纠错记忆与词表包"
          active={onGlossary && !inProject}
          disabled={busy}
          icon={<IconBook2 size={18} aria-hidden="true" />}
          onClick={p.onGoGlossary}
        />
        {onGlossary && !inProject ? (
          <div className="sidebar-subnav" role="group" aria-label="词表子工作区">
            {GLOSSARY_WORKSPACES.map(([id, label]) => (
              <button
                key={id}
                type="button"
                className={`sidebar-subnav__item${p.glossaryWorkspace === id ? ' sidebar-subnav__item--active' : ''}`}
                aria-current={p.glossaryWorkspace === id ? 'page' : undefined}
                disabled={busy}
                onClick={() => p.onGlossaryWorkspace(id)}
              >
                {label}
              </button>
            ))}
          </div>
        ) : null}
      </nav>
      {onGlossary && !inProject ? <p className="welcome-sidebar__note">全局设置：术语表→转写热词；纠错记忆→编辑规则。</p> : <div className="welcome-sidebar__spacer" />}
      <div className="welcome-sidebar__footer">
        {p.onboardingRestore?.visible && p.page === 'home' && !inProject ? (
          <button type="button" className="sidebar-nav__item" title="恢复欢迎页上手清单" disabled={busy} onClick={p.onboardingRestore.restore}>
            <IconChecklist size={18} aria-hidden="true" />
            <span>上手清单</span>
          </button>
        ) : null}
        <button type="button" className="sidebar-nav__item" title={settingsLabel} aria-label={settingsLabel} disabled={busy} onClick={p.onOpenSettings}>
          <IconSettings size={18} aria-hidden="true" />
          <span>设置</span>
        </button>
      </div>
    </div>
  );
}
