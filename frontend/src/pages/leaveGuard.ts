// Leaving the served page (a reload, a closed tab, a navigation, the browser
// closing) with edits not yet saved. They are saved at once, in a request
// the browser completes without the page, and kept as a draft in the page's
// storage for what that request cannot carry (the browser limits the size
// of such requests, and a save already under way may be cut off). Opening
// the file again brings a draft back when the rows it changed are still as
// this page knew them (one undo step, then the autosave); a draft that a
// save made since overtook is dropped, and where another page changed the
// same rows before this page left, the user chooses as for any two pages.
// Where the browser allows its leave prompt, it asks first. The window
// keeps its close gate and uses none of this.
import type { StoreApi } from 'zustand/vanilla';
import type { SegmentDto } from '../ipc/types/project';
import { servedPageId } from '../ipc/bridge';
import { segmentsPersistEqual } from '../services/editor/segmentPersist';
import { renumberSegments } from '../services/editor/segmentList';
import { segmentUidOf } from '../services/editor/segmentUid';
import { toast } from '../services/ui/toast';
import type { ProjectSaveController } from './projectSaveController';
import type { SegmentDirtyState } from './segmentDirtyState';
import type { SegmentPublishApi } from './segmentPublish';
import type { SegmentUndoRedo } from './segmentUndoRedo';
import type { WorkspaceContext } from './workspaceCore';

export const LEFT_EDITS_RESTORED_TEXT = '已恢复离开页面前未保存的修改，稍后自动保存。';
export const LEFT_EDITS_DROPPED_TEXT = '离开页面前未保存的修改已被之后的保存取代，不再恢复。';

const KEY_PREFIX = 'velto.leftEdits.v1:';
/** A draft of a file not opened again for this long is let go (its request most likely arrived). */
export const LEFT_EDITS_KEEP_MS = 30 * 24 * 3600 * 1000;

/** One row a draft changed: this page's version (null: removed) and the stored versions it was made from. */
export interface LeftEditsRow {
  uid: string;
  mine: SegmentDto | null;
  known: Array<SegmentDto | null>;
}

export interface LeftEditsDraft {
  fileId: string;
  pageId: string;
  writtenAt: number;
  rows: LeftEditsRow[];
}

const draftKey = (fileId: string, pageId: string) => `${KEY_PREFIX}${encodeURIComponent(fileId)}:${encodeURIComponent(pageId)}`;

function byUid(list: readonly SegmentDto[]): Map<string, SegmentDto> {
  const m = new Map<string, SegmentDto>();
  for (const s of list) {
    const u = segmentUidOf(s);
    if (u !== null && !m.has(u)) m.set(u, s);
  }
  return m;
}

const same = (a: SegmentDto | null, b: SegmentDto | null) => (a === null || b === null ? a === b : a === b || segmentsPersistEqual([a], [b]));

/** The rows of `live` that differ from any of the stored versions it was made from, with those versions. */
export function leftEditsRows(live: readonly SegmentDto[], known: ReadonlyArray<readonly SegmentDto[]>): LeftEditsRow[] {
  const maps = known.map(byUid);
  const liveBy = byUid(live);
  const uids = new Set<string>();
  for (const [u, s] of liveBy) if (maps.some((m) => !same(m.get(u) ?? null, s))) uids.add(u);
  for (const m of maps) for (const u of m.keys()) if (!liveBy.has(u)) uids.add(u);
  return [...uids].map((uid) => {
    const versions: Array<SegmentDto | null> = [];
    for (const m of maps) {
      const v = m.get(uid) ?? null;
      if (!versions.some((x) => same(x, v))) versions.push(v);
    }
    return { uid, mine: liveBy.get(uid) ?? null, known: versions };
  });
}

/** `list` with each row's uid set to the given version (null removes it), in time order. */
function withRows(list: readonly SegmentDto[], rows: ReadonlyArray<{ uid: string; mine: SegmentDto | null }>): SegmentDto[] {
  const next = new Map(rows.map((r) => [r.uid, r.mine]));
  const out: SegmentDto[] = [];
  for (const s of list) {
    const u = segmentUidOf(s);
    if (u === null || !next.has(u)) {
      out.push(s);
      continue;
    }
    const m = next.get(u)!;
    next.delete(u);
    if (m) out.push({ ...m });
  }
  for (const m of next.values()) if (m) out.push({ ...m });
  out.sort((a, b) => a.start_sec - b.start_sec || a.end_sec - b.end_sec);
  return renumberSegments(out);
}

export type LeftEditsVerdict =
  /** The database already holds the draft (its request arrived). */
  | { kind: 'stored' }
  | { kind: 'apply'; list: SegmentDto[] }
  /** Another page changed some of the same rows before the draft was written: the user chooses. */
  | { kind: 'conflict'; base: SegmentDto[]; mine: SegmentDto[] }
  /** Rows the draft changed were saved over after it was written. */
  | { kind: 'dropped' };

/** Whether the stored version already holds every row the draft changed. */
function holdsDraft(stored: readonly SegmentDto[], draft: LeftEditsDraft): boolean {
  const storedBy = byUid(stored);
  return draft.rows.every((r) => same(storedBy.get(r.uid) ?? null, r.mine));
}

