import { describe, expect, it } from 'vitest';
import type { FileSummary } from '../../ipc/types/project';
import {
  clampPageIndex,
  compareZhPinyin,
  displayProjectName,
  fileStageCounts,
  filesPerPage,
  formatDuration,
  formatFileMetaLine,
  formatProjectDate,
  formatSourceSize,
  projectsPerPage,
  sortByUpdatedDesc,
  stageMeterLabel,
  stageMeterLegend,
} from './projectFileDisplay';
import { makeFileSummary } from '../../testing/rows';

const file = (over: Partial<FileSummary> = {}): FileSummary =>
  makeFileSummary({ id: 'f', name: 'a', updated_at_ms: new Date(2024, 2, 5, 9, 7).getTime(), ...over });

describe('page sizes', () => {
  it.each([
    [100, 6],
    [1000, 12],
    [0, 8],
    [Number.NaN, 8],
    [44 + 56 * 7, 7],
  ])('a library %s px high shows %i projects', (h, n) => {
    expect(projectsPerPage(h)).toBe(n);
  });

  it.each([
    [130, 1],
    [0, 8],
    [136 + 56 * 3, 3],
    [5000, 12],
  ])('an expanded project in %s px shows %i files', (h, n) => {
    expect(filesPerPage(h)).toBe(n);
  });

  it('grows the row budget with the display scale and clamps page indexes', () => {
    expect(projectsPerPage(44 * 1.5 + 84 * 7, 1.5)).toBe(7);
    expect(clampPageIndex(5, 13, 6)).toBe(2);
    expect(clampPageIndex(Number.POSITIVE_INFINITY, 13, 6)).toBe(0);
    expect(clampPageIndex(-1, 0, 6)).toBe(0);
  });
});

describe('stage meter', () => {
  it.each([
    [{ segment_count: 5, first_proof_count: 7, finalized_count: 3 }, { total: 5, firstProof: 5, finalized: 0, draft: 0 }, '一校 5'],
    [{ segment_count: 10, first_proof_count: 2, finalized_count: 3 }, { total: 10, firstProof: 2, finalized: 3, draft: 5 }, '定稿 3'],
    [{ segment_count: 4.7, first_proof_count: -1, finalized_count: 0 }, { total: 4, firstProof: 0, finalized: 0, draft: 4 }, '草稿 4'],
  ])('%o counts %o and reads %s', (counts, expected, label) => {
    const c = fileStageCounts(counts);
    expect(c).toEqual(expected);
    expect(stageMeterLabel(c, 'audio_only')).toBe(label);
  });

  it('labels files without segments by type and writes the legend', () => {
    const none = fileStageCounts({ segment_count: 0, first_proof_count: 0, finalized_count: 0 });
    expect(stageMeterLabel(none, 'text')).toBe('无语段');
    expect(stageMeterLabel(none, 'paired')).toBe('未转录');
    expect(stageMeterLegend({ total: 10, firstProof: 2, finalized: 3, draft: 5 })).toBe('草稿 5 · 一校 2 · 定稿 3');
  });
});

describe('row formatters', () => {
  it.each([
    [null, '时长未知'],
    [0, '时长未知'],
    [59.6, '0:59'],
    [3599.4, '59:59'],
    [3725, '1:02:05'],
  ])('duration %s reads %s', (sec, text) => {
    expect(formatDuration(sec)).toBe(text);
  });

  it.each([
    [null, null],
    [512, '512 B'],
    [1536, '2 KB'],
    [1.25 * 1024 * 1024, '1.3 MB'],
    [3 * 1024 * 1024, '3.0 MB'],
    [12.6 * 1024 * 1024, '13 MB'],
  ])('size %s reads %s', (bytes, text) => {
    expect(formatSourceSize(bytes)).toBe(text);
  });

  it('builds the meta line and the project date', () => {
    expect(formatFileMetaLine(file({ duration_sec: 65, import_source_size: 2048, media_missing: true }))).toBe(
      '音频 · 1:05 · 2 KB · 缺媒体 · 3月5日 09:07',
    );
    expect(formatFileMetaLine(file({ file_type: 'text' }))).toBe('文本 · 3月5日 09:07');
    expect(formatProjectDate(new Date(2024, 0, 9).getTime(), new Date(2024, 5, 1))).toBe('1月9日更新');
    expect(formatProjectDate(new Date(2023, 11, 31).getTime(), new Date(2024, 5, 1))).toBe('2023年12月31日更新');
    expect(displayProjectName('  访谈\t 第一  场 ')).toBe('访谈 第一 场');
  });

  it('sorts newest first keeping ties in order, and compares by pinyin with numbers by value', () => {
    const rows = [{ id: 'a', updated_at_ms: 1 }, { id: 'b', updated_at_ms: 5 }, { id: 'c', updated_at_ms: 5 }];
    expect(sortByUpdatedDesc(rows).map((r) => r.id)).toEqual(['b', 'c', 'a']);
    expect(['赵', '阿', '北'].sort(compareZhPinyin)).toEqual(['阿', '北', '赵']);
    expect(['第10条', '第2条'].sort(compareZhPinyin)).toEqual(['第2条', '第10条']);
  });
});
