import { describe, expect, it } from 'vitest';
import {
  buildMatchDisplaySnippet,
  buildReplaceAllPreviewRows,
  collectLiteralFindMatches,
  nextMatchAfterReplace,
  previewRowSnippets,
  replaceAllDoneToast,
  replaceAllExplicitPair,
  replaceAllMatches,
  resolveFindReplacePanelBounds,
} from './segmentFindReplace';

const segs = (...texts: Array<string | [string, boolean]>) =>
  texts.map((t) => (typeof t === 'string' ? { text: t, frozen: false } : { text: t[0], frozen: t[1] }));

describe('finding', () => {
  it.each([
    ['non-overlapping occurrences', segs('aaaa'), 'aa', [[0, 0, 2], [0, 2, 4]]],
    ['case-sensitive', segs('Ab ab AB'), 'ab', [[0, 3, 5]]],
    ['frozen text never matched', segs('aa', ['aa', true], 'xaa'), 'aa', [[0, 0, 2], [2, 1, 3]]],
    ['empty query', segs('abc'), '', []],
    ['UTF-16 offsets past astral characters', segs('😀好的好'), '好', [[0, 2, 3], [0, 4, 5]]],
  ])('%s', (_name, list, query, expected) => {
    const found = collectLiteralFindMatches(list, query);
    expect(found.map((m) => [m.segmentIdx, m.charStart, m.charEnd])).toEqual(expected);
    expect(found.map((m) => m.globalIndex)).toEqual(expected.map((_, i) => i));
  });

  it.each([
    ['', 0, 0, { text: '（空）', hlStart: 0, hlEnd: 0 }],
    ['abcdef', 0, 2, { text: 'abcdef', hlStart: 0, hlEnd: 2 }],
    ['abcdef', 3, 5, { text: '…def', hlStart: 1, hlEnd: 3 }],
  ])('snippet of %j at %i', (text, s, e, expected) => {
    expect(buildMatchDisplaySnippet(text, s, e)).toEqual(expected);
  });
});

describe('replacing', () => {
  it('replaces every occurrence of a segment from the last to the first, leaving frozen segments alone', () => {
    const list = segs('aaaa', ['aa', true], 'baab');
    const matches = collectLiteralFindMatches(list, 'aa');
    const out = replaceAllMatches(list, matches, 'xyz');
    expect([...out]).toEqual([
      [0, 'xyzxyz'],
      [2, 'bxyzb'],
    ]);
    // A stale match list naming a frozen segment changes nothing there.
    expect(replaceAllMatches(list, [{ globalIndex: 0, segmentIdx: 1, charStart: 0, charEnd: 2 }], 'q').size).toBe(0);
  });

  it('previews each occurrence on its own, with an empty replacement allowed', () => {
    const rows = buildReplaceAllPreviewRows(segs('abab'), collectLiteralFindMatches(segs('abab'), 'ab'), '');
    expect(rows.map((r) => [r.segmentNumber, r.before, r.after])).toEqual([
      [1, 'abab', 'ab'],
      [1, 'abab', 'ab'],
    ]);
    expect(previewRowSnippets(rows[1]!)).toEqual({ before: { text: '…ab', hlStart: 1, hlEnd: 3 }, after: { text: '…', hlStart: 1, hlEnd: 1 } });
  });

  it('continues after the inserted text, not into it, and wraps at the end', () => {
    // "ab ab" with ab -> abc replaced at 0: the text is "abc ab"; the inserted text ends at 3.
    const after = collectLiteralFindMatches(segs('abc ab', 'ab'), 'ab');
    expect(nextMatchAfterReplace(after, 0, 3)).toBe(1);
    expect(nextMatchAfterReplace(after, 1, 2)).toBe(0);
    expect(nextMatchAfterReplace([], 0, 0)).toBe(-1);
  });

  it.each([
    [' 的 ', '的', null, 'info-free', 'success'],
    ['的', '的', null, 'same', 'info'],
    ['的', '地', { beforeText: '的', afterText: '地' }, 'differ', 'success'],
  ])('pair and toast for %j -> %j', (q, r, pair, _n, variant) => {
    expect(replaceAllExplicitPair(q, r)).toEqual(pair);
    expect(replaceAllDoneToast(3, q, r).variant).toBe(variant);
  });

  it.each([
    ['智控', '制控', '已替换 3 处并已保存；已纳入纠错记忆：「智控」→「制控」'],
    ['guess', 'dashwood', '已替换 3 处并已保存；「guess」只由拉丁字母组成，这类词对不纳入纠错记忆。'],
    ['的', '地', '已替换 3 处并已保存；单个汉字换成另一个汉字，这类单字替换不纳入纠错记忆。'],
    [' 的 ', '的', '已替换 3 处并已保存'],
    // Quoted as typed, not as the memory keeps the sides.
    ['how watch', '好的', '已替换 3 处并已保存；「how watch」只由拉丁字母组成，这类词对不纳入纠错记忆。'],
    ['Mr. John guess would have been at', '约翰', '已替换 3 处并已保存；「Mr. John guess would have been at」只由拉丁字母组成，这类词对不纳入纠错记忆。'],
    [' C 罗 ', 'C罗纳尔多', '已替换 3 处并已保存；已纳入纠错记忆：「C 罗」→「C罗纳尔多」'],
  ])('the toast of %j -> %j says only what the memory keeps', (q, r, text) => {
    expect(replaceAllDoneToast(3, q, r).text).toBe(text);
  });

  it('keeps the panel inside small viewports', () => {
    expect(resolveFindReplacePanelBounds(1440, 900)).toEqual({ maxWidth: 640, maxHeight: 720, minWidth: 400, minHeight: 280, defaultWidth: 480, previewWidth: 520 });
    expect(resolveFindReplacePanelBounds(300, 200)).toMatchObject({ maxWidth: 320, maxHeight: 280, minWidth: 320, defaultWidth: 320 });
  });
});
