// The segment list filter: a view filter on stage, frozen state and note
// presence, one for the whole application, kept in local storage.
import type { SegmentDto, SegmentTextStage } from '../../ipc/types/project';
import { readStoredString, removeStored, writeStoredString } from '../../utils/safeStorage';
import { normalizeSegmentTextStage, SEGMENT_TEXT_STAGES } from './segmentTextStage';

export type SegmentAnnotationFilter = 'all' | 'with' | 'without';
export type SegmentFrozenFilter = 'all' | 'frozen' | 'unfrozen';

export interface SegmentListFilterState {
  stages: Readonly<Record<SegmentTextStage, boolean>>;
  annotation: SegmentAnnotationFilter;
  frozen: SegmentFrozenFilter;
}

export interface SegmentListFilterMatchInput {
  stage: SegmentTextStage;
  frozen: boolean;
  hasAnnotation: boolean;
}

export interface SegmentListFilterDerived {
  filteredIndices: number[];
  visibleIndexSet: Set<number> | null;
  displayPositionByIndex: Map<number, number> | null;
  isTrueSubset: boolean;
}

export const SEGMENT_LIST_FILTER_STORAGE_KEY = 'velto.editor.segmentListFilter.v1';

export const DEFAULT_SEGMENT_LIST_FILTER: SegmentListFilterState = {
  stages: { auto_transcribe: true, ai_revised: true, manual_transcribe: true, first_proof: true, finalized: true },
  annotation: 'all',
  frozen: 'all',
};

const ANNOTATION_LABELS: Readonly<Record<SegmentAnnotationFilter, string>> = { all: '全部', with: '有备注', without: '无备注' };
const FROZEN_LABELS: Readonly<Record<SegmentFrozenFilter, string>> = { all: '全部', frozen: '已冻结', unfrozen: '未冻结' };

export const segmentListFilterAnnotationLabel = (v: SegmentAnnotationFilter): string => ANNOTATION_LABELS[v];
export const segmentListFilterFrozenLabel = (v: SegmentFrozenFilter): string => FROZEN_LABELS[v];

export function enabledStageCount(f: SegmentListFilterState): number {
  return SEGMENT_TEXT_STAGES.filter((s) => f.stages[s]).length;
}

export function isDefaultSegmentListFilter(f: SegmentListFilterState | null | undefined): boolean {
  if (!f) return true;
  return f.annotation === 'all' && f.frozen === 'all' && enabledStageCount(f) === SEGMENT_TEXT_STAGES.length;
}

export function segmentDtoToListFilterMatchInput(s: Pick<SegmentDto, 'text_stage' | 'frozen' | 'annotation'>): SegmentListFilterMatchInput {
  return {
    stage: normalizeSegmentTextStage(s.text_stage),
    frozen: s.frozen === true,
    hasAnnotation: (s.annotation ?? '').trim() !== '',
  };
}

export function segmentMetaToListFilterMatchInput(m: { stage: unknown; frozen: boolean; hasAnnotation: boolean } | undefined): SegmentListFilterMatchInput {
  return { stage: normalizeSegmentTextStage(m?.stage), frozen: m?.frozen === true, hasAnnotation: m?.hasAnnotation === true };
}

export function segmentMatchesListFilterInput(i: SegmentListFilterMatchInput, f: SegmentListFilterState): boolean {
  if (!f.stages[i.stage]) return false;
  if (f.annotation === 'with' && !i.hasAnnotation) return false;
  if (f.annotation === 'without' && i.hasAnnotation) return false;
  if (f.frozen === 'frozen' && !i.frozen) return false;
  if (f.frozen === 'unfrozen' && i.frozen) return false;
  return true;
}

export function computeFilteredSegmentIndicesFromMatchInputs(items: readonly SegmentListFilterMatchInput[], f: SegmentListFilterState): number[] {
  const out: number[] = [];
  items.forEach((it, i) => {
    if (segmentMatchesListFilterInput(it, f)) out.push(i);
  });
  return out;
}

export function computeFilteredSegmentIndices(segments: readonly SegmentDto[], f: SegmentListFilterState): number[] {
  if (isDefaultSegmentListFilter(f)) return segments.map((_, i) => i);
  return computeFilteredSegmentIndicesFromMatchInputs(segments.map(segmentDtoToListFilterMatchInput), f);
}

