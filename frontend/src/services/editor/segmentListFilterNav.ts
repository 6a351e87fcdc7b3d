// Stepping through the segment list over rows the filter hides.

export interface SegmentListFilterNavState {
  active: boolean;
  indices: number[];
  displayPositionByIndex?: ReadonlyMap<number, number> | null;
  visibleIndexSet?: ReadonlySet<number> | null;
}

export function createEmptySegmentListFilterNavState(): SegmentListFilterNavState {
  return { active: false, indices: [] };
}

/** Null (navigate all) when inactive or matching everything; the filtered list otherwise (maybe empty). */
export function resolveEffectiveFilteredIndices(state: SegmentListFilterNavState | null | undefined, count: number): number[] | null {
  if (!state || !state.active) return null;
  if (state.indices.length >= count) return null;
  return state.indices;
}

export function readSegmentListFilterNavIndices(ref: { current: SegmentListFilterNavState | null }, count: number): number[] | null {
  return resolveEffectiveFilteredIndices(ref.current, count);
}

export function isSegmentListFilterHidingPrimary(input: {
  filterActive: boolean;
  filteredIndices: readonly number[];
  primaryIdx: number;
  segmentCount: number;
  visibleIndexSet?: ReadonlySet<number> | null;
}): boolean {
  if (!input.filterActive || input.primaryIdx < 0) return false;
  const trueSubset = input.segmentCount > 0 && input.filteredIndices.length < input.segmentCount;
  if (!trueSubset) return false;
  if (input.visibleIndexSet) return !input.visibleIndexSet.has(input.primaryIdx);
  return !input.filteredIndices.includes(input.primaryIdx);
}

function lowerBound(list: readonly number[], value: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid]! < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The next visible index from idx in a direction, or null. */
export function resolveAdjacentVisibleSegmentIdx(
  idx: number,
  direction: -1 | 1,
  count: number,
  filteredIndices: readonly number[] | null,
  displayPositionByIndex?: ReadonlyMap<number, number> | null,
): number | null {
  if (filteredIndices === null) {
    const next = idx + direction;
    return next >= 0 && next < count ? next : null;
  }
  if (filteredIndices.length === 0) return null;
  let pos = displayPositionByIndex?.get(idx);
  if (pos === undefined) {
    const lb = lowerBound(filteredIndices, idx);
    if (filteredIndices[lb] === idx) pos = lb;
  }
  if (pos !== undefined) {
    const next = filteredIndices[pos + direction];
    return next === undefined ? null : next;
  }
  const lb = lowerBound(filteredIndices, idx);
  if (direction > 0) return filteredIndices[lb] ?? null;
  return lb > 0 ? filteredIndices[lb - 1]! : null;
}

export function resolveKeyboardAdvanceTarget(
  selectedIdx: number,
  direction: -1 | 1,
  count: number,
  filterState: SegmentListFilterNavState | null | undefined,
): number | null {
  const indices = resolveEffectiveFilteredIndices(filterState, count);
  return resolveAdjacentVisibleSegmentIdx(selectedIdx, direction, count, indices, filterState?.displayPositionByIndex ?? null);
}
