import { describe, expect, it } from 'vitest';
import {
  duplicateImportText,
  findDuplicateProjectNames,
  formatDuplicateNames,
  importSourceDisplayName,
  normalizeRecordedAtInput,
  suggestUniqueProjectName,
} from './projectNaming';

const projects = (...names: string[]) => names.map((name, i) => ({ id: `p${i}`, name }));

describe('project names', () => {
  it('finds same-named projects regardless of case and blanks, except the excluded one', () => {
    const list = projects('interview', 'Other', ' INTERVIEW ');
    expect(findDuplicateProjectNames(list, ' Interview ').map((p) => p.id)).toEqual(['p0', 'p2']);
    expect(findDuplicateProjectNames(list, 'interview', 'p0').map((p) => p.id)).toEqual(['p2']);
    expect(findDuplicateProjectNames(list, '   ')).toEqual([]);
  });

  it.each([
    [[], ' Interview ', 'Interview'],
    [['interview'], ' Interview ', 'Interview (2)'],
    [['interview', 'interview (2)'], 'Interview', 'Interview (3)'],
    [['未命名项目'], '', '未命名项目 (2)'],
  ])('with %j, %j suggests %j', (names, base, suggested) => {
    expect(suggestUniqueProjectName(projects(...names), base)).toBe(suggested);
  });
});

describe('recording time', () => {
  it.each([
    ['2024年3月15日', '2024-03-15'],
    ['2024/3/5', '2024-03-05'],
    ['2024.3', '2024-03'],
    ['2024-03-15', '2024-03-15'],
    ['2024', '2024'],
    ['2024 年 3 月', '2024-03'],
    ['  2024   年3月 ', '2024-03'],
    ['2024年3月15', '2024-03-15'],
    ['2023-02-29', '2023-02-29'],
    ['2024-02-29', '2024-02-29'],
    ['2024/13/1', '2024/13/1'],
    ['1980年代', '1980年代'],
    ['2024年春', '2024年春'],
    ['约  1995 年', '约 1995 年'],
    ['2024-3-5', '2024-03-05'],
    ['2024/03-05', '2024/03-05'],
    ['0000', '0000'],
    ['   ', ''],
  ])('%j is stored as %j', (typed, stored) => {
    expect(normalizeRecordedAtInput(typed)).toBe(stored);
  });
});

describe('import names', () => {
  it.each([
    ['/home/u/录音/访谈 01.wav', 'audio', '访谈 01'],
    ['C:\\录音\\a.b.mp3', 'audio', 'a.b'],
    ['/x/readme', 'text', 'readme'],
    ['/x/.txt', 'text', '未命名文本'],
    ['/x/ .wav', 'audio', '未命名音频'],
  ] as const)('%s reads as %s', (path, kind, name) => {
    expect(importSourceDisplayName(path, kind)).toBe(name);
  });

  it('names duplicates in 「」 and shortens more than three', () => {
    expect(formatDuplicateNames(['a', 'b', 'a'])).toBe('「a」、「b」');
    expect(formatDuplicateNames(['a', 'b', 'c', 'd', 'a'])).toBe('「a」「b」「c」等 4 个文件');
  });

  it('builds the path and content sentences', () => {
    const m = [{ fileId: '1', fileName: '访谈' }];
    expect(duplicateImportText(m, m)).toBe(
      '该文件路径已在当前项目中导入过（「访谈」）。检测到与所选文件内容相同的已有文件（「访谈」）。再次导入将创建新副本，不会覆盖已有语段或音频。',
    );
    expect(duplicateImportText([], m)).toBe('检测到与所选文件内容相同的已有文件（「访谈」）。再次导入将创建新副本，不会覆盖已有语段或音频。');
  });
});
