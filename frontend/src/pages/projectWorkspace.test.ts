import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileSummary, RawProjectDetail, SegmentDto } from '../ipc/types/project';
import { decideCloseRequest } from '../services/appWindowCloseGuard';
import { resetToastsForTests, toastStore } from '../services/ui/toast';
import { settle, type FakeCommand, type FakeShell } from '../testing/fakeShell';
import { MOVE_CANCELLED_OPEN_TEXT } from './projectFileMutations';
import { ACTIVITY_PROJECT_GONE_TEXT, type ProjectWorkspace } from './projectWorkspace';
import { getRegisteredActivityNavigation, runActivityFeedItemAction, type ActivityFeedItem } from '../services/ui/activityFeed';
import { SAVE_FAILED_AT_GATE_TEXT } from './closeGate';
import { makeFileDetail, makeFileSummary, makeProjectDetail } from '../testing/rows';
import { mountFakeWorkspace, workspaceState } from '../testing/fakeWorkspace';

const fileRow = (id: string, over: Partial<FileSummary> = {}): FileSummary => makeFileSummary({ id, ...over });

const project = (id: string, files: FileSummary[] = []): RawProjectDetail => makeProjectDetail({ id, files });

const segment: SegmentDto = { idx: 0, uid: 'u1', start_sec: 0, end_sec: 1, text: '你好', confidence: null, low_confidence: false, detail: null };

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

let shell: FakeShell;
let w: ProjectWorkspace;
let dirty = false;
let unmount: () => void;

function start(commands: Record<string, FakeCommand>): void {
  ({ shell, w, unmount } = mountFakeWorkspace(
    {
      __shell_close_response: () => null,
      load_file: (a) => makeFileDetail({ id: String(a.fileId), name: 'f', segments: [segment] }),
      ...commands,
    },
    { editorHooks: { hasUnsavedEdits: () => dirty } },
  ));
}

const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const state = () => workspaceState(w);

beforeEach(() => {
  dirty = false;
  resetToastsForTests();
});
afterEach(() => {
  unmount?.();
  shell?.uninstall();
});

describe('opening files', () => {
  it('applies only the most recently requested open', async () => {
    const slow = deferred<unknown>();
    start({
      load_file: async (a) => {
        if (a.fileId === 'f1') await slow.promise;
        return { id: a.fileId, project_id: 'p1', name: String(a.fileId), file_type: 'text', duration_sec: null, created_at_ms: 1, updated_at_ms: 1, segments: [] };
      },
    });
    const first = w.lifecycle.openFile('f1');
    const second = w.lifecycle.openFile('f2');
    expect(await second).toEqual([]);
    slow.resolve(null);
    expect(await first).toBeNull();
    expect(state().currentFileId).toBe('f2');
    expect(state().error).toBe('');
  });

  it('leaves the open file alone when the same dirty file is opened, and asks before another', async () => {
    start({ project_load: () => project('p1', [fileRow('f1'), fileRow('f2')]) });
    await w.gate.loadProject('p1');
    await w.gate.openFile('f1');
    dirty = true;
    expect(await w.gate.openFile('f1')).toBe(false);
    expect(calls('load_file')).toHaveLength(1);
    const pending = w.gate.openFile('f2');
    await settle();
    expect(state()).toMatchObject({ closeGateOpen: true, closeGateIntent: 'navigate', currentFileId: 'f1' });
    w.gate.stayAfterCloseAttempt();
    expect(await pending).toBe(false);
    expect(state().currentFileId).toBe('f1');
  });

  it("asks for a recording's peaks while its file loads, and not for a transcript's", async () => {
    const slow = deferred<unknown>();
    start({
      project_load: () => project('p1', [fileRow('f1', { duration_sec: 600 }), fileRow('t1', { file_type: 'text' })]),
      ensure_waveform_peaks: () => ({ levels: [], sampleRate: 16000, durationSec: 600, generating: true }),
      load_file: async (a) => {
        if (a.fileId === 'f1') await slow.promise;
        return makeFileDetail({ id: String(a.fileId), name: 'f', segments: [segment] });
      },
    });
    await w.gate.loadProject('p1');
    const opening = w.lifecycle.openFile('f1');
    await settle();
    expect(calls('ensure_waveform_peaks')).toEqual([{ projectId: 'p1', fileId: 'f1', force: false, mediaDurationSec: 600 }]);
    slow.resolve(null);
    await opening;
    await w.lifecycle.openFile('t1');
    expect(calls('ensure_waveform_peaks')).toHaveLength(1);
  });

  it('keeps the open file and its edits when its own project is loaded again', async () => {
    start({ project_load: () => project('p1', [fileRow('f1')]) });
    await w.gate.loadProject('p1');
    await w.gate.openFile('f1');
    dirty = true;
    expect(await w.gate.loadProject('p1')).toBe(true);
    expect(state().currentFileId).toBe('f1');
    expect(state().closeGateOpen).toBe(false);
  });
});

