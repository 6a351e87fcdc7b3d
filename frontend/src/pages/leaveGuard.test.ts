// A served page that goes away with edits not yet saved, and the page that
// opens the file again: over a fake database that announces its writes as
// the served application does.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SegmentDto } from '../ipc/types/project';
import { deliverPush } from '../ipc/bridge';
import { resetToastsForTests, toastStore } from '../services/ui/toast';
import { installFakeShell, type FakeCommand, type FakeShell } from '../testing/fakeShell';
import { makeFileSummary, makeProjectDetail, makeSegment } from '../testing/rows';
import { LEFT_EDITS_DROPPED_TEXT, LEFT_EDITS_KEEP_MS, LEFT_EDITS_RESTORED_TEXT } from './leaveGuard';
import { createProjectWorkspace, type ProjectWorkspace } from './projectWorkspace';

let pageId: string | null = 'first';
vi.mock('../ipc/bridge', async (original) => ({ ...(await original<typeof import('../ipc/bridge')>()), servedPageId: () => pageId }));

const seg = (i: number, text = `句${i}`): SegmentDto => makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 1.5, text });

let stored: SegmentDto[];
let fileUpdatedAt: number;
let nextId: number;
/** While set, a save reaches nobody (the page went away before its request arrived). */
let lose: boolean;
let shell: FakeShell;
let w: ProjectWorkspace;
let unmount: (() => void) | null;

function write(list: SegmentDto[], origin: string) {
  stored = list.map((s, idx) => ({ ...s, idx }));
  fileUpdatedAt = Date.now();
  deliverPush({ type: 'event', event: 'file-segments-saved', payload: { fileId: 'f1', projectId: 'p1', editLogId: nextId++, origin, changedUids: null } });
}

/** One page life: a fresh workspace with its own page id on the file. */
async function openPage(id: string, commands: Record<string, FakeCommand> = {}) {
  pageId = id;
  const detail = () => makeProjectDetail({ id: 'p1', files: [makeFileSummary({ id: 'f1', file_type: 'text', updated_at_ms: fileUpdatedAt })] });
  shell = installFakeShell({
    project_list: () => [],
    list_files: () => detail().files,
    project_load: () => detail(),
    load_file: () => ({ id: 'f1', project_id: 'p1', name: 'f', file_type: 'text', duration_sec: null, created_at_ms: 1, updated_at_ms: fileUpdatedAt, segments: stored }),
    file_save_segments: (a) => {
      if (lose) return { status: 503, body: 'shutting down' };
      write(a.segments as SegmentDto[], id);
      return null;
    },
    ...commands,
  });
  w = createProjectWorkspace();
  unmount = w.mount();
  w.lifecycle.applyDetail(detail());
  await w.gate.openFile('f1');
}

function closePage() {
  unmount?.();
  unmount = null;
  shell.uninstall();
}

const texts = () => w.ctx.get().segments.map((s) => s.text);
const storedTexts = () => stored.map((s) => s.text);
const saves = () => shell.calls.filter((c) => c.cmd === 'file_save_segments');
const type = (idx: number, text: string) => w.editing.mutations.updateSegmentText(idx, text);
const drafts = () => Object.keys(localStorage).filter((k) => k.startsWith('velto.leftEdits.'));
const goAway = () => window.dispatchEvent(new Event('pagehide'));
const notice = () => toastStore.getState().current?.message ?? null;

beforeEach(() => {
  stored = [seg(0), seg(1), seg(2)];
  fileUpdatedAt = 1;
  nextId = 1;
  lose = false;
  localStorage.clear();
  resetToastsForTests();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2025-03-01T10:00:00Z'));
});
afterEach(() => {
  if (unmount) closePage();
  vi.useRealTimers();
});