export function resolveLeftEdits(stored: readonly SegmentDto[], draft: LeftEditsDraft, fileUpdatedAtMs: number | null): LeftEditsVerdict {
  const storedBy = byUid(stored);
  const now = (r: LeftEditsRow) => storedBy.get(r.uid) ?? null;
  if (holdsDraft(stored, draft)) return { kind: 'stored' };
  const overtaken = draft.rows.filter((r) => !same(now(r), r.mine) && !r.known.some((k) => same(now(r), k)));
  if (overtaken.length === 0) return { kind: 'apply', list: withRows(stored, draft.rows) };
  if (fileUpdatedAtMs !== null && fileUpdatedAtMs > draft.writtenAt) return { kind: 'dropped' };
  // The rows another page changed are put back at this page's base, so the merge sees both changes.
  return {
    kind: 'conflict',
    base: withRows(stored, overtaken.map((r) => ({ uid: r.uid, mine: r.known[0] ?? null }))),
    mine: withRows(stored, draft.rows),
  };
}

function readDraft(raw: string | null, fileId: string): LeftEditsDraft | null {
  if (!raw) return null;
  try {
    const d = JSON.parse(raw) as LeftEditsDraft;
    if (d?.fileId !== fileId || typeof d.writtenAt !== 'number' || !Array.isArray(d.rows)) return null;
    return d;
  } catch {
    return null;
  }
}

/** Several pages' drafts of one file as one: a later page's version of a row wins; every stored version counts. */
function combineDrafts(drafts: LeftEditsDraft[]): LeftEditsDraft {
  const sorted = [...drafts].sort((a, b) => a.writtenAt - b.writtenAt);
  const rows = new Map<string, LeftEditsRow>();
  for (const d of sorted) {
    for (const r of d.rows) {
      const had = rows.get(r.uid);
      rows.set(r.uid, had ? { uid: r.uid, mine: r.mine, known: [...had.known, ...r.known] } : r);
    }
  }
  return { ...sorted[sorted.length - 1]!, writtenAt: sorted[0]!.writtenAt, rows: [...rows.values()] };
}

type EventTargetLike = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

export interface LeaveGuardDeps {
  ctx: WorkspaceContext;
  save: ProjectSaveController;
  publish: SegmentPublishApi;
  dirty: SegmentDirtyState;
  undo: SegmentUndoRedo;
  /** The unsaved-changes dialog: while it asks, nothing is saved behind it. */
  closeGate: StoreApi<{ closeGateOpen: boolean }>;
  stagePins: Map<string, string>;
  hasUnsavedEdits(): boolean;
  flushTyping(): void;
  /** Puts a list in front of the user, editor included; with `base`, that becomes the saved base. */
  apply(list: SegmentDto[], base?: SegmentDto[]): void;
  /** Merges the stored version into the page's list as for another page's save. */
  mergeStored(stored: SegmentDto[]): void;
  pageId?: () => string | null;
  storage?: () => Storage | null;
  now?: () => number;
  win?: EventTargetLike | null;
  doc?: (EventTargetLike & { visibilityState: DocumentVisibilityState }) | null;
}

export interface LeaveGuard {
  /** The page is being hidden or unloaded. */
  leave(): void;
  /**
   * The file as stored after another page's save: drafts that pages which
   * went away left of it are let go when it holds them (their request
   * arrived), so that nobody is told later that they were lost.
   */
  settleLeftEdits(fileId: string, stored: readonly SegmentDto[]): void;
  /** Right after a file opened: a draft of it left by an earlier page is brought back, or dropped. */
  restoreLeftEdits(fileId: string): void;
  mount(): () => void;
}

