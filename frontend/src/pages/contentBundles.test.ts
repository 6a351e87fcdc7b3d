import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FileSummary, RawProjectDetail } from '../ipc/types/project';
import { clearActivityFeedHistory, getActivityFeedSnapshot } from '../services/ui/activityFeed';
import { resetToastsForTests, toastStore } from '../services/ui/toast';
import { settle, type FakeCommand, type FakeShell } from '../testing/fakeShell';
import { makeFileDetail, makeFileSummary, makeProjectDetail } from '../testing/rows';
import type { ProjectWorkspace } from './projectWorkspace';
import { mountFakeWorkspace } from '../testing/fakeWorkspace';

const project = (id: string, files: FileSummary[] = []): RawProjectDetail => makeProjectDetail({ id, files });

let shell: FakeShell;
let w: ProjectWorkspace;
let dirty = false;
let unmount: () => void;

function start(commands: Record<string, FakeCommand>): void {
  ({ shell, w, unmount } = mountFakeWorkspace(
    { load_file: (a) => makeFileDetail({ id: String(a.fileId), name: 'f', file_type: 'paired' }), ...commands },
    { editorHooks: { hasUnsavedEdits: () => dirty } },
  ));
}

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const toastText = () => toastStore.getState().current?.message ?? null;

beforeEach(() => {
  dirty = false;
  resetToastsForTests();
  clearActivityFeedHistory();
});
afterEach(() => {
  unmount?.();
  shell?.uninstall();
});

describe('transcript attach notice', () => {
  const interview = (segment_count: number) => makeFileSummary({ id: 'f1', name: 'interview', file_type: 'paired', segment_count });

  it.each([
    [18, '已用「interview.srt」替换「interview」的 18 条语段；可在「编辑历史」中恢复（「导入转录稿前的语段（18）」）。'],
    [0, null],
  ])('a recording with %s segments', async (count, notice) => {
    start({
      list_files: () => [interview(count)],
      project_load: () => project('p1', [interview(8)]),
      import_transcript_to_project: () => ({ outcome: 'attached', project: project('p1', [interview(8)]), file_id: 'f1' }),
    });
    w.lifecycle.applyDetail(project('p1', [interview(count)]));
    expect(await w.imports.importFileToProject('text', '/home/u/interview.srt')).toBe(true);
    await settle();
    expect(toastText()).toBe(notice);
    const item = getActivityFeedSnapshot()[0];
    if (notice) expect(item).toMatchObject({ variant: 'warning', kind: 'edit_history', message: notice, fileId: 'f1', actionKind: 'open-file', actionLabel: '查看文件' });
    else expect(item).toBeUndefined();
  });
});

