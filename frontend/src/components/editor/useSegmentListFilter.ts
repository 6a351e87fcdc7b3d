// The segment list filter of the editor screen: one stored filter for the
// whole application, its projection recomputed when a field it reads
// changes (text edits alone do not).
import { useCallback, useMemo, useRef, useState } from 'react';
import type { SegmentDto, SegmentTextStage } from '../../ipc/types/project';
import { useControllerState, type SubscribableRecord } from '../../hooks/useControllerState';
import {
  computeFilteredSegmentIndices,
  deriveSegmentListFilterProjection,
  isDefaultSegmentListFilter,
  readStoredSegmentListFilter,
  resetSegmentListFilter,
  toggleSegmentStageFilter,
  writeStoredSegmentListFilter,
  type SegmentAnnotationFilter,
  type SegmentFrozenFilter,
  type SegmentListFilterState,
} from '../../services/editor/segmentListFilter';

export interface SegmentListFilterApi {
  filter: SegmentListFilterState;
  filteredIndices: number[];
  visibleIndexSet: Set<number> | null;
  displayPositionByIndex: Map<number, number> | null;
  isTrueSubset: boolean;
  isActive: boolean;
  toggleStage(stage: SegmentTextStage): void;
  setAnnotation(value: SegmentAnnotationFilter): void;
  setFrozen(value: SegmentFrozenFilter): void;
  resetFilter(): void;
}

type Projection = ReturnType<typeof deriveSegmentListFilterProjection>;

export function useSegmentListFilter(c: SubscribableRecord & { readonly segments: readonly SegmentDto[] }): SegmentListFilterApi {
  const [filter, setFilter] = useState<SegmentListFilterState>(readStoredSegmentListFilter);
  const update = useCallback((fn: (f: SegmentListFilterState) => SegmentListFilterState) => {
    setFilter((prev) => {
      const next = fn(prev);
      writeStoredSegmentListFilter(next);
      return next;
    });
  }, []);
  const isActive = !isDefaultSegmentListFilter(filter);
  // Keyed on the fields the projection reads: a new list of the same key keeps the projection.
  const memo = useRef<{ list: readonly SegmentDto[]; filter: SegmentListFilterState; key: string; derived: Projection } | null>(null);
  const derived = useControllerState(c, (c) => {
    const segments = c.segments;
    const m = memo.current;
    if (m && m.list === segments && m.filter === filter) return m.derived;
    const key = isActive ? segments.map((s) => `${s.text_stage ?? ''}${s.frozen ? 1 : 0}${(s.annotation ?? '').trim() ? 1 : 0}`).join(',') : String(segments.length);
    if (m && m.key === key && m.filter === filter) {
      memo.current = { ...m, list: segments };
      return m.derived;
    }
    const next = deriveSegmentListFilterProjection(computeFilteredSegmentIndices(segments, filter), segments.length, isActive);
    memo.current = { list: segments, filter, key, derived: next };
    return next;
  });
  return useMemo(
    () => ({
      filter,
      ...derived,
      isActive,
      toggleStage: (stage: SegmentTextStage) => update((f) => toggleSegmentStageFilter(f, stage)),
      setAnnotation: (value: SegmentAnnotationFilter) => update((f) => ({ ...f, annotation: value })),
      setFrozen: (value: SegmentFrozenFilter) => update((f) => ({ ...f, frozen: value })),
      resetFilter: () => update(() => resetSegmentListFilter()),
    }),
    [filter, derived, isActive, update],
  );
}
