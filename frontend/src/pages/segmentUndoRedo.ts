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

// Segments are never changed in place (every edit makes a new object), so an
// entry shares the unchanged ones with the live list and the other entries.
const copyList = (list: readonly SegmentDto[]) => list.slice();

export function createSegmentUndoRedo(readCurrent: () => readonly SegmentDto[], now: () => number = Date.now): SegmentUndoRedo {
  let undoStack: SegmentDto[][] = [];
  let redoStack: SegmentDto[][] = [];
  let lastText: { index: number; at: number } | null = null;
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
      return entry;
    },
    redo() {
      const entry = redoStack.pop();
      if (!entry) return null;
      undoStack.push(copyList(readCurrent()));
      lastText = null;
      return entry;
    },
    reset() {
      undoStack = [];
      redoStack = [];
      lastText = null;
    },
    canUndo: () => undoStack.length > 0,
    canRedo: () => redoStack.length > 0,
  };
}