export function deriveSegmentListFilterProjection(filteredIndices: readonly number[], segmentCount: number, active: boolean): SegmentListFilterDerived {
  if (!active) {
    return { filteredIndices: [...filteredIndices], visibleIndexSet: null, displayPositionByIndex: null, isTrueSubset: false };
  }
  const displayPositionByIndex = new Map<number, number>();
  filteredIndices.forEach((idx, pos) => displayPositionByIndex.set(idx, pos));
  return {
    filteredIndices: [...filteredIndices],
    visibleIndexSet: new Set(filteredIndices),
    displayPositionByIndex,
    isTrueSubset: segmentCount > 0 && filteredIndices.length < segmentCount,
  };
}

/** Null when the filter is inactive or every segment matches, else the visible set. */
export function resolveTranscriptFilterVisibleSet(active: boolean, filteredIndices: readonly number[], segmentCount: number): Set<number> | null {
  if (!active || filteredIndices.length >= segmentCount) return null;
  return new Set(filteredIndices);
}

export function toggleSegmentStageFilter(f: SegmentListFilterState, stage: SegmentTextStage): SegmentListFilterState {
  return { ...f, stages: { ...f.stages, [stage]: !f.stages[stage] } };
}

export function resetSegmentListFilter(): SegmentListFilterState {
  return { ...DEFAULT_SEGMENT_LIST_FILTER, stages: { ...DEFAULT_SEGMENT_LIST_FILTER.stages } };
}

function isAnnotation(v: unknown): v is SegmentAnnotationFilter {
  return v === 'all' || v === 'with' || v === 'without';
}

function isFrozen(v: unknown): v is SegmentFrozenFilter {
  return v === 'all' || v === 'frozen' || v === 'unfrozen';
}

/** The stored filter; anything unreadable gives the default. */
export function parseStoredSegmentListFilter(raw: string | null | undefined): SegmentListFilterState {
  if (raw == null) return resetSegmentListFilter();
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return resetSegmentListFilter();
  }
  if (!parsed || typeof parsed !== 'object') return resetSegmentListFilter();
  const obj = parsed as { stages?: unknown; annotation?: unknown; frozen?: unknown };
  const stagesRaw = obj.stages;
  if (!stagesRaw || typeof stagesRaw !== 'object' || Array.isArray(stagesRaw)) return resetSegmentListFilter();
  const rec = stagesRaw as Record<string, unknown>;
  if (!SEGMENT_TEXT_STAGES.some((s) => typeof rec[s] === 'boolean')) return resetSegmentListFilter();
  const stages = { ...DEFAULT_SEGMENT_LIST_FILTER.stages };
  for (const s of SEGMENT_TEXT_STAGES) if (typeof rec[s] === 'boolean') stages[s] = rec[s] as boolean;
  return {
    stages,
    annotation: isAnnotation(obj.annotation) ? obj.annotation : 'all',
    frozen: isFrozen(obj.frozen) ? obj.frozen : 'all',
  };
}

export function readStoredSegmentListFilter(): SegmentListFilterState {
  return parseStoredSegmentListFilter(readStoredString(SEGMENT_LIST_FILTER_STORAGE_KEY));
}

/** The default removes the key; any other filter is stored as JSON. */
export function writeStoredSegmentListFilter(f: SegmentListFilterState): void {
  if (isDefaultSegmentListFilter(f)) {
    removeStored(SEGMENT_LIST_FILTER_STORAGE_KEY);
    return;
  }
  writeStoredString(SEGMENT_LIST_FILTER_STORAGE_KEY, JSON.stringify({ stages: f.stages, annotation: f.annotation, frozen: f.frozen }));
}

export function formatSegmentListFilterTriggerLabel(f: SegmentListFilterState, counts: { filteredCount: number; totalCount: number }): string {
  const parts: string[] = [];
  const enabled = enabledStageCount(f);
  if (enabled < SEGMENT_TEXT_STAGES.length) parts.push(`阶段 ${enabled}/${SEGMENT_TEXT_STAGES.length}`);
  if (f.annotation !== 'all') parts.push(ANNOTATION_LABELS[f.annotation]);
  if (f.frozen !== 'all') parts.push(FROZEN_LABELS[f.frozen]);
  if (counts.filteredCount < counts.totalCount) parts.push(`${counts.filteredCount}/${counts.totalCount}`);
  return parts.length === 0 ? '筛选' : `筛选 · ${parts.join(' · ')}`;
}