describe('error line', () => {
  it('toasts a new text once; after clearing, the same text toasts again', () => {
    start({});
    const toasts = vi.fn();
    const off = toastStore.subscribe((s, prev) => s.current?.id !== prev.current?.id && s.current && toasts(s.current.message));
    w.ctx.setError('出错了');
    w.ctx.setError('出错了');
    resetToastsForTests();
    w.ctx.setError(' 出错了 ');
    expect(toasts).toHaveBeenCalledTimes(1);
    w.ctx.setError('');
    w.ctx.setError('出错了');
    expect(toasts).toHaveBeenCalledTimes(2);
    off();
  });
});

describe('window close', () => {
  it('lets the window close at once with nothing unsaved and no transcription', async () => {
    start({});
    expect(decideCloseRequest()).toBe(true);
    await settle();
    expect(shell.logLines()).toContain('INFO [fvsr] persistLeaving file=null');
  });

  it('asks about unsaved edits; a failed save keeps the dialog, discard closes the window', async () => {
    start({});
    dirty = true;
    w.setEditorHooks({ saveSegments: async () => false });
    expect(decideCloseRequest()).toBe(false);
    expect(state()).toMatchObject({ closeGateOpen: true, closeGateIntent: 'app-quit' });
    await w.gate.saveAndClose();
    expect(state().closeGateOpen).toBe(true);
    expect(state().error).toBe(SAVE_FAILED_AT_GATE_TEXT);
    expect(calls('__shell_close_response')).toEqual([]);
    await w.gate.discardUnsavedAndClose();
    expect(calls('__shell_close_response')).toEqual([{ allow: true }]);
    // the application has decided to close: a late request is not asked again
    expect(decideCloseRequest()).toBe(true);
  });

  it('during a batch transcription stops the batch, then still asks about unsaved edits', async () => {
    start({});
    const cancelBatch = vi.fn();
    w.setEditorHooks({ cancelBatchTranscribe: cancelBatch });
    w.ctx.beginBusy('batch_transcribe');
    dirty = true;
    expect(decideCloseRequest()).toBe(false);
    expect(state()).toMatchObject({ transcribeNavBlockOpen: true, closeGateOpen: false });
    await w.gate.confirmTranscribeNavBlock();
    expect(cancelBatch).toHaveBeenCalledTimes(1);
    expect(state()).toMatchObject({ transcribeNavBlockOpen: false, transcribeNavBlockStopping: false, closeGateOpen: true, closeGateIntent: 'app-quit' });
  });

  it('reads the dirty flag at the moment of the request', () => {
    start({});
    const bridge = w.gate.closeGuardBridge();
    expect(bridge.shouldBlockClose()).toBe(false);
    dirty = true;
    expect(bridge.shouldBlockClose()).toBe(true);
  });
});