function pageStorage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function createLeaveGuard(deps: LeaveGuardDeps): LeaveGuard {
  const { ctx, save, publish, dirty } = deps;
  const readPageId = deps.pageId ?? servedPageId;
  const storage = deps.storage ?? pageStorage;
  const now = deps.now ?? Date.now;
  // The file this page holds a draft of.
  let drafted: string | null = null;

  const forget = (fileId: string) => {
    const page = readPageId();
    if (drafted !== fileId || !page) return;
    drafted = null;
    try {
      storage()?.removeItem(draftKey(fileId, page));
    } catch {
      // nothing to forget
    }
  };

  function leave() {
    const page = readPageId();
    const fileId = ctx.get().currentFileId;
    if (!page || !fileId) return;
    deps.flushTyping();
    if (!deps.hasUnsavedEdits()) {
      forget(fileId);
      return;
    }
    const s = ctx.get();
    const saved = dirty.getSavedSnapshot();
    // Not over another page's save the user is still asked about, nor behind the unsaved-changes dialog.
    if (!save.saveInFlightRef.current && !s.busy && s.saveConflict === null && !deps.closeGate.getState().closeGateOpen) {
      void save.saveSegments({ quiet: true, countHits: true, keepalive: true });
    }
    const known: Array<readonly SegmentDto[]> = [saved];
    const sending = save.sendingSegments();
    if (sending) known.push(sending);
    const draft: LeftEditsDraft = { fileId, pageId: page, writtenAt: now(), rows: leftEditsRows(publish.getCurrentSegmentsSnapshot(), known) };
    if (draft.rows.length === 0) return;
    try {
      storage()?.setItem(draftKey(fileId, page), JSON.stringify(draft));
      drafted = fileId;
    } catch {
      // a full storage keeps only what the request carries
    }
  }

  function pruneOldDrafts() {
    try {
      const store = storage();
      if (!store) return;
      for (let i = store.length - 1; i >= 0; i -= 1) {
        const k = store.key(i);
        if (!k?.startsWith(KEY_PREFIX)) continue;
        let writtenAt = Number.NaN;
        try {
          writtenAt = (JSON.parse(store.getItem(k) ?? '') as Partial<LeftEditsDraft>).writtenAt ?? Number.NaN;
        } catch {
          // unreadable: let go
        }
        if (!(now() - writtenAt < LEFT_EDITS_KEEP_MS)) store.removeItem(k);
      }
    } catch {
      // the storage is not there
    }
  }

  function restoreLeftEdits(fileId: string) {
    const store = storage();
    if (!store || !readPageId() || ctx.get().currentFileId !== fileId) return;
    const prefix = `${KEY_PREFIX}${encodeURIComponent(fileId)}:`;
    const drafts: LeftEditsDraft[] = [];
    try {
      for (let i = store.length - 1; i >= 0; i -= 1) {
        const k = store.key(i);
        if (!k?.startsWith(prefix)) continue;
        const d = readDraft(store.getItem(k), fileId);
        // This page takes them over: should it leave again, it writes its own.
        store.removeItem(k);
        if (d) drafts.push(d);
      }
    } catch {
      return;
    }
    if (drafts.length === 0) return;
    const stored = publish.getCurrentSegmentsSnapshot();
    const updatedAt = ctx.get().current?.files.find((f) => f.id === fileId)?.updated_at_ms ?? null;
    const draft = combineDrafts(drafts);
    const verdict = resolveLeftEdits(stored, draft, updatedAt);
    const pin = () => {
      for (const r of draft.rows) if (r.mine) deps.stagePins.set(r.uid, r.mine.text);
    };
    switch (verdict.kind) {
      case 'apply':
        deps.undo.pushUndo();
        pin();
        deps.apply(verdict.list);
        toast.info(LEFT_EDITS_RESTORED_TEXT);
        return;
      case 'conflict':
        pin();
        deps.apply(verdict.mine, verdict.base);
        deps.mergeStored(stored);
        return;
      case 'dropped':
        toast.info(LEFT_EDITS_DROPPED_TEXT);
        return;
      default:
    }
  }

  function settleLeftEdits(fileId: string, stored: readonly SegmentDto[]) {
    const store = storage();
    const page = readPageId();
    if (!store || !page) return;
    const prefix = `${KEY_PREFIX}${encodeURIComponent(fileId)}:`;
    try {
      for (let i = store.length - 1; i >= 0; i -= 1) {
        const k = store.key(i);
        // This page's own draft ends with its own saves.
        if (!k?.startsWith(prefix) || k === draftKey(fileId, page)) continue;
        const d = readDraft(store.getItem(k), fileId);
        if (d && holdsDraft(stored, d)) store.removeItem(k);
      }
    } catch {
      // the storage is not there
    }
  }

  return {
    leave,
    settleLeftEdits,
    restoreLeftEdits,
    mount() {
      const win = deps.win === undefined ? (typeof window === 'undefined' ? null : window) : deps.win;
      const doc = deps.doc === undefined ? (typeof document === 'undefined' ? null : document) : deps.doc;
      if (!readPageId() || !win) return () => {};
      pruneOldDrafts();
      const onVisibility = () => {
        if (doc?.visibilityState === 'hidden') leave();
      };
      const onBeforeUnload = (e: Event) => {
        if (ctx.get().currentFileId === null) return;
        deps.flushTyping();
        if (!deps.hasUnsavedEdits()) return;
        e.preventDefault();
        (e as BeforeUnloadEvent).returnValue = '';
      };
      win.addEventListener('pagehide', leave);
      win.addEventListener('beforeunload', onBeforeUnload);
      doc?.addEventListener('visibilitychange', onVisibility);
      // A save that leaves nothing unsaved, or the file closed in the page (saved or discarded), ends the draft.
      const stopSaved = dirty.store.subscribe(() => {
        const fileId = ctx.get().currentFileId;
        if (fileId !== null && drafted === fileId && !deps.hasUnsavedEdits()) forget(fileId);
      });
      const stopFile = ctx.store.subscribe((s, prev) => {
        if (s.currentFileId !== prev.currentFileId && prev.currentFileId !== null) forget(prev.currentFileId);
      });
      return () => {
        stopFile();
        stopSaved();
        doc?.removeEventListener('visibilitychange', onVisibility);
        win.removeEventListener('beforeunload', onBeforeUnload);
        win.removeEventListener('pagehide', leave);
      };
    },
  };
}
