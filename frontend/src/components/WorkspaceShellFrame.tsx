// The screen's frame: a full-height sidebar beside the main stage. On the
// welcome screen and the hub the sidebar is a fixed column; in the editor it
// floats over the stage and collapses to the left.
import { useEffect, useRef, type ReactNode } from 'react';

export interface WorkspaceShellFrameProps {
  sidebar?: ReactNode;
  children?: ReactNode;
  variant?: 'welcome' | 'hub' | 'editor';
}

export function WorkspaceShellFrame({ sidebar, children, variant = 'welcome' }: WorkspaceShellFrameProps) {
  return (
    <div className={`workspace-shell workspace-shell--${variant}`} data-app-frame="" data-shell-variant={variant}>
      <aside className="workspace-shell__sidebar">{sidebar}</aside>
      <main className="workspace-shell__main" aria-label="工作区">
        {children}
      </main>
    </div>
  );
}

export interface CollapsibleWorkspaceShellProps {
  sidebar: ReactNode;
  children?: ReactNode;
  collapsed: boolean;
  onCollapsedChange: (collapsed: boolean) => void;
}

/** The editor's shell: the sidebar floats between the top bar and the footer. */
export function CollapsibleWorkspaceShell({ sidebar, children, collapsed, onCollapsedChange }: CollapsibleWorkspaceShellProps) {
  const root = useRef<HTMLDivElement | null>(null);
  const panel = useRef<HTMLElement | null>(null);
  const toggle = useRef<HTMLButtonElement | null>(null);

  // A press anywhere else in the shell collapses the expanded sidebar; seen in
  // the capture phase because the waveform and the segment list stop propagation.
  useEffect(() => {
    const el = root.current;
    if (!el || collapsed) return undefined;
    const onDown = (e: PointerEvent) => {
      const t = e.target;
      if (!(t instanceof Node)) return;
      if (panel.current?.contains(t) || toggle.current?.contains(t)) return;
      onCollapsedChange(true);
    };
    el.addEventListener('pointerdown', onDown, true);
    return () => el.removeEventListener('pointerdown', onDown, true);
  }, [collapsed, onCollapsedChange]);

  return (
    <div
      ref={root}
      className={`workspace-shell workspace-shell--editor${collapsed ? ' workspace-shell--collapsed' : ''}`}
      data-app-frame=""
      data-shell-variant="editor"
    >
      <main className="workspace-shell__main" aria-label="工作区">
        {children}
      </main>
      <aside ref={panel} className="workspace-shell__sidebar workspace-shell__sidebar--floating" aria-hidden={collapsed}>
        {sidebar}
      </aside>
      <button
        ref={toggle}
        type="button"
        className="workspace-shell__toggle"
        aria-label={collapsed ? '展开侧栏' : '折叠侧栏'}
        title={collapsed ? '展开侧栏' : '折叠侧栏'}
        aria-expanded={!collapsed}
        onClick={() => onCollapsedChange(!collapsed)}
      />
    </div>
  );
}
