// The project workspace of the page tests, mounted over a fake shell that
// answers what every workspace asks when it starts (an empty library), the
// test's own commands on top.
import { createProjectWorkspace, type ProjectWorkspace } from '../pages/projectWorkspace';
import type { WorkspaceEditorHooks } from '../pages/workspaceCore';
import { installFakeShell, type FakeCommand, type FakeShell } from './fakeShell';

export type { ProjectWorkspace };

export interface FakeWorkspace {
  shell: FakeShell;
  w: ProjectWorkspace;
  unmount: () => void;
}

export function mountFakeWorkspace(
  commands: Record<string, FakeCommand> = {},
  o: { editorHooks?: Partial<WorkspaceEditorHooks>; beforeCreate?: () => void } = {},
): FakeWorkspace {
  const shell = installFakeShell({ project_list: () => [], list_files: () => [], ...commands });
  o.beforeCreate?.();
  const w = createProjectWorkspace();
  if (o.editorHooks) w.setEditorHooks(o.editorHooks);
  return { shell, w, unmount: w.mount() };
}

/** The workspace's state with its operations' own stores (gate, project, file and import dialogs), as one snapshot. */
export function workspaceState(w: ProjectWorkspace) {
  return {
    ...w.ctx.get(),
    ...w.gate.store.getState(),
    ...w.projectOps.store.getState(),
    ...w.fileOps.store.getState(),
    ...w.imports.store.getState(),
  };
}
