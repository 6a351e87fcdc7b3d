// The open file's segment selection as the editor publishes it: the primary
// and the selected set with its envelope. Kept apart from the workspace
// store, whose every change rebuilds the controller record; views that draw
// the selection subscribe here with selectors.
import { createStore } from 'zustand/vanilla';
import type { SelectionState } from '../services/selection/selectionReadModel';

export function initialSelectionState(): SelectionState {
  return {
    selectedIdx: 0,
    selectionLo: 0,
    selectionHi: 0,
    selectionCount: 0,
    isMultiSegmentSelection: false,
    isContiguousSelection: false,
    selectedIndices: new Set(),
    selectedIndicesArray: [],
    selectionRangeAnchorIdx: 0,
  };
}

export const selectionStore = createStore<SelectionState>()(() => initialSelectionState());

function sameSet(a: ReadonlySet<number>, b: ReadonlySet<number>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const x of a) if (!b.has(x)) return false;
  return true;
}

/** Writes a new read model; nothing is published when it equals the current one. */
export function publishSelection(next: SelectionState): void {
  const cur = selectionStore.getState();
  if (
    cur.selectedIdx === next.selectedIdx &&
    cur.selectionLo === next.selectionLo &&
    cur.selectionHi === next.selectionHi &&
    cur.selectionCount === next.selectionCount &&
    cur.selectionRangeAnchorIdx === next.selectionRangeAnchorIdx &&
    cur.isContiguousSelection === next.isContiguousSelection &&
    sameSet(cur.selectedIndices, next.selectedIndices)
  ) {
    return;
  }
  selectionStore.setState(next, true);
}

export function isIndexInSelection(idx: number): boolean {
  return selectionStore.getState().selectedIndices.has(idx);
}
