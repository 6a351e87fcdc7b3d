// Two pages on one file, seen from one of them: its own saves come back
// announced under its page id, another page's saves under another id, in
// the order the fake database stored them.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SegmentDto } from '../ipc/types/project';
import { deliverPush } from '../ipc/bridge';
import { formatEditLogTime } from '../services/editor/editLogHistory';
import { resetToastsForTests, toastStore } from '../services/ui/toast';
import { installFakeShell, type FakeCommand, type FakeShell } from '../testing/fakeShell';
import { makeFileSummary, makeProjectDetail, makeSegment } from '../testing/rows';
import { createProjectWorkspace, type ProjectWorkspace } from './projectWorkspace';
import { replacedNoticeText } from './segmentSaveWatch';
import { SAVE_WHILE_CONFLICT_TEXT } from './projectSaveController';

let pageId: string | null = 'me';
vi.mock('../ipc/bridge', async (original) => ({ ...(await original<typeof import('../ipc/bridge')>()), servedPageId: () => pageId }));

const seg = (i: number, text = `句${i}`): SegmentDto => makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 1.5, text });

const detail = makeProjectDetail({ id: 'p1', name: 'p', files: [makeFileSummary({ id: 'f1', file_type: 'text' })] });

/** The fake database: the file's rows and its history, each version under its row id. */
let stored: SegmentDto[];
/** While set, the file's reads wait for it. */
let loadHeld: Promise<void> | null = null;
let history: Map<number, SegmentDto[]>;
let nextId: number;
let shell: FakeShell;
let w: ProjectWorkspace;
let unmount: () => void;

/** Announcements held back (the push stream slower than the replies) while this is set. */
let heldEvents: unknown[] | null = null;

/** The uids a write adds, changes (position aside) or removes, as the back end names them. */
function changedUids(before: SegmentDto[], after: SegmentDto[]): string[] {
  const key = (s: SegmentDto) => JSON.stringify({ ...s, idx: 0 });
  const was = new Map(before.map((s) => [s.uid!, key(s)]));
  const now = new Set(after.map((s) => s.uid!));
  return [...after.filter((s) => was.get(s.uid!) !== key(s)).map((s) => s.uid!), ...[...was.keys()].filter((u) => !now.has(u))];
}

function write(list: SegmentDto[], origin: string, extra: Record<string, unknown> = {}) {
  const before = stored;
  stored = list.map((s, idx) => ({ ...s, idx }));
  const id = nextId++;
  history.set(id, stored);
  const event = {
    type: 'event',
    event: 'file-segments-saved',
    payload: { fileId: 'f1', projectId: 'p1', editLogId: id, origin, changedUids: changedUids(before, stored), ...extra },
  };
  if (heldEvents) heldEvents.push(event);
  else deliverPush(event);
  return id;
}
/** Another page saves these texts. */
const theirSave = (texts: string[], origin = 'other') => write(texts.map((t, i) => seg(i, t)), origin);

async function open(commands: Record<string, FakeCommand> = {}, rows = 2) {
  stored = Array.from({ length: rows }, (_, i) => seg(i));
  history = new Map();
  nextId = 1;
  shell = installFakeShell({
    project_list: () => [],
    project_load: () => detail,
    list_files: () => detail.files,
    load_file: async () => {
      await loadHeld;
      return { id: 'f1', project_id: 'p1', name: 'f', file_type: 'text', duration_sec: null, created_at_ms: 1, updated_at_ms: 1, segments: stored };
    },
    file_save_segments: (a) => {
      write(a.segments as SegmentDto[], 'me', a.replacedSaves ? { replacedSaves: a.replacedSaves } : {});
      return null;
    },
    file_restore_segments_from_edit_log: (a) => {
      write(history.get(a.editLogId as number)!, 'me');
      return null;
    },
    ...commands,
  });
  w = createProjectWorkspace();
  unmount = w.mount();
  w.lifecycle.applyDetail(detail);
  await w.gate.openFile('f1');
}