describe('project and file operations', () => {
  it('deletes the open project with unsaved edits without asking', async () => {
    start({ project_load: () => project('p1', [fileRow('f1')]), project_delete: () => null });
    await w.gate.loadProject('p1');
    await w.gate.openFile('f1');
    dirty = true;
    w.projectOps.requestDeleteProject('p1', 'p1');
    await w.projectOps.confirmDeleteProject();
    expect(state()).toMatchObject({ current: null, currentFileId: null, closeGateOpen: false, busy: false });
    expect(calls('project_delete')).toEqual([{ projectId: 'p1' }]);
  });

  it('abandons a move of the open file when the user stays, and keeps a delete confirmation open', async () => {
    start({ project_load: () => project('p1', [fileRow('f1')]), move_file_to_project: () => ({}), delete_file: () => null });
    await w.gate.loadProject('p1');
    await w.gate.openFile('f1');
    dirty = true;
    const req = { fileId: 'f1', fileName: 'f1', sourceProjectId: 'p1', destProjectId: 'p2', destProjectName: 'p2' };
    w.fileOps.requestMoveProjectFile(req);
    const moving = w.fileOps.confirmMoveProjectFile();
    await settle();
    w.gate.stayAfterCloseAttempt();
    await moving;
    expect(state().error).toBe(MOVE_CANCELLED_OPEN_TEXT);
    expect(state().pendingProjectFileMove).toBeNull();
    expect(calls('move_file_to_project')).toEqual([]);

    w.ctx.setError('');
    w.fileOps.requestDeleteProjectFile('f1', 'f1', 'p1');
    const deleting = w.fileOps.confirmDeleteProjectFile();
    await settle();
    w.gate.stayAfterCloseAttempt();
    await deleting;
    expect(state().pendingProjectFileDelete).not.toBeNull();
    expect(state().error).toBe('');
    expect(calls('delete_file')).toEqual([]);
  });

  it('makes a drop that lands while other work settles once that work is done', async () => {
    start({ project_load: () => project('p1', [fileRow('f1')]), move_file_to_project: () => ({}) });
    await w.gate.loadProject('p1');
    w.ctx.beginBusy('save');
    const moving = w.fileOps.moveProjectFileNow({ fileId: 'f1', sourceProjectId: 'p1', destProjectId: 'p2' });
    await settle();
    expect(calls('move_file_to_project')).toEqual([]);
    w.ctx.endBusy();
    await moving;
    expect(calls('move_file_to_project')).toEqual([{ fileId: 'f1', destProjectId: 'p2' }]);
  });

  it('renames and saves metadata: a changed name is renamed first, the recording time normalised', async () => {
    const order: string[] = [];
    start({
      project_load: () => project('p1'),
      rename_project: (a) => {
        order.push('rename');
        return { ...project('p1'), name: a.name };
      },
      update_project_metadata: (a) => {
        order.push('metadata');
        return { ...project('p1'), name: 'B', recorded_at: a.recordedAt };
      },
    });
    await w.gate.loadProject('p1');
    const form = { name: ' B ', narrator: '', recorded_at: '2024年3月15日', location: '', subject: '', transcriber: '' };
    w.projectOps.openProjectMetadataDialog();
    await w.projectOps.saveProjectMetadata(form);
    expect(order).toEqual(['rename', 'metadata']);
    expect(calls('update_project_metadata')[0]).toMatchObject({ projectId: 'p1', recordedAt: '2024-03-15' });
    expect(state().projectMetadataDialogOpen).toBe(false);
  });
});