describe('leaving the page with edits not yet saved', () => {
  it('saves them at once and keeps a draft until that save is stored', async () => {
    await openPage('first');
    type(0, '我的');
    expect(saves()).toHaveLength(0);
    goAway();
    // The request is out before the page could go.
    expect(saves()).toHaveLength(1);
    expect(drafts()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(storedTexts()).toEqual(['我的', '句1', '句2']);
    expect(drafts()).toHaveLength(0);
    // Nothing left: leaving again sends nothing.
    goAway();
    expect(saves()).toHaveLength(1);
  });

  it('asks before the page goes only while something is unsaved', async () => {
    await openPage('first');
    const leaving = () => {
      const e = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(leaving()).toBe(false);
    type(1, '改');
    expect(leaving()).toBe(true);
    await vi.advanceTimersByTimeAsync(1600);
    expect(leaving()).toBe(false);
  });

  it('in the window does nothing of this (its close gate asks)', async () => {
    pageId = null;
    await openPage(null as never);
    type(0, '我的');
    goAway();
    expect(saves()).toHaveLength(0);
    expect(drafts()).toHaveLength(0);
  });

  it('behind the unsaved-changes dialog keeps only the draft (its "discard" must find the edits unsaved)', async () => {
    await openPage('first');
    type(0, '我的');
    void w.gate.closeFile();
    expect(w.gate.store.getState().closeGateOpen).toBe(true);
    goAway();
    expect(saves()).toHaveLength(0);
    expect(drafts()).toHaveLength(1);
    await w.gate.discardUnsavedAndClose();
    expect(drafts()).toHaveLength(0);
  });
});

describe('a draft whose request arrives while another page shows the file', () => {
  it('is let go once that page has read the save holding it; one the save does not hold stays', async () => {
    await openPage('second');
    const mine = (i: number, text: string) => ({ ...seg(i, text), text_stage: 'manual_transcribe' as const, finalize_via: null });
    // Pages that went away: the first's request carried its row, the third's did not arrive.
    const draftOf = (page: string, i: number, text: string) =>
      localStorage.setItem(`velto.leftEdits.v1:f1:${page}`, JSON.stringify({ fileId: 'f1', pageId: page, writtenAt: Date.now(), rows: [{ uid: `u${i}`, mine: mine(i, text), known: [seg(i)] }] }));
    draftOf('first', 0, '我的');
    draftOf('third', 1, '他的');
    write([mine(0, '我的'), seg(1), seg(2)], 'first');
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['我的', '句1', '句2']);
    expect(drafts()).toEqual(['velto.leftEdits.v1:f1:third']);
    // This page edits the row over the save that arrived: opening the file later tells nobody of a loss.
    type(0, '我的改');
    await vi.advanceTimersByTimeAsync(1600);
    closePage();
    localStorage.removeItem('velto.leftEdits.v1:f1:third');
    await openPage('fourth');
    expect(texts()).toEqual(['我的改', '句1', '句2']);
    expect(notice()).toBeNull();
  });
});

describe('drafts of files not opened again', () => {
  it('are let go after 30 days', async () => {
    const draft = (writtenAt: number) => JSON.stringify({ fileId: 'g', pageId: 'x', writtenAt, rows: [] });
    localStorage.setItem('velto.leftEdits.v1:g:old', draft(Date.now() - LEFT_EDITS_KEEP_MS - 1));
    localStorage.setItem('velto.leftEdits.v1:g:new', draft(Date.now() - 1000));
    localStorage.setItem('velto.leftEdits.v1:g:bad', '{');
    await openPage('first');
    expect(drafts()).toEqual(['velto.leftEdits.v1:g:new']);
  });
});

describe('opening the file again after a page left', () => {
  async function leaveUnsaved(edit: () => void) {
    await openPage('first');
    edit();
    lose = true;
    goAway();
    await vi.advanceTimersByTimeAsync(0);
    expect(drafts()).toHaveLength(1);
    closePage();
    resetToastsForTests();
    lose = false;
    vi.advanceTimersByTime(1000);
  }

  it('brings back what the lost request carried as one undo step, and the autosave stores it', async () => {
    await leaveUnsaved(() => {
      type(0, '我的');
      w.editing.mutations.splitAtSelection(2);
    });
    expect(storedTexts()).toEqual(['句0', '句1', '句2']);
    await openPage('second');
    expect(texts()).toEqual(['我的', '句1', '句', '2']);
    expect(notice()).toBe(LEFT_EDITS_RESTORED_TEXT);
    expect(drafts()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1600);
    expect(storedTexts()).toEqual(['我的', '句1', '句', '2']);
    expect(w.editing.mutations.undo()).toBe(true);
    expect(texts()).toEqual(['句0', '句1', '句2']);
    expect(w.editing.undo.canUndo()).toBe(false);
  });

  it('changes nothing when the request arrived after all', async () => {
    await leaveUnsaved(() => type(0, '我的'));
    stored = [{ ...seg(0, '我的'), text_stage: 'manual_transcribe', finalize_via: null }, seg(1), seg(2)];
    fileUpdatedAt = Date.now();
    await openPage('second');
    expect(texts()).toEqual(['我的', '句1', '句2']);
    await vi.advanceTimersByTimeAsync(1600);
    expect(saves()).toHaveLength(0);
    expect(notice()).toBeNull();
  });

  it('keeps another page\'s later save of other rows and adds its own', async () => {
    await leaveUnsaved(() => type(0, '我的'));
    stored = [seg(0), seg(1), seg(2, '他的')];
    fileUpdatedAt = Date.now();
    await openPage('second');
    expect(texts()).toEqual(['我的', '句1', '他的']);
  });

  it('drops a draft whose rows were saved over after it was written', async () => {
    await leaveUnsaved(() => type(0, '我的'));
    stored = [seg(0, '他的'), seg(1), seg(2)];
    fileUpdatedAt = Date.now();
    await openPage('second');
    expect(texts()).toEqual(['他的', '句1', '句2']);
    expect(notice()).toBe(LEFT_EDITS_DROPPED_TEXT);
    await vi.advanceTimersByTimeAsync(1600);
    expect(saves()).toHaveLength(0);
    expect(drafts()).toHaveLength(0);
  });

  it('asks when another page had changed the same row before this one left', async () => {
    await openPage('first');
    type(0, '我的');
    // The other page's save is stored while this page's announcement is still on its way.
    stored = [seg(0, '他的'), seg(1), seg(2)];
    fileUpdatedAt = Date.now() - 500;
    lose = true;
    goAway();
    await vi.advanceTimersByTimeAsync(0);
    closePage();
    lose = false;
    await openPage('second');
    expect(w.ctx.get().saveConflict).toMatchObject({ merge: { conflictNumbers: [1] } });
    expect(texts()).toEqual(['我的', '句1', '句2']);
    expect(await w.editing.saveWatch.keepMine()).toBe(true);
    expect(storedTexts()).toEqual(['我的', '句1', '句2']);
  });

  it('a save under way when the page left: what was typed after it comes back over it', async () => {
    let release!: () => void;
    await openPage('first', {
      file_save_segments: async (a) => {
        await new Promise<void>((r) => (release = r));
        write(a.segments as SegmentDto[], 'first');
        return null;
      },
    });
    type(0, '我的');
    await vi.advanceTimersByTimeAsync(1600);
    expect(saves()).toHaveLength(1);
    type(0, '我的又');
    goAway();
    // The save under way lands; the page is gone before it could send the rest.
    release();
    await vi.advanceTimersByTimeAsync(0);
    closePage();
    expect(storedTexts()).toEqual(['我的', '句1', '句2']);
    await openPage('second');
    expect(texts()).toEqual(['我的又', '句1', '句2']);
    await vi.advanceTimersByTimeAsync(1600);
    expect(storedTexts()).toEqual(['我的又', '句1', '句2']);
  });
});
