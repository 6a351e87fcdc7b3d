// Saving, autosave, structure operations and delete confirmation of the open
// file, against a fake shell and without an editor view (the direct paths).
import { buildProjectControllerApi } from './useProjectController';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SegmentDto } from '../ipc/types/project';
import { resetToastsForTests } from '../services/ui/toast';
import { markWaveformPaneMounted } from '../services/waveform/waveformPanePresence';
import type { FakeCommand, FakeShell } from '../testing/fakeShell';
import type { ProjectWorkspace } from './projectWorkspace';
import { createSegmentUndoRedo } from './segmentUndoRedo';
import { makeFileDetail, makeProjectDetail, makeSegment } from '../testing/rows';
import { selectionStore } from '../stores/selectionStore';
import { registerSegmentStructurePlaybackBridge } from '../services/playback/segmentPlaybackStructureRemap';
import { mountFakeWorkspace, workspaceState } from '../testing/fakeWorkspace';

const seg = (i: number, over: Partial<SegmentDto> = {}): SegmentDto =>
  makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 2, text: `句${i}`, ...over });

const detail = makeProjectDetail({ id: 'p1', name: 'p' });

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

let shell: FakeShell;
let w: ProjectWorkspace;
let unmount: () => void;
/** What the fake database holds for the file. */
let stored: SegmentDto[];

async function open(segments: SegmentDto[], commands: Record<string, FakeCommand> = {}) {
  stored = segments;
  ({ shell, w, unmount } = mountFakeWorkspace({
    project_load: () => detail,
    load_file: () => makeFileDetail({ id: 'f1', name: 'f', file_type: 'text', segments: stored }),
    file_save_segments: (a) => {
      stored = (a.segments as SegmentDto[]).map((s) => ({ ...s }));
      return null;
    },
    ...commands,
  }));
  w.lifecycle.applyDetail(detail);
  await w.gate.openFile('f1');
}

const st = () => workspaceState(w);
const saves = () => shell.calls.filter((c) => c.cmd === 'file_save_segments').map((c) => c.args as { segments: SegmentDto[]; countHits: boolean; learnBaselineTexts: unknown[] });
const ops = () => w.editing.mutations;
const dirty = () => w.editing.dirty.hasUnsavedSegmentChanges();

beforeEach(() => {
  resetToastsForTests();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
});
afterEach(() => {
  unmount?.();
  shell?.uninstall();
  vi.useRealTimers();
});