describe('imports', () => {
  it('imports nothing when the attach choice is cancelled', async () => {
    start({
      project_load: () => project('p1', [fileRow('a1', { name: '访谈' }), fileRow('a2', { name: '访谈' })]),
      import_transcript_to_project: () => ({ outcome: 'need_target', candidates: [fileRow('a1'), fileRow('a2')], transcript_stem: '访谈' }),
    });
    await w.gate.loadProject('p1');
    const importing = w.imports.importFileToProject('text', '/x/访谈.srt');
    await settle();
    expect(state().attachImportPrompt?.candidates.map((c) => c.id)).toEqual(['a1', 'a2']);
    // the name matches a recording: no duplicate check
    expect(calls('check_project_import_duplicate')).toEqual([]);
    w.imports.cancelAttachImportTarget();
    expect(await importing).toBe(false);
    expect(calls('import_transcript_to_project')).toHaveLength(1);
    expect(state().busy).toBe(false);
  });

  it('opens the first path match for "打开已有" and imports a copy for "仍要导入"', async () => {
    start({
      project_load: () => project('p1', [fileRow('f1'), fileRow('f2')]),
      check_project_import_duplicate: () => ({ bySourcePath: [{ fileId: 'f2', fileName: 'f2' }], byContentHash: [{ fileId: 'f1', fileName: 'f1' }] }),
      import_audio_to_project: () => project('p1'),
    });
    await w.gate.loadProject('p1');
    const first = w.imports.importFileToProject('audio', '/x/a.wav');
    await settle();
    expect(state().duplicateImportCheck).not.toBeNull();
    w.imports.openExistingDuplicateImport();
    expect(await first).toBe(false);
    expect(state().currentFileId).toBe('f2');
    expect(calls('import_audio_to_project')).toEqual([]);

    const second = w.imports.importFileToProject('audio', '/x/a.wav', { skipReload: true });
    await settle();
    w.imports.confirmDuplicateImportCopy();
    expect(await second).toBe(true);
    expect(calls('import_audio_to_project')).toEqual([{ projectId: 'p1', name: 'a', srcPath: '/x/a.wav' }]);
  });

  it('counts distinct paths of a multi-file import and refuses a second import meanwhile', async () => {
    const gateOpen = deferred<unknown>();
    start({
      project_load: () => project('p1', [fileRow('f1')]),
      check_project_import_duplicate: async () => {
        await gateOpen.promise;
        return { bySourcePath: [], byContentHash: [] };
      },
      import_audio_to_project: () => project('p1'),
    });
    await w.gate.loadProject('p1');
    const batch = w.imports.importAudioPathsToProject(['/x/a.wav', '/x/b.wav', '/x/a.wav']);
    await settle();
    expect(await w.imports.importFileToProject('audio', '/x/c.wav')).toBe(false);
    expect(toastStore.getState().current?.message).toBe('当前有任务进行中，请稍后再导入。');
    gateOpen.resolve(null);
    expect(await batch).toEqual({ imported: 2, skipped: 0 });
    expect(calls('project_load')).toHaveLength(2); // once after the batch
  });

  it('refreshes the library rows after an import, so their file counts follow', async () => {
    let files = [fileRow('f1')];
    start({
      project_list: () => [{ id: 'p1', name: 'p1', created_at_ms: 1, updated_at_ms: 1, file_count: files.length }],
      project_load: () => project('p1', files),
      check_project_import_duplicate: () => ({ bySourcePath: [], byContentHash: [] }),
      import_audio_to_project: () => {
        files = [...files, fileRow('f2')];
        return project('p1', files);
      },
    });
    await w.lifecycle.refreshProjects();
    await w.gate.loadProject('p1');
    expect(state().projects[0]!.file_count).toBe(1);
    expect(await w.imports.importFileToProject('audio', '/x/b.wav')).toBe(true);
    expect(state().projects[0]!.file_count).toBe(2);
  });
});

describe('activity items', () => {
  it('an item of a deleted project says so instead of the database\'s text; a live one opens', async () => {
    start({
      project_list: () => [{ id: 'p1', name: 'p1', created_at_ms: 1, updated_at_ms: 1, file_count: 1 }],
      project_load: (a) => {
        if (a.projectId !== 'p1') throw 'Query returned no rows';
        return project('p1', [fileRow('f1')]);
      },
    });
    const item = (projectId: string): ActivityFeedItem => ({ id: '1', variant: 'success', message: '转写完成', at: 1, read: false, kind: 'transcribe', projectId, fileId: 'f1', actionKind: 'open-file' });
    await runActivityFeedItemAction(item('gone'), getRegisteredActivityNavigation());
    expect(toastStore.getState().current?.message).toBe(ACTIVITY_PROJECT_GONE_TEXT);
    expect(calls('project_load')).toEqual([]);
    expect(state().error).toBe('');
    await runActivityFeedItemAction(item('p1'), getRegisteredActivityNavigation());
    expect(state().currentFileId).toBe('f1');
  });
});