describe('content bundle import', () => {
  const imported = { project: project('p9', [makeFileSummary({ id: 'x' })]), importedCount: 1, failedCount: 0, failedLabels: [], lexiconWarning: null };

  it('imports a bundle without clashes at once and opens its project', async () => {
    start({
      import_exchange_bundle_preview: () => ({ zipPath: '/b.zip', kind: 'velto_project_bundle', conflicts: [] }),
      import_exchange_bundle_apply: () => imported,
    });
    await w.bundles.importProjectBundle();
    expect(calls('import_exchange_bundle_apply')).toEqual([{ zipPath: '/b.zip', resolutions: [] }]);
    expect(w.ctx.get().current?.id).toBe('p9');
    expect(w.ctx.get().busy).toBe(false);
    expect(toastText()).toBe('已导入内容包');
  });

  it('does nothing when the file dialog is cancelled', async () => {
    start({ import_exchange_bundle_preview: () => null });
    await w.bundles.importProjectBundle();
    expect(calls('import_exchange_bundle_apply')).toEqual([]);
    expect(w.ctx.get().busy).toBe(false);
  });

  it('closes an open file through the close gate before applying, and stays when the user stays', async () => {
    start({
      import_exchange_bundle_preview: () => ({
        zipPath: '/b.zip',
        kind: 'velto_library_bundle',
        conflicts: [{ id: 'c1', incomingName: '讲座', suggestedName: '讲座 (2)', existingFileId: 'f1', existingProjectId: 'p1', existingProjectName: 'p1' }],
      }),
      import_exchange_bundle_apply: () => imported,
    });
    w.lifecycle.applyDetail(project('p1', [makeFileSummary({ id: 'f1' })]));
    await w.lifecycle.openFile('f1');
    dirty = true;
    await w.bundles.importProjectBundle();
    expect(w.bundles.store.getState().bundleImportConflictPending?.conflicts).toHaveLength(1);

    const first = w.bundles.confirmBundleImportConflict();
    await settle();
    expect(w.ctx.get().closeGateOpen).toBe(true);
    w.gate.stayAfterCloseAttempt();
    await first;
    expect(calls('import_exchange_bundle_apply')).toEqual([]);
    expect(w.ctx.get().currentFileId).toBe('f1');
    expect(w.bundles.store.getState().bundleImportConflictPending).not.toBeNull();

    const second = w.bundles.confirmBundleImportConflict();
    await settle();
    await w.gate.discardUnsavedAndClose();
    await second;
    expect(calls('import_exchange_bundle_apply')).toEqual([{ zipPath: '/b.zip', resolutions: [{ id: 'c1', action: 'overwrite', renameTo: null }] }]);
    expect(w.ctx.get().currentFileId).toBeNull();
    expect(w.ctx.get().current?.id).toBe('p9');
    expect(w.bundles.store.getState().bundleImportConflictPending).toBeNull();
  });

  it('keeps the dialog and its drafts when the back end refuses a resolution', async () => {
    start({
      import_exchange_bundle_preview: () => ({ zipPath: '/b.zip', kind: 'k', conflicts: [{ id: 'a', incomingName: 'x', suggestedName: 'x (2)' }] }),
      import_exchange_bundle_apply: () => ({ status: 400, body: { code: 'bundle_rename_taken', message: '新名称已被占用' } }),
    });
    await w.bundles.importProjectBundle();
    w.bundles.setBundleImportConflictDraft('a', { action: 'rename', renameTo: 'y' });
    await w.bundles.confirmBundleImportConflict();
    expect(w.ctx.get().error).toBe('新名称已被占用');
    expect(w.bundles.store.getState().bundleImportConflictDrafts.a).toEqual({ action: 'rename', renameTo: 'y' });
  });
});

describe('content bundle export', () => {
  it('offers the library without an open file and exports it with the default name', async () => {
    start({ export_library_bundle: () => '/out/velto-library-bundle.zip' });
    w.bundles.exportProjectBundle();
    expect(w.bundles.store.getState()).toMatchObject({ exportBundleScopeOpen: true, exportBundleScope: 'library' });
    await w.bundles.confirmExportBundleScope();
    expect(calls('export_library_bundle')).toEqual([{ defaultFilename: 'velto-library-bundle.zip', overrideProjectId: null, overrideFileId: null, overrideSegments: [] }]);
    expect(w.bundles.store.getState().exportBundleScopeOpen).toBe(false);
    expect(toastText()).toBe('已导出整库包：/out/velto-library-bundle.zip');
  });

  it('exports the open project under a safe name and keeps the dialog after a failure', async () => {
    let fail = true;
    start({
      export_project_bundle: () => (fail ? { status: 400, body: { code: 'no_audio', message: '该文件没有可导出的音频，或文件不属于当前项目。' } } : '/out/a.zip'),
    });
    w.lifecycle.applyDetail({ ...project('p1', [makeFileSummary({ id: 'f1', name: '第三讲/课堂录音' })]) });
    await w.lifecycle.openFile('f1');
    w.bundles.exportProjectBundle();
    expect(w.bundles.store.getState().exportBundleScope).toBe('project');
    await w.bundles.confirmExportBundleScope();
    expect(w.bundles.store.getState().exportBundleScopeOpen).toBe(true);
    expect(getActivityFeedSnapshot()[0]?.message).toBe('当前项目导出失败：该文件没有可导出的音频，或文件不属于当前项目。');
    fail = false;
    await w.bundles.confirmExportBundleScope();
    expect(calls('export_project_bundle')[1]).toMatchObject({ projectId: 'p1', fileId: 'f1', defaultFilename: '第三讲_课堂录音.zip' });
    expect(w.bundles.store.getState().exportBundleScopeOpen).toBe(false);
  });
});