const st = () => w.ctx.get();
const texts = () => st().segments.map((s) => s.text);
const storedTexts = () => stored.map((s) => s.text);
const calls = (cmd: string) => shell.calls.filter((c) => c.cmd === cmd);
const type = (idx: number, text: string) => w.editing.mutations.updateSegmentText(idx, text);

beforeEach(() => {
  pageId = 'me';
  loadHeld = null;
  heldEvents = null;
  resetToastsForTests();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
});
afterEach(() => {
  unmount?.();
  shell?.uninstall();
  vi.useRealTimers();
});

describe('a page without changes of its own', () => {
  it('autosaves without reading the file back, and shows another page\'s save at once', async () => {
    await open();
    type(0, '我的');
    await vi.advanceTimersByTimeAsync(1500);
    expect(storedTexts()).toEqual(['我的', '句1']);
    expect(st().autoSaveFooterStatus).toBe('saved');
    expect(calls('load_file')).toHaveLength(1);
    expect(calls('project_load')).toHaveLength(0);
    expect(st().current?.files[0]).toMatchObject({ segment_count: 2, draft_count: 2 });

    theirSave(['我的', '他的']);
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['我的', '他的']);
    expect(w.editing.dirty.hasUnsavedSegmentChanges()).toBe(false);
    expect(st().saveConflict).toBeNull();
    await vi.advanceTimersByTimeAsync(3000);
    expect(calls('file_save_segments')).toHaveLength(1);
    expect(storedTexts()).toEqual(['我的', '他的']);
  });

  it('in the window (no page id) follows no announcement', async () => {
    pageId = null;
    await open();
    theirSave(['他的', '句1']);
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['句0', '句1']);
    expect(calls('load_file')).toHaveLength(1);
  });
});

