// Several pages on one file (served mode: tabs of one browser or of
// several). Every write of a file's segments is announced to every page in
// the order it was stored, naming the page that sent it. A page that sees
// another page's save of its open file reloads it when it holds no changes
// of its own; otherwise it merges the two versions segment by segment (base:
// what it last loaded or saved). Where both changed the same segments
// differently it stops autosaving and lets the user choose which version of
// those segments stays, both remaining in the edit history; a page whose
// saved segments the other page's choice replaced is told which, and where
// its version is kept: every announcement names the segments its write
// changed, so a page knows which page last saved each segment, and a kept
// version names each of those pages, however many saves came in while the
// user was asked. A write of its own that is still unannounced when another
// page's save arrives will be stored on top of that save: once it is, the
// user is told as well.
import type { SaveConflict, SaveConflictMerge } from '../contracts/editing';
import { listenServedShell, servedPageId, type Unlisten } from '../ipc/bridge';
import { loadFile, loadProjectDetail } from '../ipc/projectApi';
import {
  listenFileSegmentsSaved,
  projectListEditLog,
  type FileSegmentsSavedEvent,
  type ReplacedSavedSegments,
} from '../ipc/segmentApi';
import type { SegmentDto } from '../ipc/types/project';
import { invalidateProjectFilesCaches } from '../services/welcome/projectFilesCacheBridge';
import { formatEditLogTime } from '../services/editor/editLogHistory';
import { normalizeSegmentList } from '../services/editor/segmentList';
import { mergeSegmentVersions, segmentNumbersText, type SegmentMerge } from '../services/editor/segmentMerge3';
import { segmentsToLearnBaselineAligned, waitForSaveIdle } from '../services/editor/segmentPersist';
import { segmentUidOf } from '../services/editor/segmentUid';
import { clampSegmentIndex } from '../services/selection/segmentSelection';
import { failureText } from '../services/ui/humanizeInvokeError';
import { toast } from '../services/ui/toast';
import { selectionStore } from '../stores/selectionStore';
import type { ProjectSaveController } from './projectSaveController';
import type { SegmentPublishApi } from './segmentPublish';
import type { WorkspaceContext } from './workspaceCore';

/** After its reply, a write's announcement is waited for this long (a dropped stream loses it). */
export const ANNOUNCEMENT_WAIT_MS = 5000;
/** While an input method composes, the merge of another page's save waits; it looks again this often. */
export const COMPOSITION_RETRY_MS = 250;
/** How long the notice of replaced segments stays up (it stays in the activity feed). */
export const REPLACED_NOTICE_MS = 20_000;

/** The notice of a page whose saved segments another page's choice replaced. */
export function replacedNoticeText(numbers: readonly number[], savedAt: string | null): string {
  const where = savedAt ? `（${savedAt} 的保存）` : '';
  return `另一页面保留了它自己的版本，替换了此页面已保存的${segmentNumbersText(numbers)}。此页面的版本仍在「编辑历史」中${where}，可随时恢复。`;
}

/** The 1-based positions in `list` of the segments with these uids. */
function numbersOf(list: readonly SegmentDto[], uids: readonly string[]): number[] {
  const wanted = new Set(uids);
  const out: number[] = [];
  list.forEach((s, i) => {
    const u = segmentUidOf(s);
    if (u !== null && wanted.has(u)) out.push(i + 1);
  });
  return out;
}

/** This page's writes of a file's segments that the push stream has not announced back yet. */
export interface SegmentWriteLedger {
  run<T>(fileId: string, write: () => Promise<T>): Promise<T>;
  /** The oldest unannounced write of the file has been announced. */
  confirm(fileId: string): void;
  /** Unannounced writes of the file; writes whose announcement is overdue are dropped first. */
  pending(fileId: string): number;
  /** Called when a write fails or an overdue one is dropped. */
  onChange(listener: (fileId: string, lost: boolean) => void): void;
}

