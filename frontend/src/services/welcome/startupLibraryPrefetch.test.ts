import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FileSummary, ProjectSummary } from '../../ipc/types/project';
import { installFakeShell, settle, type FakeShell } from '../../testing/fakeShell';
import { RECENT_SCAN_IDS_STORAGE_KEY } from './lastWorkspace';
import { libraryPrefetchSettled, resetLibraryPrefetchForTests, startLibraryPrefetch } from './startupLibraryPrefetch';
import { createProjectWorkspace } from '../../pages/projectWorkspace';
import { makeFileSummary } from '../../testing/rows';
import { mountFakeWorkspace } from '../../testing/fakeWorkspace';

const projects: ProjectSummary[] = [
  { id: 'p1', name: 'p1', file_count: 1, updated_at_ms: 2 },
  { id: 'p2', name: 'p2', file_count: 1, updated_at_ms: 1 },
];

const file = (id: string, updated: number): FileSummary => makeFileSummary({ id, file_type: 'text', updated_at_ms: updated });

let shell: FakeShell;
let unmount: (() => void) | undefined;
let version = 1;

function boot(opts: { prefetch: boolean; before?: () => void; projectList?: () => Promise<ProjectSummary[]> }) {
  version = 1;
  const started = mountFakeWorkspace(
    {
      project_list: opts.projectList ?? (() => projects),
      list_files: (a) => [file(`${String(a.projectId)}-v${version}`, version)],
      __shell_close_response: () => null,
    },
    {
      beforeCreate: () => {
        if (opts.prefetch) startLibraryPrefetch();
        opts.before?.();
      },
    },
  );
  ({ shell, unmount } = started);
  return started.w;
}

const count = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).length;
const listed = () => shell.calls.filter((c) => c.cmd === 'list_files').map((c) => c.args.projectId);

afterEach(() => {
  unmount?.();
  shell?.uninstall();
  resetLibraryPrefetchForTests();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('the library read started with the page', () => {
  it('serves the first project list and the first ledger scan without asking twice', async () => {
    const w = boot({ prefetch: true });
    await settle();
    await settle();
    expect(w.ctx.get().projects.map((p) => p.id)).toEqual(['p1', 'p2']);
    expect(w.recent.store.getState().files.map((f) => f.fileId)).toEqual(['p1-v1', 'p2-v1']);
    expect([count('project_list'), count('list_files')]).toEqual([1, 2]);
  });

  it('hands each answer out once: a later scan asks the back end again', async () => {
    const w = boot({ prefetch: true });
    await settle();
    await settle();
    version = 2;
    w.recent.refresh();
    await settle();
    expect(w.recent.store.getState().files.map((f) => f.fileId)).toEqual(['p1-v2', 'p2-v2']);
    expect(count('list_files')).toBe(4);
  });

  it('drops answers older than start-up instead of showing them', async () => {
    let now = 1_000;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const w = boot({ prefetch: true, before: () => (now += 60_000) });
    await settle();
    await settle();
    expect(w.recent.store.getState().files).toHaveLength(2);
    // The stale project list and file lists were read again.
    expect([count('project_list'), count('list_files')]).toEqual([2, 4]);
  });

  it('asks for the last scan set beside the project list, for the projects it lacked after it, and remembers the new set', async () => {
    localStorage.setItem(RECENT_SCAN_IDS_STORAGE_KEY, JSON.stringify(['p2', 'gone']));
    let answer = () => {};
    const held = new Promise<void>((r) => (answer = r));
    const w = boot({ prefetch: true, projectList: () => held.then(() => projects) });
    await settle();
    expect(listed()).toEqual(['p2', 'gone']);
    answer();
    await settle();
    await settle();
    expect(listed()).toEqual(['p2', 'gone', 'p1']);
    // A project no longer scanned is not shown.
    expect(w.recent.store.getState().files.map((f) => f.fileId)).toEqual(['p1-v1', 'p2-v1']);
    expect(JSON.parse(localStorage.getItem(RECENT_SCAN_IDS_STORAGE_KEY) ?? '')).toEqual(['p1', 'p2']);
  });

  it('shows answers that arrived before the workspace mounted within the mount, with no turn in between', async () => {
    // No remembered set: the file lists are asked for after the project list, and the wait covers them too.
    shell = installFakeShell({ project_list: () => projects, list_files: (a) => [file(`${String(a.projectId)}-v1`, 1)] });
    startLibraryPrefetch();
    await libraryPrefetchSettled();
    await settle();
    const w = createProjectWorkspace();
    unmount = w.mount();
    expect(w.ctx.get().projects.map((p) => p.id)).toEqual(['p1', 'p2']);
    expect(w.recent.store.getState()).toEqual({ files: expect.any(Array), loading: false });
    expect(w.recent.store.getState().files.map((f) => f.fileId)).toEqual(['p1-v1', 'p2-v1']);
    expect([count('project_list'), count('list_files')]).toEqual([1, 2]);
  });

  it('reads no remembered set that is damaged', async () => {
    localStorage.setItem(RECENT_SCAN_IDS_STORAGE_KEY, '{"p1":');
    boot({ prefetch: true });
    await settle();
    await settle();
    expect(listed()).toEqual(['p1', 'p2']);
  });
});