describe('another page saves while this page has changes', () => {
  it('merges without asking when the pages changed different segments, and says so once', async () => {
    await open();
    type(0, '我的');
    theirSave(['句0', '他的']);
    await vi.advanceTimersByTimeAsync(0);
    expect(st().saveConflict).toBeNull();
    expect(texts()).toEqual(['我的', '他的']);
    expect(st().saveMergedNote).toBe(true);
    // What the merge kept of this page is still unsaved: autosave stores it over theirs.
    await vi.advanceTimersByTimeAsync(1500);
    expect(storedTexts()).toEqual(['我的', '他的']);
    expect(calls('file_save_segments')).toHaveLength(1);
    expect(calls('file_save_segments')[0]!.args.replacedSaves).toBeUndefined();
    // This page learns its own edit, not the other page's.
    expect(calls('file_save_segments')[0]!.args.learnBaselineTexts).toEqual([
      { uid: 'u0', text: '句0' },
      { uid: 'u1', text: '他的' },
    ]);
    expect(st().autoSaveFooterStatus).toBe('saved');
  });

  it.each([
    ['keep mine', 'keepMine', ['我的', '他的1'], 2],
    ['take theirs', 'takeTheirs', ['他的0', '他的1'], 3],
  ] as const)('asks only about the segments both changed; %s applies to them, the rest stays merged', async (_name, choice, after, writes) => {
    await open();
    type(0, '我的');
    const theirs = theirSave(['他的0', '他的1']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(calls('file_save_segments')).toHaveLength(0);
    expect(st().saveConflict).toMatchObject({ theirsEditLogId: theirs, onTop: 'theirs', theirsOrigin: 'other', merge: { conflictNumbers: [1] } });
    expect(st().autoSaveFooterStatus).toBe('conflict');
    expect(texts()).toEqual(['我的', '句1']);

    expect(await w.editing.saveWatch[choice]()).toBe(true);
    expect(st().saveConflict).toBeNull();
    expect(storedTexts()).toEqual(after);
    expect(texts()).toEqual(after);
    expect(nextId - 1).toBe(writes);
    const versions = [...history.values()].map((l) => l.map((s) => s.text).join('|'));
    expect(versions).toEqual(expect.arrayContaining(['我的|他的1', '他的0|他的1']));
    // Keeping this page's version over the other page's saved segment names it for that page.
    const first = calls('file_save_segments')[0]!.args;
    if (choice === 'keepMine') expect(first.replacedSaves).toEqual([{ page: 'other', editLogId: theirs, uids: ['u0'] }]);
    else expect(first.replacedSaves).toBeUndefined();
    await vi.advanceTimersByTimeAsync(3000);
    expect(st().autoSaveFooterStatus).toBe('saved');
    expect(nextId - 1).toBe(writes);
  });

  it('while it asks, nothing is stored over the other page\'s save: not 保存, not 标记一校 or 定稿; the answer stores it', async () => {
    await open();
    type(0, '我的');
    theirSave(['他的0', '他的1']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(st().saveConflict).not.toBeNull();
    expect(await w.editing.save.saveSegments()).toBe(false);
    expect(st().error).toBe(SAVE_WHILE_CONFLICT_TEXT);
    expect(await w.editing.save.markSegmentFirstProof(0)).toBe(false);
    expect(await w.editing.save.markSegmentFinalized(1)).toBe(false);
    expect(toastStore.getState().current?.message).toBe(SAVE_WHILE_CONFLICT_TEXT);
    expect(calls('file_save_segments')).toHaveLength(0);
    expect(storedTexts()).toEqual(['他的0', '他的1']);
    expect(await w.editing.saveWatch.keepMine()).toBe(true);
    expect(storedTexts()).toEqual(['我的', '他的1']);
  });

  it('typing that arrives while the newer version loads is merged in', async () => {
    await open();
    let release!: () => void;
    loadHeld = new Promise<void>((r) => {
      release = r;
    });
    theirSave(['句0', '他的']);
    await vi.advanceTimersByTimeAsync(0);
    type(0, '我的');
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['我的', '他的']);
    expect(st().saveConflict).toBeNull();
  });
});

describe('a page whose saved segments another page\'s choice replaced', () => {
  it('shows the other version and is told which segments and where its own version is', async () => {
    await open({ project_list_edit_log: () => [{ id: 1, project_id: 'p1', at_ms: Date.UTC(2024, 0, 2, 3, 4, 5), kind: 'save', detail: '', has_snapshot: true }] });
    type(1, '我的');
    await vi.advanceTimersByTimeAsync(1500);
    expect(storedTexts()).toEqual(['句0', '我的']);
    const mine = [...history.keys()].pop()!;
    stored = [seg(0), seg(1, '他的')];
    history.set(nextId, stored);
    deliverPush({
      type: 'event',
      event: 'file-segments-saved',
      payload: {
        fileId: 'f1',
        projectId: 'p1',
        editLogId: nextId++,
        origin: 'other',
        changedUids: ['u1'],
        replacedSaves: [
          { page: 'someone', editLogId: 7, uids: ['u0'] },
          { page: 'me', editLogId: mine, uids: ['u1'] },
        ],
      },
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['句0', '他的']);
    const notice = toastStore.getState().current?.message ?? '';
    expect(notice).toContain('第 2 段');
    expect(notice).toContain(`（${formatEditLogTime(Date.UTC(2024, 0, 2, 3, 4, 5))} 的保存）`);
    expect(notice).toContain('「编辑历史」');

    // Another page's notice is not this page's.
    deliverPush({
      type: 'event',
      event: 'file-segments-saved',
      payload: { fileId: 'f1', projectId: 'p1', editLogId: nextId++, origin: 'other', replacedSaves: [{ page: 'someone', editLogId: mine, uids: ['u1'] }] },
    });
    resetToastsForTests();
    await vi.advanceTimersByTimeAsync(0);
    expect(toastStore.getState().current).toBeNull();
  });
});

describe('a save of this page still unannounced when another page\'s arrives', () => {
  it('lands on top of it: the user is told and can take theirs back', async () => {
    let theirs = 0;
    await open({
      file_save_segments: (a) => {
        // The other page's save is stored first, this one over it; both are announced after this reply.
        heldEvents = [];
        theirs = theirSave(['句0', '他的']);
        write(a.segments as SegmentDto[], 'me');
        return null;
      },
    });
    type(0, '我的');
    await vi.advanceTimersByTimeAsync(1500);
    expect(st().autoSaveFooterStatus).toBe('saved');
    const late = heldEvents!;
    heldEvents = null;
    for (const e of late) deliverPush(e);
    await vi.advanceTimersByTimeAsync(0);
    expect(storedTexts()).toEqual(['我的', '句1']);
    expect(texts()).toEqual(['我的', '句1']);
    expect(st().saveConflict).toMatchObject({ theirsEditLogId: theirs, onTop: 'mine' });
    expect(await w.editing.saveWatch.takeTheirs()).toBe(true);
    expect(calls('file_restore_segments_from_edit_log').map((c) => c.args.editLogId)).toEqual([theirs]);
    expect(texts()).toEqual(['句0', '他的']);
    expect(calls('file_save_segments')).toHaveLength(1);
  });

  it('kept on top, tells the other page that its save was replaced', async () => {
    await open({
      file_save_segments: (a) => {
        if (calls('file_save_segments').length === 1) {
          heldEvents = [];
          theirSave(['句0', '他的']);
        }
        write(a.segments as SegmentDto[], 'me');
        return null;
      },
    });
    type(0, '我的');
    await vi.advanceTimersByTimeAsync(1500);
    const late = heldEvents!;
    heldEvents = null;
    for (const e of late) deliverPush(e);
    await vi.advanceTimersByTimeAsync(0);
    expect(st().saveConflict).toMatchObject({ onTop: 'mine', theirsOrigin: 'other' });
    expect(await w.editing.saveWatch.keepMine()).toBe(true);
    expect(calls('file_save_segments')[1]!.args.replacedSaves).toEqual([{ page: 'other', editLogId: expect.any(Number), uids: [] }]);
    expect(storedTexts()).toEqual(['我的', '句1']);
    expect(replacedNoticeText([], null)).toBe('另一页面保留了它自己的版本，替换了此页面已保存的部分语段。此页面的版本仍在「编辑历史」中，可随时恢复。');
  });

  it('that fails leaves the other version on top and this page\'s changes unsaved', async () => {
    await open({
      file_save_segments: () => {
        theirSave(['句0', '他的']);
        return { status: 500, body: '保存语段失败: disk full' };
      },
    });
    type(0, '我的');
    await vi.advanceTimersByTimeAsync(1500);
    expect(st().saveConflict).toMatchObject({ onTop: 'theirs' });
    expect(texts()).toEqual(['我的', '句1']);
    expect(w.editing.dirty.hasUnsavedSegmentChanges()).toBe(true);
  });

  it('whose announcement never comes is dropped after a while, the choice offered either way', async () => {
    await open({
      file_save_segments: (a) => {
        stored = (a.segments as SegmentDto[]).map((s) => ({ ...s }));
        return null;
      },
    });
    type(0, '我的');
    await vi.advanceTimersByTimeAsync(1500);
    await vi.advanceTimersByTimeAsync(6000);
    theirSave(['句0', '他的']);
    await vi.advanceTimersByTimeAsync(0);
    // Overdue: the page is clean, so the newer version simply shows.
    expect(texts()).toEqual(['句0', '他的']);
    expect(st().saveConflict).toBeNull();
  });
});

describe('three and more pages on one file', () => {
  const lastSave = () => calls('file_save_segments').at(-1)!.args;
  const byPage = (r: Array<{ page: string; editLogId: number | null; uids: string[] }>) =>
    Object.fromEntries(r.map((x) => [x.page, { editLogId: x.editLogId, uids: [...x.uids].sort() }]));

  it('a third page\'s save while the question is up does not take it over: the kept version names every page it replaces', async () => {
    await open({}, 3);
    type(0, '我的0');
    type(1, '我的1');
    const a = theirSave(['甲0', '句1', '句2'], 'A');
    await vi.advanceTimersByTimeAsync(0);
    expect(st().saveConflict).toMatchObject({ theirsOrigin: 'A', merge: { conflictNumbers: [1] } });
    // C had A's version and changed segment 2; D then changed segment 3, which this page left alone.
    const c = theirSave(['甲0', '丙1', '句2'], 'C');
    await vi.advanceTimersByTimeAsync(0);
    theirSave(['甲0', '丙1', '丁2'], 'D');
    await vi.advanceTimersByTimeAsync(0);
    expect(st().saveConflict).toMatchObject({ theirsOrigin: 'D', merge: { conflictNumbers: [1, 2] } });

    expect(await w.editing.saveWatch.keepMine()).toBe(true);
    expect(storedTexts()).toEqual(['我的0', '我的1', '丁2']);
    expect(byPage(lastSave().replacedSaves as never)).toEqual({ A: { editLogId: a, uids: ['u0'] }, C: { editLogId: c, uids: ['u1'] } });
  });

  it('a write of its own that landed on two saves unaware names both pages', async () => {
    const theirs: number[] = [];
    await open({
      file_save_segments: (args) => {
        if (calls('file_save_segments').length === 1) {
          heldEvents = [];
          theirs.push(theirSave(['句0', '甲'], 'A'), theirSave(['丙', '甲'], 'C'));
        }
        write(args.segments as SegmentDto[], 'me', args.replacedSaves ? { replacedSaves: args.replacedSaves } : {});
        return null;
      },
    });
    type(0, '我的');
    await vi.advanceTimersByTimeAsync(1500);
    const late = heldEvents!;
    heldEvents = null;
    for (const e of late) deliverPush(e);
    await vi.advanceTimersByTimeAsync(0);
    expect(st().saveConflict).toMatchObject({ onTop: 'mine', theirsOrigin: 'C' });
    expect(await w.editing.saveWatch.keepMine()).toBe(true);
    expect(lastSave().replacedSaves).toEqual([
      { page: 'A', editLogId: theirs[0], uids: [] },
      { page: 'C', editLogId: theirs[1], uids: [] },
    ]);
  });

  it('however many saves come in while the question is up, and however the reloads bunch them, each replaced page is named with its own segments', async () => {
    // A fixed pseudo-random run: pages A, C and D save one segment each, many times.
    let seed = 7;
    const rand = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const rows = 12;
    await open({}, rows);
    const mine = [0, 3, 4, 7, 10];
    for (const i of mine) type(i, `我的${i}`);
    const lastWriter = new Map<string, { page: string; editLogId: number }>();
    for (let round = 0; round < 60; round += 1) {
      // Every third round the file's reads are slow, so several saves reach one reload.
      let release: (() => void) | null = null;
      if (round % 3 === 0) loadHeld = new Promise<void>((r) => (release = r));
      for (let k = 0; k < 1 + rand(3); k += 1) {
        const page = ['A', 'C', 'D'][rand(3)]!;
        const i = rand(rows);
        const next = stored.map((s) => ({ ...s }));
        next[i] = { ...next[i]!, text: `${page}${round}-${k}` };
        const id = write(next, page);
        lastWriter.set(`u${i}`, { page, editLogId: id });
      }
      await vi.advanceTimersByTimeAsync(0);
      loadHeld = null;
      (release as (() => void) | null)?.();
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(st().saveConflict?.merge).toBeTruthy();
    expect(await w.editing.saveWatch.keepMine()).toBe(true);

    const expected = new Map<string, { editLogId: number; uids: string[] }[]>();
    for (const i of mine) {
      const wr = lastWriter.get(`u${i}`);
      if (!wr) continue;
      const list = expected.get(wr.page) ?? [];
      const entry = list.find((x) => x.editLogId === wr.editLogId);
      if (entry) entry.uids.push(`u${i}`);
      else list.push({ editLogId: wr.editLogId, uids: [`u${i}`] });
      expected.set(wr.page, list);
    }
    const named = (lastSave().replacedSaves as Array<{ page: string; editLogId: number; uids: string[] }>).map((r) => `${r.page}@${r.editLogId}:${[...r.uids].sort()}`).sort();
    const want = [...expected].flatMap(([page, list]) => list.map((x) => `${page}@${x.editLogId}:${x.uids.sort()}`)).sort();
    expect(want.length).toBeGreaterThan(1);
    expect(named).toEqual(want);
    expect(storedTexts().filter((t, i) => mine.includes(i) && t === `我的${i}`)).toHaveLength(mine.length);
  });
});
