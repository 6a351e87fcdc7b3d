// Two versions of one file's segments made from the same base (this page's
// edits and another page's save) merged segment by segment. A change is
// whatever the other side would see differ in a segment's persisted fields;
// a structure change (split, merge, insert, delete) is one change over the
// segments it touched: an added segment belongs with the base segments that
// side changed and it lies over (a split), a removed one with the segment
// that grew over it (a merge). Groups that
// only one side changed take that side's version; a group both sides changed
// differently is a conflict, settled for all conflicts at once by a side.
import type { SegmentDto } from '../../ipc/types/project';
import { copyRenumbered, segmentsPersistEqual } from './segmentPersist';
import { segmentUidOf } from './segmentUid';

export type MergeSide = 'mine' | 'theirs';

/** "第 2、5 段" of the segments' numbers (1-based). */
export function segmentNumbersText(numbers: readonly number[]): string {
  return numbers.length === 0 ? '部分语段' : `第 ${numbers.join('、')} 段`;
}

export interface SegmentMerge {
  /** Number of groups both sides changed differently. */
  conflictCount: number;
  /** The other side's segments (uids) in the conflicts: replaced when this page's version is kept. */
  theirConflictUids: string[];
  /** This side's segments (uids) in the conflicts. */
  myConflictUids: string[];
  /** Whether the merged list takes anything the other side changed. */
  takesTheirs: boolean;
  /** The merged list (renumbered), every conflict taken from `side`. */
  resolve(side: MergeSide): SegmentDto[];
  /**
   * What this page's own learning compares the merged list with: the same
   * list, with the groups taken from this page at their base version (the
   * other side's changes are not this page's corrections).
   */
  learnBaseline(side: MergeSide): SegmentDto[];
}

type Version = 'base' | 'theirs' | 'mine';

interface Keyed {
  key: string;
  seg: SegmentDto;
}

/** Segments by uid (first occurrence); the rest (no uid, a repeated uid) are new on that side. */
function keyed(list: readonly SegmentDto[], side: string): { byUid: Map<string, SegmentDto>; extra: Keyed[] } {
  const byUid = new Map<string, SegmentDto>();
  const extra: Keyed[] = [];
  list.forEach((s, i) => {
    const u = segmentUidOf(s);
    if (u !== null && !byUid.has(u)) byUid.set(u, s);
    else extra.push({ key: `${side}#${i}`, seg: s });
  });
  return { byUid, extra };
}

const same = (a: SegmentDto, b: SegmentDto) => segmentsPersistEqual([a], [b]);
const overlaps = (a: SegmentDto, b: SegmentDto) => a.start_sec < b.end_sec && b.start_sec < a.end_sec;

class Groups {
  private parent = new Map<string, string>();
  find(k: string): string {
    let root = k;
    while (this.parent.has(root) && this.parent.get(root) !== root) root = this.parent.get(root)!;
    if (!this.parent.has(k)) this.parent.set(k, k);
    return root;
  }
  union(a: string, b: string) {
    const ra = this.find(a);
    const rb = this.find(b);
    if (ra !== rb) this.parent.set(ra, rb);
  }
}

interface SideView {
  byUid: Map<string, SegmentDto>;
  /** Segments new on this side, under their own keys. */
  added: Keyed[];
  /** Base uids this side changed or removed. */
  changed: Set<string>;
}

function sideView(base: Map<string, SegmentDto>, list: readonly SegmentDto[], name: string): SideView {
  const { byUid, extra } = keyed(list, name);
  const added = [...extra];
  for (const [uid, s] of byUid) if (!base.has(uid)) added.push({ key: `${name}:${uid}`, seg: s });
  const changed = new Set<string>();
  for (const [uid, b] of base) {
    const s = byUid.get(uid);
    if (!s || !same(s, b)) changed.add(uid);
  }
  return { byUid, added, changed };
}

function joinStructure(groups: Groups, base: Map<string, SegmentDto>, side: SideView) {
  for (const a of side.added) {
    groups.find(a.key);
    for (const uid of side.changed) if (overlaps(a.seg, base.get(uid)!)) groups.union(a.key, uid);
  }
  for (const uid of side.changed) {
    const grown = side.byUid.get(uid);
    if (!grown) continue;
    for (const gone of side.changed) {
      if (gone !== uid && !side.byUid.has(gone) && overlaps(grown, base.get(gone)!)) groups.union(uid, gone);
    }
  }
}

/** Merges `mine` and `theirs`, both made from `base`. */
export function mergeSegmentVersions(base: readonly SegmentDto[], theirs: readonly SegmentDto[], mine: readonly SegmentDto[]): SegmentMerge {
  const baseBy = keyed(base, 'base').byUid;
  const t = sideView(baseBy, theirs, 'theirs');
  const m = sideView(baseBy, mine, 'mine');
  const groups = new Groups();
  for (const uid of baseBy.keys()) groups.find(uid);
  joinStructure(groups, baseBy, t);
  joinStructure(groups, baseBy, m);

  type Group = { base: SegmentDto[]; theirs: SegmentDto[]; mine: SegmentDto[]; theirsChanged: boolean; mineChanged: boolean };
  const byRoot = new Map<string, Group>();
  const group = (k: string) => {
    const r = groups.find(k);
    let g = byRoot.get(r);
    if (!g) {
      g = { base: [], theirs: [], mine: [], theirsChanged: false, mineChanged: false };
      byRoot.set(r, g);
    }
    return g;
  };
  for (const [uid, b] of baseBy) {
    const g = group(uid);
    g.base.push(b);
    const ts = t.byUid.get(uid);
    const ms = m.byUid.get(uid);
    if (ts) g.theirs.push(ts);
    if (ms) g.mine.push(ms);
    if (t.changed.has(uid)) g.theirsChanged = true;
    if (m.changed.has(uid)) g.mineChanged = true;
  }
  for (const a of t.added) {
    const g = group(a.key);
    g.theirs.push(a.seg);
    g.theirsChanged = true;
  }
  for (const a of m.added) {
    const g = group(a.key);
    g.mine.push(a.seg);
    g.mineChanged = true;
  }

  const byTime = (a: SegmentDto, b: SegmentDto) => a.start_sec - b.start_sec || a.end_sec - b.end_sec;
  const all = [...byRoot.values()];
  for (const g of all) {
    g.theirs.sort(byTime);
    g.mine.sort(byTime);
  }
  const conflicting = (g: Group) =>
    g.theirsChanged && g.mineChanged && !(g.theirs.length === g.mine.length && segmentsPersistEqual(g.theirs, g.mine));
  const conflicts = all.filter(conflicting);

  const pick = (g: Group, side: MergeSide): Version => {
    if (conflicting(g)) return side;
    return g.mineChanged && !g.theirsChanged ? 'mine' : 'theirs';
  };
  const build = (choose: (g: Group) => Version) =>
    copyRenumbered(all.flatMap((g) => g[choose(g)]).sort(byTime));
  const uidsOf = (list: SegmentDto[]) => list.map(segmentUidOf).filter((u): u is string => u !== null);

  return {
    conflictCount: conflicts.length,
    theirConflictUids: conflicts.flatMap((g) => uidsOf(g.theirs)),
    myConflictUids: conflicts.flatMap((g) => uidsOf(g.mine)),
    takesTheirs: all.some((g) => g.theirsChanged && !conflicting(g)),
    resolve: (side) => build((g) => pick(g, side)),
    learnBaseline: (side) =>
      build((g) => {
        const v = pick(g, side);
        return v === 'mine' ? 'base' : v;
      }),
  };
}
