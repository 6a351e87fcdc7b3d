// Undo and redo on whole copies of the segment list, typing in one segment
// coalesced into one step.
import type { SegmentDto } from '../ipc/types/project';

export const UNDO_LIMIT = 40;
export const TYPING_COALESCE_MS = 1200;

export interface SegmentUndoRedo {
  pushUndo(): void;
  pushUndoForTextEdit(index: number): void;
  /** The list to restore, or null when there is nothing to undo. */
  undo(): SegmentDto[] | null;
  redo(): SegmentDto[] | null;
  reset(): void;
  canUndo(): boolean;
  canRedo(): boolean;
}

/** Equal in every field but the position (a structure change renumbers the rows after it). */
function sameExceptIdx(a: SegmentDto, b: SegmentDto): boolean {
  const ka = Object.keys(a) as Array<keyof SegmentDto>;
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) if (k !== 'idx' && a[k] !== b[k]) return false;
  return true;
}

const renumbered = (entry: SegmentDto[]) => (entry.every((s, i) => s.idx === i) ? entry : entry.map((s, i) => (s.idx === i ? s : { ...s, idx: i })));

export function createSegmentUndoRedo(readCurrent: () => readonly SegmentDto[], now: () => number = Date.now): SegmentUndoRedo {
  let undoStack: SegmentDto[][] = [];
  let redoStack: SegmentDto[][] = [];
  let lastText: { index: number; at: number } | null = null;
  // Segments are never changed in place, so entries share them instead of
  // copying. A split or a merge renumbers every row after it into new
  // objects; the pool keeps one object per uid for as long as only its
  // position changes, so 40 entries of a long file share nearly all rows.
  const pool = new Map<string, SegmentDto>();
  const copyList = (list: readonly SegmentDto[]) =>
    list.map((seg) => {
      const uid = seg.uid;
      if (!uid) return seg;
      const kept = pool.get(uid);
      if (kept && (kept === seg || sameExceptIdx(kept, seg))) return kept;
      pool.set(uid, seg);
      return seg;
    });
  const push = () => {
    redoStack = [];
    undoStack.push(copyList(readCurrent()));
    if (undoStack.length > UNDO_LIMIT) undoStack.splice(0, undoStack.length - UNDO_LIMIT);
  };
  return {
    pushUndo() {
      lastText = null;
      push();
    },
    pushUndoForTextEdit(index) {
      const t = now();
      if (!lastText || lastText.index !== index || t - lastText.at > TYPING_COALESCE_MS) push();
      lastText = { index, at: t };
    },
    undo() {
      const entry = undoStack.pop();
      if (!entry) return null;
      redoStack.push(copyList(readCurrent()));
      lastText = null;
      return renumbered(entry);
    },
    redo() {
      const entry = redoStack.pop();
      if (!entry) return null;
      undoStack.push(copyList(readCurrent()));
      lastText = null;
      return renumbered(entry);
    },
    reset() {
      undoStack = [];
      redoStack = [];
      lastText = null;
      pool.clear();
    },
    canUndo: () => undoStack.length > 0,
    canRedo: () => redoStack.length > 0,
  };
}