describe('save pipeline', () => {
  it('sends every segment with a unique uid, in time order, and makes the reload the saved base', async () => {
    await open([seg(0), seg(1), seg(2)]);
    w.editing.publish.publishTextBulk([seg(2, { uid: '' }), seg(0), seg(1, { uid: 'u0', text: '改' })]);
    // What the views follow: the record tells them once the save has moved the saved base.
    const record = buildProjectControllerApi(w);
    let toldClean = false;
    const stop = record.subscribe(() => {
      if (!record.hasUnsavedFileEdits) toldClean = true;
    });
    expect(await w.editing.save.saveSegments({ quiet: true })).toBe(true);
    stop();
    const sent = saves()[0]!.segments;
    expect(sent.map((s) => [s.idx, s.start_sec])).toEqual([
      [0, 0],
      [1, 2],
      [2, 4],
    ]);
    expect(new Set(sent.map((s) => s.uid)).size).toBe(3);
    expect(sent.every((s) => typeof s.uid === 'string' && s.uid !== '')).toBe(true);
    expect(sent[1]).toMatchObject({ text: '改', text_stage: 'manual_transcribe' });
    expect(st().segments.map((s) => s.start_sec)).toEqual([0, 2, 4]);
    expect(dirty()).toBe(false);
    expect(toldClean).toBe(true);
  });

  it('keeps a split made while the save was in flight, stays dirty and saves it in the next round', async () => {
    const gate = deferred();
    await open([seg(0), seg(1), seg(2)], {
      file_save_segments: async (a) => {
        await gate.promise;
        stored = (a.segments as SegmentDto[]).map((s) => ({ ...s }));
        return null;
      },
    });
    ops().updateSegmentText(0, '句0改');
    const saving = w.editing.save.saveSegments({ quiet: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(ops().splitAtSelection(1)).toBe(true);
    expect(st().segments).toHaveLength(4);
    gate.resolve();
    expect(await saving).toBe(true);
    expect(st().segments.map((s) => s.text)).toEqual(['句0改', '句', '1', '句2']);
    expect(stored).toHaveLength(3);
    expect(dirty()).toBe(true);
    expect(st().autoSaveFooterStatus).toBe('pending');
    await vi.advanceTimersByTimeAsync(1500);
    expect(saves()).toHaveLength(2);
    expect(stored.map((s) => s.text)).toEqual(['句0改', '句', '1', '句2']);
    expect(dirty()).toBe(false);
    expect(st().autoSaveFooterStatus).toBe('saved');
  });

  it('shows the back end\'s repairs when nothing changed meanwhile, keeping the selected uid', async () => {
    await open([seg(0), seg(1), seg(2)], {
      file_save_segments: (a) => {
        stored = (a.segments as SegmentDto[]).map((s) => ({ ...s, end_sec: s.end_sec - 0.5 })).reverse().map((s, i) => ({ ...s, idx: i }));
        return null;
      },
    });
    w.lifecycle.setSelectedIdx(2);
    ops().updateSegmentText(2, '新');
    expect(await w.editing.save.saveSegments({ quiet: true })).toBe(true);
    expect(st().segments.map((s) => s.end_sec)).toEqual([1.5, 3.5, 5.5]);
    expect(selectionStore.getState().selectedIdx).toBe(2);
    expect(dirty()).toBe(false);
  });

  it('on a rejected save keeps the edits and their stage, stays dirty and shows the message', async () => {
    await open([seg(0)], { file_save_segments: () => ({ status: 500, body: '保存语段失败: disk full' }) });
    ops().updateSegmentText(0, '改了');
    expect(await w.editing.save.saveSegments({ quiet: true })).toBe(false);
    expect(st().error).toBe('保存语段失败: disk full');
    expect(st().segments[0]).toMatchObject({ text: '改了', text_stage: 'manual_transcribe' });
    expect(dirty()).toBe(true);
    expect(w.editing.save.saveInFlightRef.current).toBe(false);
  });

  it('refuses while busy or without a file, sending nothing', async () => {
    await open([seg(0)]);
    w.ctx.beginBusy('load');
    expect(await w.editing.save.saveSegments()).toBe(false);
    expect(st().error).toBe('处理中，请稍候再保存');
    w.ctx.endBusy();
    await w.gate.closeFile();
    expect(await w.editing.save.saveSegments()).toBe(false);
    expect(st().error).toBe('请先打开一个文件后再保存');
    expect(saves()).toHaveLength(0);
  });

  it('finalizing untouched text records mark_only and learns nothing; corrected text records confirm_edit', async () => {
    await open([seg(0), seg(1)]);
    expect(await w.editing.save.markSegmentFinalized(0)).toBe(true);
    expect(saves()[0]).toMatchObject({ countHits: false, learnBaselineTexts: [] });
    expect(stored[0]).toMatchObject({ text_stage: 'finalized', finalize_via: 'mark_only' });
    ops().updateSegmentText(1, '改正');
    expect(await w.editing.save.markSegmentFinalized(1)).toBe(true);
    expect(saves()[1]!.countHits).toBe(true);
    expect(saves()[1]!.learnBaselineTexts).toContainEqual({ uid: 'u1', text: '句1' });
    expect(stored[1]).toMatchObject({ text_stage: 'finalized', finalize_via: 'confirm_edit' });
    expect(await w.editing.save.markSegmentFinalized(1)).toBe(true);
    expect(saves()).toHaveLength(2);
  });
});

describe('autosave', () => {
  it('goes pending at once, saves 1.5 s after the last change, then reports saved', async () => {
    await open([seg(0), seg(1)]);
    expect(st().autoSaveFooterStatus).toBe('saved');
    ops().updateSegmentText(0, 'a');
    expect(st().autoSaveFooterStatus).toBe('pending');
    await vi.advanceTimersByTimeAsync(1000);
    ops().updateSegmentText(0, 'ab');
    await vi.advanceTimersByTimeAsync(1499);
    expect(saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toHaveLength(1);
    expect(saves()[0]!.countHits).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(st().autoSaveFooterStatus).toBe('saved');
  });

  it('a change undone before the timer fires saves nothing', async () => {
    await open([seg(0)]);
    ops().updateSegmentText(0, 'x');
    expect(ops().undo()).toBe(true);
    expect(st().autoSaveFooterStatus).toBe('saved');
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves()).toHaveLength(0);
  });

  it('a save that fails says so in the footer and on the error line; the next change saves again', async () => {
    let down = true;
    await open([seg(0)], {
      file_save_segments: (a) => {
        if (down) return { status: 503, body: '无法连接应用：Velto Desktop 已停止运行或不可达。' };
        stored = (a.segments as SegmentDto[]).map((s) => ({ ...s }));
        return null;
      },
    });
    ops().updateSegmentText(0, 'x');
    await vi.advanceTimersByTimeAsync(1500);
    await vi.advanceTimersByTimeAsync(0);
    expect(st().autoSaveFooterStatus).toBe('failed');
    expect(st().error).toContain('Velto Desktop 已停止运行或不可达');
    down = false;
    ops().updateSegmentText(0, 'xy');
    await vi.advanceTimersByTimeAsync(1500);
    await vi.advanceTimersByTimeAsync(0);
    expect(st().autoSaveFooterStatus).toBe('saved');
    expect(stored[0]!.text).toBe('xy');
  });

  it('waits while the unsaved-changes dialog is open: discard leaves the stored text, stay resumes, save stores it', async () => {
    await open([seg(0), seg(1)]);
    ops().updateSegmentText(0, '新');
    const leaving = w.gate.closeFile();
    expect(st().closeGateOpen).toBe(true);
    await vi.advanceTimersByTimeAsync(4000);
    expect(saves()).toHaveLength(0);
    await w.gate.discardUnsavedAndClose();
    expect(await leaving).toBe(true);
    await vi.advanceTimersByTimeAsync(4000);
    expect(saves()).toHaveLength(0);
    expect(stored[0]!.text).toBe('句0');

    await w.gate.openFile('f1');
    ops().updateSegmentText(0, '留');
    void w.gate.closeFile();
    await vi.advanceTimersByTimeAsync(4000);
    w.gate.stayAfterCloseAttempt();
    await vi.advanceTimersByTimeAsync(1600);
    expect(stored[0]!.text).toBe('留');

    ops().updateSegmentText(0, '存');
    void w.gate.closeFile();
    await vi.advanceTimersByTimeAsync(4000);
    expect(stored[0]!.text).toBe('留');
    await w.gate.saveAndClose();
    expect(stored[0]!.text).toBe('存');
    expect(st().currentFileId).toBeNull();
  });

  it('goes idle when the file closes', async () => {
    await open([seg(0)]);
    ops().updateSegmentText(0, 'x');
    await w.gate.closeFileNow();
    expect(st().autoSaveFooterStatus).toBe('idle');
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves()).toHaveLength(0);
  });
});

describe('structure operations without an editor', () => {
  it.each([
    ['a frozen segment is not split', [seg(0, { frozen: true })], () => ops().splitAtSelection(0), '请先解冻语段后再合并、拆分或删除'],
    ['a 0.04 s segment is too short to split', [seg(0, { end_sec: 0.04 })], () => ops().splitAtSelection(0), '语段太短，无法拆分。'],
    ['a playhead outside every segment', [seg(0)], () => ops().splitAtPlayhead(9), '指针时间不在任一语段内，无法拆分。'],
    ['a frozen segment is not merged', [seg(0), seg(1, { frozen: true })], () => ops().mergeWithNext(0), '请先解冻语段后再合并、拆分或删除'],
    ['no gap after a segment (no waveform to drag in)', [seg(0), seg(1)], () => ops().insertSegmentAfter(0, 0), '与下一条无足够间隙，无法插入新语段。'],
  ])('%s', async (_n, segments, run, message) => {
    await open(segments);
    expect(run()).toBe(false);
    expect(st().error).toBe(message);
    expect(st().segments).toHaveLength(segments.length);
  });

  it('names dragging on the waveform only while a waveform is shown', async () => {
    await open([seg(0), seg(1)]);
    const unmount = markWaveformPaneMounted();
    try {
      expect(ops().insertSegmentAfter(0, 0)).toBe(false);
      expect(st().error).toBe('与下一条无足够间隙：请在波形区拖动语段边界留出空档后再插入。');
    } finally {
      unmount();
    }
  });

  it('deletes a scattered set and moves the selection to the next kept segment', async () => {
    await open(Array.from({ length: 6 }, (_, i) => seg(i)));
    w.lifecycle.setSelectedIdx(4);
    expect(ops().deleteSegmentIndices([4, 3, 1])).toBe(true);
    expect(st().segments.map((s) => s.uid)).toEqual(['u0', 'u2', 'u5']);
    expect(st().segments.map((s) => s.idx)).toEqual([0, 1, 2]);
    expect(selectionStore.getState().selectedIdx).toBe(2);
  });

  it('merges keeping both notes, and undo brings the two back', async () => {
    await open([seg(0, { annotation: 'a' }), seg(1, { annotation: 'b' })]);
    expect(ops().mergeWithNext(0)).toBe(true);
    expect(st().segments).toHaveLength(1);
    expect(st().segments[0]!.annotation).toBe('a\n\n---\n\nb');
    expect(ops().undo()).toBe(true);
    expect(st().segments.map((s) => s.annotation)).toEqual(['a', 'b']);
    expect(ops().redo()).toBe(true);
    expect(st().segments).toHaveLength(1);
  });

  it('a merge and a split remap playback at the playhead with the new list; a delete remaps only sticky playback', async () => {
    await open(Array.from({ length: 4 }, (_, i) => seg(i)));
    const calls: string[] = [];
    const stop = registerSegmentStructurePlaybackBridge({
      getPlayheadSec: () => 5,
      remapAfterStructureChange: (t, list) => {
        calls.push(`structure ${t} ${list?.length}`);
        return 1;
      },
      remapAfterDelete: (t, list) => void calls.push(`delete ${t} ${list?.length}`),
    });
    try {
      expect(ops().mergeWithNext(1)).toBe(true);
      // The playhead (5 s) lies in the merged segment [2, 6): it becomes the selection.
      expect(selectionStore.getState().selectedIdx).toBe(1);
      expect(ops().splitAtPlayhead()).toBe(true);
      expect(ops().deleteSegmentAt(0)).toBe(true);
      expect(calls).toEqual(['structure 5 3', 'structure 5 4', 'delete 5 3']);
    } finally {
      stop();
    }
  });

  it('inserts a user segment into a gap after the selected one', async () => {
    await open([seg(0, { end_sec: 1 }), seg(1, { start_sec: 3, end_sec: 4 })]);
    expect(ops().insertSegmentAfter(0, 0)).toBe(true);
    expect(st().segments[1]).toMatchObject({ start_sec: 1, end_sec: 1.9, text: '', text_stage: 'manual_transcribe', kind: 'speech' });
    expect(selectionStore.getState().selectedIdx).toBe(1);
  });
});

describe('delete confirmation', () => {
  it('asks for two rows of which one has text, and deletes both on confirm', async () => {
    await open([seg(0), seg(1, { text: ' ' }), seg(2)]);
    w.editing.requestDeleteSelectedIndices([1, 2]);
    expect(st().pendingSegmentDelete).toEqual({ kind: 'indices', indices: [1, 2] });
    w.editing.confirmDeleteSegment();
    expect(st().pendingSegmentDelete).toBeNull();
    expect(st().segments.map((s) => s.uid)).toEqual(['u0']);
  });

  it('deletes blank rows at once and leaves everything on cancel', async () => {
    await open([seg(0, { text: '\n' }), seg(1)]);
    w.editing.requestDeleteSegmentAt(1);
    w.editing.cancelDeleteSegment();
    expect(st().segments).toHaveLength(2);
    w.editing.requestDeleteSelection(0, 0);
    expect(st().pendingSegmentDelete).toBeNull();
    expect(st().segments.map((s) => s.uid)).toEqual(['u1']);
  });
});

describe('undo history', () => {
  it('coalesces typing in one segment within 1.2 s and keeps at most 40 steps', () => {
    let now = 0;
    let list: SegmentDto[] = [seg(0)];
    const u = createSegmentUndoRedo(() => list, () => now);
    const type = (idx: number, at: number) => {
      now = at;
      u.pushUndoForTextEdit(idx);
      list = [{ ...list[0]!, text: `${list[0]!.text}x` }];
    };
    type(3, 0);
    type(3, 1000);
    type(3, 2000);
    type(4, 2100);
    type(4, 3400);
    let steps = 0;
    while (u.undo()) steps += 1;
    expect(steps).toBe(3);
    u.reset();
    for (let i = 0; i < 45; i += 1) u.pushUndo();
    steps = 0;
    while (u.undo()) steps += 1;
    expect(steps).toBe(40);
  });

  it('shares the unchanged segments with the live list, and a change after an undo empties redo', () => {
    let list: SegmentDto[] = Array.from({ length: 5000 }, (_, i) => seg(i));
    const u = createSegmentUndoRedo(() => list);
    u.pushUndoForTextEdit(7);
    const before = list;
    list = list.map((s, i) => (i === 7 ? { ...s, text: '改' } : s));
    const entry = u.undo()!;
    expect(entry[7]!.text).toBe('句7');
    expect(entry.filter((s, i) => s === list[i]).length).toBe(4999);
    expect(entry.every((s, i) => s === before[i])).toBe(true);
    expect(u.canRedo()).toBe(true);
    u.pushUndo();
    expect(u.canRedo()).toBe(false);
  });

  it('entries share rows a structure change rebuilt unchanged, and undo gives back renumbered rows', () => {
    let list: SegmentDto[] = Array.from({ length: 1000 }, (_, i) => seg(i));
    const u = createSegmentUndoRedo(() => list);
    const original = list;
    for (let k = 0; k < 2; k += 1) {
      u.pushUndo();
      list = list.map((s) => ({ ...s }));
    }
    u.pushUndo();
    list = [...list.slice(0, 10), seg(9000), ...list.slice(10)].map((s, i) => ({ ...s, idx: i }));
    u.pushUndo();
    list = list.slice(1).map((s, i) => ({ ...s, idx: i }));
    const beforeDelete = u.undo()!;
    expect(beforeDelete.map((s) => s.idx)).toEqual(beforeDelete.map((_, i) => i));
    expect(beforeDelete[11]!.uid).toBe('u10');
    for (let k = 0; k < 3; k += 1) {
      const entry = u.undo()!;
      expect(entry.every((s, i) => s === original[i])).toBe(true);
    }
  });

  it('keeps undo when the open project is renamed, and empties it for another project', async () => {
    await open([seg(0), seg(1)]);
    ops().updateSegmentText(1, '改');
    w.lifecycle.applyDetail({ ...detail, name: '新名字' });
    expect(ops().undo()).toBe(true);
    expect(st().segments[1]!.text).toBe('句1');
    ops().updateSegmentText(1, '再改');
    w.lifecycle.applyDetail({ ...detail, id: 'p2' });
    expect(ops().undo()).toBe(false);
  });
});

describe('undo keeps the stage', () => {
  const storedStages = () => stored.map((s) => [s.text, s.text_stage, s.finalize_via ?? null]);
  const autosave = () => vi.advanceTimersByTimeAsync(1600);

  it.each([
    ['a split of a finalized segment', [seg(0, { text: 'we had to consider', text_stage: 'finalized', finalize_via: 'mark_only' }), seg(1)], () => ops().splitAtSelection(0)],
    ['a merge of machine text', [seg(0), seg(1)], () => ops().mergeWithNext(0)],
    ['typing in a finalized segment', [seg(0, { text_stage: 'finalized', finalize_via: 'confirm_edit' }), seg(1)], () => ops().updateSegmentText(0, '句0改')],
  ])('%s, autosaved, then undone: the next save stores the stages as they were', async (_n, segments, change) => {
    await open(segments);
    const before = storedStages();
    expect(change()).toBe(true);
    await autosave();
    expect(saves()).toHaveLength(1);
    expect(ops().undo()).toBe(true);
    await autosave();
    expect(saves()).toHaveLength(2);
    expect(storedStages()).toEqual(before);
    // Redo brings the change back with its own stages, stored as they were.
    const changed = saves()[0]!.segments.map((s) => [s.text, s.text_stage, s.finalize_via ?? null]);
    expect(ops().redo()).toBe(true);
    await autosave();
    expect(storedStages()).toEqual(changed);
  });

  it('a restored segment typed in afterwards becomes hand-edited again', async () => {
    await open([seg(0, { text_stage: 'finalized', finalize_via: 'mark_only' })]);
    ops().updateSegmentText(0, 'x');
    await autosave();
    ops().undo();
    ops().updateSegmentText(0, '句0y');
    await autosave();
    expect(storedStages()).toEqual([['句0y', 'manual_transcribe', null]]);
  });
});

describe('split and merge keep the stages their rules give', () => {
  const storedStages = () => stored.map((s) => [s.text, s.text_stage, s.finalize_via ?? null]);
  const autosave = () => vi.advanceTimersByTimeAsync(1600);
  const fin = { text_stage: 'finalized' as const, finalize_via: 'confirm_edit' as const };

  it.each([
    ['a finalized split', [seg(0, { text: 'abcdef', ...fin }), seg(1)], () => ops().splitAtSelection(0), [['abc', 'finalized', 'confirm_edit'], ['def', 'auto_transcribe', null], ['句1', 'auto_transcribe', null]]],
    ['first proof merged with machine text', [seg(0, { text_stage: 'first_proof' }), seg(1)], () => ops().mergeWithNext(0), [['句0句1', 'auto_transcribe', null]]],
    ['two first proofs merged', [seg(0, { text_stage: 'first_proof' }), seg(1, { text_stage: 'first_proof' })], () => ops().mergeWithNext(0), [['句0句1', 'first_proof', null]]],
    ['two finalized merged', [seg(0, fin), seg(1, { text_stage: 'finalized', finalize_via: 'mark_only' })], () => ops().mergeWithNext(0), [['句0句1', 'finalized', 'mark_only']]],
  ])('%s is stored so by the autosave, and again after undo and redo', async (_n, segments, change, after) => {
    await open(segments);
    const before = storedStages();
    expect(change()).toBe(true);
    await autosave();
    expect(storedStages()).toEqual(after);
    expect(ops().undo()).toBe(true);
    await autosave();
    expect(storedStages()).toEqual(before);
    expect(ops().redo()).toBe(true);
    await autosave();
    expect(storedStages()).toEqual(after);
  });

  it('a hand edit of a half after the split makes it hand-edited', async () => {
    await open([seg(0, { text: 'abcdef', ...fin })]);
    ops().splitAtSelection(0);
    await autosave();
    ops().updateSegmentText(0, 'abcX');
    await autosave();
    expect(storedStages()).toEqual([['abcX', 'manual_transcribe', null], ['def', 'auto_transcribe', null]]);
  });
});

describe('restore from the edit history', () => {
  it('reloads the restored texts as the saved base and empties undo; a failure reaches the caller', async () => {
    await open([seg(0), seg(1)], {
      file_restore_segments_from_edit_log: (a) => {
        if (a.editLogId === 99) throw new Error('编辑历史记录不存在');
        stored = [seg(0, { text: '旧0' }), seg(1)];
        return null;
      },
    });
    ops().updateSegmentText(1, '改');
    expect(await w.editing.save.restoreEditorFromEditLog(7)).toBe(true);
    expect(shell.calls.find((c) => c.cmd === 'file_restore_segments_from_edit_log')?.args).toMatchObject({ fileId: 'f1', editLogId: 7 });
    expect(st().segments.map((s) => s.text)).toEqual(['旧0', '句1']);
    expect(dirty()).toBe(false);
    expect(ops().undo()).toBe(false);
    expect(st().busy).toBe(false);
    await expect(w.editing.save.restoreEditorFromEditLog(99)).rejects.toThrow('编辑历史记录不存在');
    expect(st().error).toBe('编辑历史记录不存在');
  });

  it('refuses while busy without calling the back end', async () => {
    await open([seg(0)]);
    w.ctx.beginBusy('export');
    expect(await w.editing.save.restoreEditorFromEditLog(7)).toBe(false);
    expect(shell.calls.some((c) => c.cmd === 'file_restore_segments_from_edit_log')).toBe(false);
  });
});

describe('ranges drawn and bounds dragged', () => {
  it('fits a drawn range into the gap before a segment and inserts it in time order', async () => {
    await open([seg(0, { start_sec: 0, end_sec: 1 }), seg(1, { start_sec: 4, end_sec: 6 })]);
    expect(ops().insertSegmentFromTimeRange(5, 1, 10)).toBe(1);
    expect(st().segments.map((s) => [s.start_sec, s.end_sec])).toEqual([
      [0, 1],
      [1, 4],
      [4, 6],
    ]);
    expect(ops().insertSegmentFromTimeRange(4.5, 5.5, 10)).toBeNull();
    expect(st().error).toBe('选区与已有语段重叠，或空隙不足以容纳新语段。');
    expect(ops().insertSegmentFromTimeRange(12, 13, 10)).toBeNull();
    expect(st().error).toBe('选区超出媒体时长。');
  });

  it('commits dragged bounds clamped to the neighbours, eats a neighbour, refuses frozen ones', async () => {
    await open([seg(0), seg(1), seg(2), seg(3, { frozen: true })]);
    expect(ops().updateSegmentBounds(1, 2.5, 3.5, 'commit')).toBe(true);
    expect(ops().updateSegmentBounds(1, 1.5, 4.5, 'commit')).toBe(true);
    expect([st().segments[1]!.start_sec, st().segments[1]!.end_sec]).toEqual([2, 4]);
    expect(ops().updateSegmentBounds(1, 2.0002, 4, 'commit')).toBe(false);
    expect(ops().updateSegmentBounds(0, 0, 5, 'commit', [{ idx: 2, startSec: 5, endSec: 6 }], [1])).toBe(true);
    expect(st().segments.map((s) => [s.uid, s.start_sec, s.end_sec])).toEqual([
      ['u0', 0, 5],
      ['u2', 5, 6],
      ['u3', 6, 8],
    ]);
    expect(ops().updateSegmentBounds(1, 5, 7, 'commit', [{ idx: 2, startSec: 7, endSec: 8 }])).toBe(false);
    expect(st().error).toBe('请先解冻语段后再调整边界');
  });
});
