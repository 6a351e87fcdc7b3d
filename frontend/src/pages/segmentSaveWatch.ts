// Several pages on one file (served mode: tabs of one browser or of
// several). Every write of a file's segments is announced to every page in
// the order it was stored, naming the page that sent it. A page that sees
// another page's save of its open file reloads it when it holds no changes
// of its own; otherwise it stops autosaving and lets the user choose which
// version stays, both remaining in the edit history. A write of its own that
// is still unannounced when another page's save arrives will be stored on
// top of that save: once it is, the user is told as well.
import type { SaveConflict } from '../contracts/editing';
import { listenServedShell, servedPageId, type Unlisten } from '../ipc/bridge';
import { loadFile, loadProjectDetail } from '../ipc/projectApi';
import { listenFileSegmentsSaved, type FileSegmentsSavedEvent } from '../ipc/segmentApi';
import type { SegmentDto } from '../ipc/types/project';
import { invalidateProjectFilesCaches } from '../components/library/projectFilesCacheBridge';
import { normalizeSegmentList } from '../services/editor/segmentList';
import { waitForSaveIdle } from '../services/editor/segmentPersist';
import { segmentUidOf } from '../services/editor/segmentUid';
import { clampSegmentIndex } from '../services/selection/segmentSelection';
import { failureText } from '../services/ui/humanizeInvokeError';
import { selectionStore } from '../stores/selectionStore';
import type { ProjectSaveController } from './projectSaveController';
import type { SegmentPublishApi } from './segmentPublish';
import type { WorkspaceContext } from './workspaceCore';

/** After its reply, a write's announcement is waited for this long (a dropped stream loses it). */
export const ANNOUNCEMENT_WAIT_MS = 5000;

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
  /** This page's id on its commands; null where no other page can exist (the window). */
  pageId?: () => string | null;
  listenSaved?: (handler: (e: FileSegmentsSavedEvent) => void) => Unlisten;
  /** Called each time the push stream (re)connects. */
  listenStreamOpen?: (handler: () => void) => Unlisten;
}

export interface SegmentSaveWatch {
  /** Stores this page's version over the other; the other stays in the history. */
  keepMine(): Promise<boolean>;
  /** Shows the other page's version; this page's changes are saved into the history first. */
  takeTheirs(): Promise<boolean>;
  mount(): () => void;
}

export function createSegmentSaveWatch(deps: SegmentSaveWatchDeps): SegmentSaveWatch {
  const { ctx, ledger, save, publish } = deps;
  const readPageId = deps.pageId ?? servedPageId;
  // Another page's save that a write of this page, still unannounced, will land on.
  let overwritten: { editLogId: number | null; mineLanded: boolean } | null = null;
  let deferred: FileSegmentsSavedEvent | null = null;
  let reloading = false;
  let reloadAgain: number | null | undefined;

  const openFileId = () => ctx.get().currentFileId;
  const conflict = () => {
    const c = ctx.get().saveConflict;
    return c && c.fileId === openFileId() ? c : null;
  };
  const setConflict = (next: SaveConflict | null) => ctx.set({ saveConflict: next });

  function raise(theirsEditLogId: number | null, onTop: SaveConflict['onTop']) {
    const fileId = openFileId();
    if (!fileId) return;
    save.clearAutoSaveRef.current?.();
    const prev = conflict();
    setConflict({ fileId, theirsEditLogId: theirsEditLogId ?? prev?.theirsEditLogId ?? null, onTop, resolving: false, error: '' });
  }

  /** Once no write of this page is unannounced, the save it landed on (or did not) is put to the user. */
  function settleOverwritten(fileId: string, lost: boolean) {
    if (!overwritten || fileId !== openFileId() || ledger.pending(fileId) > 0) return;
    const o = overwritten;
    overwritten = null;
    raise(o.editLogId, o.mineLanded ? 'mine' : lost ? 'unknown' : 'theirs');
  }

  async function reload(fileId: string, theirsEditLogId: number | null) {
    if (reloading) {
      reloadAgain = theirsEditLogId;
      return;
    }
    reloading = true;
    try {
      let id: number | null | undefined = theirsEditLogId;
      while (id !== undefined && openFileId() === fileId) {
        reloadAgain = undefined;
        await reloadOnce(fileId, id);
        id = reloadAgain;
      }
    } finally {
      reloading = false;
      reloadAgain = undefined;
    }
  }

  async function reloadOnce(fileId: string, theirsEditLogId: number | null) {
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
    deps.flushTyping();
    // Typed on the older version while it loaded: the user chooses.
    if (deps.isComposing() || deps.hasUnsavedEdits()) {
      raise(theirsEditLogId, 'theirs');
      return;
    }
    const reloaded = normalizeSegmentList(file.segments);
    const byUid = prevUid ? reloaded.findIndex((s) => segmentUidOf(s) === prevUid) : -1;
    const sel = byUid >= 0 ? byUid : clampSegmentIndex(Math.min(prevIdx, Math.max(0, reloaded.length - 1)), reloaded.length);
    deps.applyReloaded(reloaded, sel);
  }

  function onForeign(e: FileSegmentsSavedEvent) {
    if (ledger.pending(e.fileId) > 0) {
      overwritten = { editLogId: e.editLogId, mineLanded: false };
      return;
    }
    if (conflict()) {
      raise(e.editLogId, 'theirs');
      return;
    }
    if (ctx.get().busy) {
      deferred = e;
      return;
    }
    deps.flushTyping();
    if (deps.isComposing() || deps.hasUnsavedEdits()) {
      raise(e.editLogId, 'theirs');
      return;
    }
    void reload(e.fileId, e.editLogId);
  }

  function onSaved(e: FileSegmentsSavedEvent) {
    const own = e.origin !== '' && e.origin === readPageId();
    if (own) ledger.confirm(e.fileId);
    else if (e.projectId) invalidateProjectFilesCaches([e.projectId]);
    if (e.fileId !== openFileId()) return;
    if (!own) {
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

  return {
    keepMine: () =>
      resolve(async (c) => {
        // Already on top and nothing new: there is nothing to write.
        if (c.onTop === 'mine' && !deps.hasUnsavedEdits()) return true;
        return saveMine(true);
      }),

    takeTheirs: () =>
      resolve(async (c) => {
        const dirty = deps.hasUnsavedEdits();
        if (c.onTop === 'theirs' && !dirty) {
          await reload(c.fileId, c.theirsEditLogId);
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
        stopStore();
        stopOpen();
        stopSaved();
        ledger.onChange(() => {});
      };
    },
  };
}
