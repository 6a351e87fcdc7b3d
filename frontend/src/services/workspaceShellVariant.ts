// Which shell the workspace shows: the welcome home, the project hub or the editor.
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
