// The segment list filter of the editor screen: one stored filter for the
// whole application, its projection recomputed with the segments.
import { useCallback, useMemo, useState } from 'react';
import type { SegmentDto, SegmentTextStage } from '../../ipc/types/project';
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

export function useSegmentListFilter(_fileId: string | null, segments: readonly SegmentDto[]): SegmentListFilterApi {
  const [filter, setFilter] = useState<SegmentListFilterState>(readStoredSegmentListFilter);
  const update = useCallback((fn: (f: SegmentListFilterState) => SegmentListFilterState) => {
    setFilter((prev) => {
      const next = fn(prev);
      writeStoredSegmentListFilter(next);
      return next;
    });
  }, []);
  const isActive = !isDefaultSegmentListFilter(filter);
  // Text edits do not change what matches: key the projection on the fields it reads.
  const matchKey = useMemo(
    () => (isActive ? segments.map((s) => `${s.text_stage ?? ''}${s.frozen ? 1 : 0}${(s.annotation ?? '').trim() ? 1 : 0}`).join(',') : String(segments.length)),
    [segments, isActive],
  );
  const derived = useMemo(
    () => deriveSegmentListFilterProjection(computeFilteredSegmentIndices(segments, filter), segments.length, isActive),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [matchKey, filter, isActive],
  );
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
