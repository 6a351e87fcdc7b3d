import { describe, expect, it } from 'vitest';
import { buildInlineCorrectionSpans, inlineCorrectionPopoverPosition, locateWrongForm } from './inlineCorrection';

const rule = (wrong: string, right: string, hitCount = 3) => ({ wrong, right, hitCount, acceptedAsRule: false });

describe('inline correction spans', () => {
  const spans = buildInlineCorrectionSpans([rule('在坐', '在座'), rule('在坐的各', '在座的各'), rule('他门', '他们'), rule('x', 'y')]);

  it.each([
    ['the longest wrong form wins, as 规则纠错 applies it', '大家在坐的各位', [[2, 6, '在坐的各', '在座的各']]],
    ['several in one text, never overlapping', '他门在坐，他门', [[0, 2, '他门', '他们'], [2, 4, '在坐', '在座'], [5, 7, '他门', '他们']]],
    ['UTF-16 offsets after an emoji and a combined character', '👍🏽他门e\u0301在坐', [[4, 6, '他门', '他们'], [8, 10, '在坐', '在座']]],
    ['a one-character wrong form is no rule', 'x', []],
    ['nothing to find', '没有错', []],
  ])('%s', (_name, text, want) => {
    expect(spans(text).map((s) => [s.from, s.to, s.wrong, s.right])).toEqual(want);
  });

  it('leaves the ignored wrong forms out', () => {
    const some = buildInlineCorrectionSpans([rule('在坐', '在座'), rule('他门', '他们')], new Set(['在坐']));
    expect(some('他门在坐').map((s) => s.wrong)).toEqual(['他门']);
  });
});

describe('where the wrong form is now', () => {
  it.each([
    ['where it was', '大家在坐的', 2, 2],
    ['the occurrence nearest to where it was', '在坐，大家在坐的', 6, 5],
    ['gone', '大家在座的', 2, null],
  ])('%s', (_name, text, near, want) => {
    expect(locateWrongForm(text, '在坐', near)).toBe(want);
  });
});

describe('popover position', () => {
  const vp = { width: 1000, height: 600, offsetX: 0, offsetY: 0 };
  it.each([
    ['below the word', { left: 100, top: 100, bottom: 120 }, { left: 100, top: 124 }],
    ['above it near the bottom edge', { left: 100, top: 500, bottom: 520 }, { left: 100, top: 336 }],
    ['inside the window at the right edge', { left: 950, top: 100, bottom: 120 }, { left: 752, top: 124 }],
  ])('%s', (_name, anchor, want) => {
    expect(inlineCorrectionPopoverPosition(anchor, { width: 240, height: 160 }, vp)).toEqual(want);
  });
});
