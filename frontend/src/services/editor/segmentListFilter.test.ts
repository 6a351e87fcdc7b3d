import { afterEach, describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import {
  computeFilteredSegmentIndices,
  DEFAULT_SEGMENT_LIST_FILTER,
  formatSegmentListFilterTriggerLabel,
  parseStoredSegmentListFilter,
  readStoredSegmentListFilter,
  SEGMENT_LIST_FILTER_STORAGE_KEY,
  toggleSegmentStageFilter,
  writeStoredSegmentListFilter,
  type SegmentListFilterState,
} from './segmentListFilter';
import { isSegmentListFilterHidingPrimary, resolveAdjacentVisibleSegmentIdx, resolveKeyboardAdvanceTarget } from './segmentListFilterNav';

const noteOnly: SegmentListFilterState = { ...toggleSegmentStageFilter(DEFAULT_SEGMENT_LIST_FILTER, 'finalized'), annotation: 'with' };

describe('segment list filter', () => {
  afterEach(() => localStorage.clear());

  it('labels the trigger with what it hides', () => {
    expect(formatSegmentListFilterTriggerLabel(noteOnly, { filteredCount: 12, totalCount: 80 })).toBe('筛选 · 阶段 4/5 · 有备注 · 12/80');
    expect(formatSegmentListFilterTriggerLabel(DEFAULT_SEGMENT_LIST_FILTER, { filteredCount: 80, totalCount: 80 })).toBe('筛选');
    expect(formatSegmentListFilterTriggerLabel({ ...DEFAULT_SEGMENT_LIST_FILTER, frozen: 'unfrozen' }, { filteredCount: 80, totalCount: 80 })).toBe('筛选 · 未冻结');
  });

  it.each([
    ['only finalized=false', '{"stages":{"finalized":false}}', { ...DEFAULT_SEGMENT_LIST_FILTER, stages: { ...DEFAULT_SEGMENT_LIST_FILTER.stages, finalized: false } }],
    ['no known stage', '{"stages":{"draft":false},"annotation":"with"}', DEFAULT_SEGMENT_LIST_FILTER],
    ['stages not an object', '{"stages":[false],"frozen":"frozen"}', DEFAULT_SEGMENT_LIST_FILTER],
    ['not JSON', '{', DEFAULT_SEGMENT_LIST_FILTER],
    [
      'unknown tri-state values become "all"; a non-boolean stage stays on',
      '{"stages":{"ai_revised":"no","first_proof":false},"annotation":"some","frozen":"frozen"}',
      { stages: { ...DEFAULT_SEGMENT_LIST_FILTER.stages, first_proof: false }, annotation: 'all', frozen: 'frozen' },
    ],
  ])('parses a stored filter: %s', (_n, raw, want) => {
    expect(parseStoredSegmentListFilter(raw)).toEqual(want);
  });

  it('stores a filter and removes the key for the default', () => {
    writeStoredSegmentListFilter(noteOnly);
    expect(readStoredSegmentListFilter()).toEqual(noteOnly);
    writeStoredSegmentListFilter(DEFAULT_SEGMENT_LIST_FILTER);
    expect(localStorage.getItem(SEGMENT_LIST_FILTER_STORAGE_KEY)).toBeNull();
  });

  it('matches stage (unknown reads as machine text), note and frozen state', () => {
    const s = (over: Partial<SegmentDto>): SegmentDto => ({ idx: 0, start_sec: 0, end_sec: 1, text: '', confidence: null, low_confidence: false, detail: null, ...over });
    const list = [s({ text_stage: 'finalized', annotation: 'n' }), s({ annotation: ' x ' }), s({ text_stage: 'bogus' as never, annotation: '  ' }), s({ annotation: 'y', frozen: true })];
    expect(computeFilteredSegmentIndices(list, noteOnly)).toEqual([1, 3]);
    expect(computeFilteredSegmentIndices(list, { ...noteOnly, frozen: 'unfrozen' })).toEqual([1]);
  });
});

describe('stepping over filtered rows', () => {
  it.each([
    ['down from a hidden row', 5, 1, [2, 7, 9], 7],
    ['up from a hidden row', 5, -1, [2, 7, 9], 2],
    ['down inside the list', 7, 1, [2, 7, 9], 9],
    ['past the end', 9, 1, [2, 7, 9], null],
    ['nothing matches', 3, 1, [], null],
    ['no filter', 3, 1, null, 4],
    ['no filter at the end', 11, 1, null, null],
  ] as const)('%s', (_n, idx, dir, list, want) => {
    expect(resolveAdjacentVisibleSegmentIdx(idx, dir, 12, list === null ? null : [...list])).toBe(want);
  });

  it('navigates everything when the filter matches every segment', () => {
    expect(resolveKeyboardAdvanceTarget(3, 1, 3, { active: true, indices: [0, 1, 2] })).toBeNull();
    expect(resolveKeyboardAdvanceTarget(1, 1, 3, { active: true, indices: [0, 1, 2] })).toBe(2);
  });

  it('reports a hidden primary only for a true subset', () => {
    const base = { filterActive: true, filteredIndices: [1, 2], primaryIdx: 0, segmentCount: 3 };
    expect(isSegmentListFilterHidingPrimary(base)).toBe(true);
    expect(isSegmentListFilterHidingPrimary({ ...base, primaryIdx: 1 })).toBe(false);
    expect(isSegmentListFilterHidingPrimary({ ...base, filteredIndices: [0, 1, 2] })).toBe(false);
    expect(isSegmentListFilterHidingPrimary({ ...base, filterActive: false })).toBe(false);
  });
});