export function createSegmentWriteLedger(now: () => number = Date.now): SegmentWriteLedger {
  type Entry = { repliedAt: number | null };
  const writes = new Map<string, Entry[]>();
  let listener: ((fileId: string, lost: boolean) => void) | null = null;
  const list = (fileId: string) => writes.get(fileId) ?? [];
  const drop = (fileId: string, e: Entry) => {
    const rest = list(fileId).filter((x) => x !== e);
    if (rest.length === 0) writes.delete(fileId);
    else writes.set(fileId, rest);
  };
  const ledger: SegmentWriteLedger = {
    async run(fileId, write) {
      // Where nothing announces writes (the window), overdue entries go here.
      ledger.pending(fileId);
      const entry: Entry = { repliedAt: null };
      writes.set(fileId, [...list(fileId), entry]);
      try {
        const out = await write();
        entry.repliedAt = now();
        return out;
      } catch (err) {
        // A failed write is announced by nobody.
        drop(fileId, entry);
        listener?.(fileId, false);
        throw err;
      }
    },
    confirm(fileId) {
      const l = list(fileId);
      if (l.length > 0) drop(fileId, l[0]!);
    },
    pending(fileId) {
      const t = now();
      const overdue = list(fileId).filter((e) => e.repliedAt !== null && t - e.repliedAt > ANNOUNCEMENT_WAIT_MS);
      for (const e of overdue) drop(fileId, e);
      if (overdue.length > 0) listener?.(fileId, true);
      return list(fileId).length;
    },
    onChange(l) {
      listener = l;
    },
  };
  return ledger;
}

export interface SegmentSaveWatchDeps {
  ctx: WorkspaceContext;
  ledger: SegmentWriteLedger;
  save: ProjectSaveController;
  publish: SegmentPublishApi;
  /** Typing not yet in the list, or a list that differs from the saved base. */
  hasUnsavedEdits(): boolean;
  /** Moves typing the editor still holds into the list. */
  flushTyping(): void;
  isComposing(): boolean;
  /** Puts a list read from the database in front of the user as the new saved base. */
  applyReloaded(list: SegmentDto[], selectedIdx: number): void;
  /**
   * Puts a merged list in front of the user where they are (caret kept), with
   * `stored` (what the database holds) as the saved base: what the merge
   * kept of this page stays unsaved, so autosave stores it.
   */
  applyMerged(list: SegmentDto[], stored: SegmentDto[]): void;
  /** Tells the user that another page's choice replaced segments this page had saved. */
  notify?: (text: string) => void;
  /** This page's id on its commands; null where no other page can exist (the window). */
  pageId?: () => string | null;
  listenSaved?: (handler: (e: FileSegmentsSavedEvent) => void) => Unlisten;
  /** Called each time the push stream (re)connects. */
  listenStreamOpen?: (handler: () => void) => Unlisten;
  /** The file as stored after another page's save, read here before it is shown. */
  onStoredRead?: (fileId: string, stored: readonly SegmentDto[]) => void;
}

export interface SegmentSaveWatch {
  /** Stores this page's version over the other; the other stays in the history. */
  keepMine(): Promise<boolean>;
  /** Shows the other page's version; this page's changes are saved into the history first. */
  takeTheirs(): Promise<boolean>;
  /**
   * Merges `stored` (what the database holds) into this page's list made
   * from its saved base, as for another page's save; conflicts are put to
   * the user.
   */
  mergeStored(stored: SegmentDto[]): void;
  mount(): () => void;
}

type SaveRef = { origin: string; editLogId: number | null };

