// The screen's frame: a full-height sidebar beside the main stage. The
// workspace's pages render into the stage.
import type { ReactNode } from 'react';
import { BrandLockup } from './BrandLockup';

export interface WorkspaceShellFrameProps {
  sidebar?: ReactNode;
  children?: ReactNode;
}

export function WorkspaceShellFrame({ sidebar, children }: WorkspaceShellFrameProps) {
  return (
    <div className="workspace-shell" data-app-frame="">
      <aside className="workspace-shell__sidebar">
        <BrandLockup size="sidebar" />
        {sidebar}
      </aside>
      <main className="workspace-shell__main" aria-label="工作区">
        {children}
      </main>
    </div>
  );
}
