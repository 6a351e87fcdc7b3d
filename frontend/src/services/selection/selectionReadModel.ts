// The host's selection read model from the editor's projection: the primary
// (the host's own index when nothing usable is published) and the selected
// set with its envelope.
export interface SelectionState {
  selectedIdx: number;
  selectionLo: number;
  selectionHi: number;
  selectionCount: number;
  isMultiSegmentSelection: boolean;
  isContiguousSelection: boolean;
  selectedIndices: ReadonlySet<number>;
  selectedIndicesArray: readonly number[];
  selectionRangeAnchorIdx: number;
}

export interface ProjectionLike {
  primaryIdx: number;
  selectedSet: ReadonlySet<number>;
  rangeAnchor: number;
}

export function resolveTranscriptSelectionReadModel(p: ProjectionLike, segmentCount: number, hostIdx: number): SelectionState {
  const n = segmentCount;
  let selectedIdx: number;
  if (p.primaryIdx >= 0 && (p.primaryIdx < n || n === 0)) selectedIdx = p.primaryIdx;
  else selectedIdx = n === 0 ? 0 : Math.min(Math.max(0, Math.trunc(hostIdx) || 0), n - 1);
  let members: number[] = [];
  if (n > 0) {
    if (p.primaryIdx >= 0) for (const i of p.selectedSet) if (i >= 0 && i < n) members.push(i);
    if (members.length === 0) members = [selectedIdx];
    members.sort((a, b) => a - b);
  }
  const lo = members.length ? members[0]! : 0;
  const hi = members.length ? members[members.length - 1]! : 0;
  const count = members.length;
  return {
    selectedIdx,
    selectionLo: lo,
    selectionHi: hi,
    selectionCount: count,
    isMultiSegmentSelection: count > 1,
    isContiguousSelection: count > 0 && count === hi - lo + 1,
    selectedIndices: new Set(members),
    selectedIndicesArray: members,
    selectionRangeAnchorIdx: p.rangeAnchor >= 0 ? p.rangeAnchor : selectedIdx,
  };
}