/** The saves named once each, oldest first. */
function distinctSaves(saves: readonly SaveRef[]): SaveRef[] {
  const seen = new Set<string>();
  return saves.filter((x) => {
    const k = `${x.origin}\u0000${x.editLogId ?? ''}`;
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

export function createSegmentSaveWatch(deps: SegmentSaveWatchDeps): SegmentSaveWatch {
  const { ctx, ledger, save, publish } = deps;
  const readPageId = deps.pageId ?? servedPageId;
  const notify = deps.notify ?? ((text: string) => toast.warning(text, REPLACED_NOTICE_MS));
  // Other pages' saves that a write of this page, still unannounced, will land on.
  let overwritten: { saves: SaveRef[]; mineLanded: boolean } | null = null;
  // Which save last wrote each segment of the open file, as the announcements
  // said; `anyWriter` stands for a save that did not say which it changed.
  const writers = new Map<string, SaveRef>();
  let anyWriter: SaveRef | null = null;
  let deferred: FileSegmentsSavedEvent | null = null;
  let reloading = false;
  // The newest save announced while a reload ran (null: a reconnect, which names none).
  let reloadAgain: FileSegmentsSavedEvent | null | undefined;
  let compositionTimer: ReturnType<typeof setTimeout> | null = null;

  const openFileId = () => ctx.get().currentFileId;
  const conflict = () => {
    const c = ctx.get().saveConflict;
    return c && c.fileId === openFileId() ? c : null;
  };
  const setConflict = (next: SaveConflict | null) => ctx.set({ saveConflict: next });

  function raise(theirs: readonly SaveRef[], onTop: SaveConflict['onTop'], merge: SaveConflictMerge | null = null) {
    const fileId = openFileId();
    if (!fileId) return;
    save.clearAutoSaveRef.current?.();
    const prev = conflict();
    const last = theirs[theirs.length - 1];
    ctx.set({ saveMergedNote: false });
    setConflict({
      fileId,
      theirsEditLogId: last?.editLogId ?? prev?.theirsEditLogId ?? null,
      theirsOrigin: last?.origin || prev?.theirsOrigin || '',
      theirsSaves: distinctSaves([...(prev?.theirsSaves ?? []), ...theirs]),
      onTop,
      merge,
      resolving: false,
      error: '',
    });
  }

  /** Once no write of this page is unannounced, the saves it landed on (or did not) are put to the user. */
  function settleOverwritten(fileId: string, lost: boolean) {
    if (!overwritten || fileId !== openFileId() || ledger.pending(fileId) > 0) return;
    const o = overwritten;
    overwritten = null;
    raise(o.saves, o.mineLanded ? 'mine' : lost ? 'unknown' : 'theirs');
  }

  function noteWriter(e: FileSegmentsSavedEvent, own: boolean) {
    if (e.changedUids === null) {
      writers.clear();
      anyWriter = own ? null : { origin: e.origin, editLogId: e.editLogId };
      return;
    }
    for (const u of e.changedUids) {
      if (own) writers.delete(u);
      else writers.set(u, { origin: e.origin, editLogId: e.editLogId });
    }
  }

  /**
   * The other pages' saves whose segments a version kept over `uids`
   * replaces, each with its segments; `fallback` stands for segments no
   * announcement named (one missed while the stream reconnected).
   */
  function replacedSavesOf(uids: readonly string[], fallback: SaveRef | null): ReplacedSavedSegments[] {
    const me = readPageId();
    const bySave = new Map<string, ReplacedSavedSegments>();
    for (const u of uids) {
      const w = writers.get(u) ?? anyWriter ?? fallback;
      if (!w || w.origin === '' || w.origin === me) continue;
      const k = `${w.origin}\u0000${w.editLogId ?? ''}`;
      let r = bySave.get(k);
      if (!r) {
        r = { page: w.origin, editLogId: w.editLogId, uids: [] };
        bySave.set(k, r);
      }
      r.uids.push(u);
    }
    return [...bySave.values()];
  }

  async function reload(fileId: string, saved: FileSegmentsSavedEvent | null) {
    if (reloading) {
      reloadAgain = saved ?? reloadAgain ?? null;
      return;
    }
    reloading = true;
    try {
      let next: FileSegmentsSavedEvent | null | undefined = saved;
      while (next !== undefined && openFileId() === fileId) {
        reloadAgain = undefined;
        await reloadOnce(fileId, next);
        next = reloadAgain;
      }
    } finally {
      reloading = false;
      reloadAgain = undefined;
    }
  }

  /** The merge of the stored version into this page's, or the conflicts put to the user. */
  function mergeIn(stored: SegmentDto[], saved: FileSegmentsSavedEvent | null) {
    const base = save.getSavedSnapshot();
    const mine = publish.getCurrentSegmentsSnapshot();
    const m = mergeSegmentVersions(base, stored, mine);
    if (m.conflictCount === 0) {
      if (conflict()) setConflict(null);
      deps.applyMerged(m.resolve('mine'), stored);
      if (m.takesTheirs) ctx.set({ saveMergedNote: true });
      return;
    }
    const mineNumbers = numbersOf(mine, m.myConflictUids);
    const merge: SaveConflictMerge = {
      base,
      theirs: stored,
      conflictNumbers: mineNumbers.length > 0 ? mineNumbers : numbersOf(stored, m.theirConflictUids),
    };
    raise(saved ? [saved] : [], 'theirs', merge);
  }

  /** One notice for all of this page's saves a kept version replaced; its newest save holds its version of them all. */
  async function tellReplaced(mine: readonly ReplacedSavedSegments[], shown: readonly SegmentDto[]) {
    const numbers = numbersOf(shown, mine.flatMap((r) => r.uids));
    const ids = mine.map((r) => r.editLogId).filter((x): x is number => x !== null);
    const newest = ids.length > 0 ? Math.max(...ids) : null;
    let savedAt: string | null = null;
    const projectId = ctx.get().current?.id;
    if (newest !== null && projectId) {
      try {
        const row = (await projectListEditLog(projectId)).find((r) => r.id === newest);
        if (row) savedAt = formatEditLogTime(row.at_ms);
      } catch {
        // the notice goes without the time
      }
    }
    notify(replacedNoticeText(numbers, savedAt));
  }

  async function reloadOnce(fileId: string, saved: FileSegmentsSavedEvent | null) {
    const projectId = ctx.get().current?.id ?? null;
    const live = publish.getCurrentSegmentsSnapshot();
    const prevIdx = selectionStore.getState().selectedIdx;
    const prevUid = live[prevIdx] ? segmentUidOf(live[prevIdx]!) : null;
    // No save starts while the newer version is on its way.
    save.saveInFlightRef.current = true;
    let file;
    let detail = null;
    try {
      [file, detail] = await Promise.all([loadFile(fileId), projectId ? loadProjectDetail(projectId) : Promise.resolve(null)]);
    } catch (err) {
      ctx.setError(failureText(err));
      return;
    } finally {
      save.saveInFlightRef.current = false;
    }
    if (openFileId() !== fileId) return;
    if (detail && ctx.get().current?.id === detail.id) ctx.set({ current: detail });
    deps.onStoredRead?.(fileId, normalizeSegmentList(file.segments));
    deps.flushTyping();
    // A composition in progress is not in the list yet: the merge waits for it.
    if (deps.isComposing()) {
      if (compositionTimer !== null) clearTimeout(compositionTimer);
      compositionTimer = setTimeout(() => {
        compositionTimer = null;
        if (openFileId() === fileId) void reload(fileId, saved);
      }, COMPOSITION_RETRY_MS);
      return;
    }
    const reloaded = normalizeSegmentList(file.segments);
    // Changes of its own (typed while the newer version loaded, too): merged.
    if (deps.hasUnsavedEdits() || conflict()?.merge) {
      mergeIn(reloaded, saved);
      return;
    }
    const byUid = prevUid ? reloaded.findIndex((s) => segmentUidOf(s) === prevUid) : -1;
    const sel = byUid >= 0 ? byUid : clampSegmentIndex(Math.min(prevIdx, Math.max(0, reloaded.length - 1)), reloaded.length);
    deps.applyReloaded(reloaded, sel);
  }

  function onForeign(e: FileSegmentsSavedEvent) {
    if (ledger.pending(e.fileId) > 0) {
      const save = { editLogId: e.editLogId, origin: e.origin };
      if (overwritten) overwritten.saves.push(save);
      else overwritten = { saves: [save], mineLanded: false };
      return;
    }
    // A conflict of a save stored over another unaware: no merge base to go on.
    const c = conflict();
    if (c && !c.merge) {
      raise([e], 'theirs');
      return;
    }
    if (ctx.get().busy) {
      deferred = e;
      return;
    }
    void reload(e.fileId, e);
  }

  function onSaved(e: FileSegmentsSavedEvent) {
    const own = e.origin !== '' && e.origin === readPageId();
    if (own) ledger.confirm(e.fileId);
    else if (e.projectId) invalidateProjectFilesCaches([e.projectId]);
    if (e.fileId !== openFileId()) return;
    noteWriter(e, own);
    if (!own) {
      // This page's saved segments, as it shows them, before the other version comes in.
      const mine = e.replacedSaves.filter((r) => r.page === readPageId());
      if (mine.length > 0) void tellReplaced(mine, publish.getCurrentSegmentsSnapshot());
      onForeign(e);
      return;
    }
    const c = conflict();
    if (c && c.onTop !== 'mine') setConflict({ ...c, onTop: 'mine' });
    if (overwritten) overwritten.mineLanded = true;
    settleOverwritten(e.fileId, false);
  }

  /** Runs a resolution with the notice closed, so that a save announced meanwhile can raise a new one. */
  async function resolve(run: (c: SaveConflict) => Promise<boolean>): Promise<boolean> {
    const c = conflict();
    if (!c || c.resolving) return false;
    setConflict({ ...c, resolving: true, error: '' });
    if (!(await waitForSaveIdle(save.saveInFlightRef))) {
      setConflict({ ...c, resolving: false });
      return false;
    }
    deps.flushTyping();
    setConflict(null);
    let ok = false;
    let error = '';
    try {
      ok = await run(c);
    } catch (err) {
      error = failureText(err);
    }
    if (!ok && openFileId() === c.fileId && !conflict()) setConflict({ ...c, resolving: false, error: error || ctx.get().error });
    return ok;
  }

  const saveMine = (countHits: boolean) => save.saveSegments({ quiet: true, countHits });

  /**
   * Saves `side`'s merged list over the stored version; this page learns
   * only from what it changed itself.
   */
  function saveMerged(m: SegmentMerge, merge: SaveConflictMerge, side: 'mine' | 'theirs', extra: { learn: boolean; replacedSaves?: ReplacedSavedSegments[] }) {
    const list = m.resolve(side);
    deps.applyMerged(list, merge.theirs);
    return save.saveSegments({
      quiet: true,
      countHits: extra.learn,
      ...(extra.learn ? { learnBaselineTexts: segmentsToLearnBaselineAligned(m.learnBaseline(side), list) } : {}),
      ...(extra.replacedSaves && extra.replacedSaves.length > 0 ? { replacedSaves: extra.replacedSaves } : {}),
    });
  }

  const mergeNow = (merge: SaveConflictMerge) => mergeSegmentVersions(merge.base, merge.theirs, publish.getCurrentSegmentsSnapshot());

  return {
    mergeStored: (stored) => mergeIn(stored, null),
    keepMine: () =>
      resolve(async (c) => {
        if (c.merge) {
          const m = mergeNow(c.merge);
          // Each page whose saved segments this version replaces is told which.
          const latest = c.theirsOrigin !== '' ? { origin: c.theirsOrigin, editLogId: c.theirsEditLogId } : null;
          const replacedSaves = m.conflictCount > 0 ? replacedSavesOf(m.theirConflictUids, latest) : [];
          return saveMerged(m, c.merge, 'mine', { learn: true, replacedSaves });
        }
        // Stored over other pages' saves unaware: which of their segments went is not known
        // here, but each of those pages is told (the save, unchanged or not, carries the notice).
        const me = readPageId();
        const replacedSaves = distinctSaves(c.theirsSaves)
          .filter((x) => x.origin !== '' && x.origin !== me)
          .map((x) => ({ page: x.origin, editLogId: x.editLogId, uids: [] }));
        // Already on top, nothing new and no one to tell: there is nothing to write.
        if (replacedSaves.length === 0 && c.onTop === 'mine' && !deps.hasUnsavedEdits()) return true;
        return save.saveSegments({ quiet: true, countHits: true, ...(replacedSaves.length > 0 ? { replacedSaves } : {}) });
      }),

    takeTheirs: () =>
      resolve(async (c) => {
        if (c.merge) {
          const m = mergeNow(c.merge);
          if (m.conflictCount === 0) return saveMerged(m, c.merge, 'theirs', { learn: true });
          // This page's versions of the conflicting segments go into the history first.
          if (!(await saveMerged(m, c.merge, 'mine', { learn: true }))) return false;
          return saveMerged(m, c.merge, 'theirs', { learn: false });
        }
        const dirty = deps.hasUnsavedEdits();
        if (c.onTop === 'theirs' && !dirty) {
          await reload(c.fileId, null);
          return true;
        }
        // This page's changes go into the history before the other version is put back.
        if (dirty && !(await saveMine(false))) return false;
        if (c.theirsEditLogId === null) {
          await reload(c.fileId, null);
          return true;
        }
        return save.restoreEditorFromEditLog(c.theirsEditLogId);
      }),

    mount() {
      if (readPageId() === null) return () => {};
      ledger.onChange((fileId, lost) => settleOverwritten(fileId, lost));
      const listenSaved = deps.listenSaved ?? listenFileSegmentsSaved;
      const listenOpen =
        deps.listenStreamOpen ??
        ((h: () => void) =>
          listenServedShell((m) => {
            if (m.type === 'stream-open') h();
          }));
      const stopSaved = listenSaved(onSaved);
      // A stream that reconnects may have missed announcements: a page without changes reads the file again.
      const stopOpen = listenOpen(() => {
        const fileId = openFileId();
        // Unannounced writes of its own resolve themselves (announced, or dropped when overdue).
        if (!fileId || conflict() || ctx.get().busy || ledger.pending(fileId) > 0) return;
        deps.flushTyping();
        if (!deps.isComposing() && !deps.hasUnsavedEdits() && !save.saveInFlightRef.current) void reload(fileId, null);
      });
      const stopStore = ctx.store.subscribe((s, prev) => {
        if (s.currentFileId !== prev.currentFileId) {
          overwritten = null;
          deferred = null;
          writers.clear();
          anyWriter = null;
          if (s.saveMergedNote) ctx.set({ saveMergedNote: false });
          if (s.saveConflict && s.saveConflict.fileId !== s.currentFileId) ctx.set({ saveConflict: null });
          return;
        }
        if (prev.busy && !s.busy && deferred) {
          const e = deferred;
          deferred = null;
          if (e.fileId === s.currentFileId) onForeign(e);
        }
      });
      return () => {
        if (compositionTimer !== null) clearTimeout(compositionTimer);
        compositionTimer = null;
        stopStore();
        stopOpen();
        stopSaved();
        ledger.onChange(() => {});
      };
    },
  };
}
