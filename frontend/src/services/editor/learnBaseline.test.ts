import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { segmentsToLearnBaselineAligned } from './segmentPersist';

const s = (uid: string, text: string): SegmentDto => ({ uid, idx: 0, start_sec: 0, end_sec: 1, text, confidence: null, low_confidence: false, detail: null });

describe('learn baseline', () => {
  it.each([
    ['a merge gives the survivor both old texts and nothing for the other', [s('A', '智控'), s('B', '中心'), s('C', 'ok')], [s('A', '制控中心'), s('C', 'ok')], [['A', '智控中心'], ['C', 'ok']]],
    ['Latin texts join with a space', [s('A', 'hello'), s('B', 'world')], [s('A', 'hello world')], [['A', 'hello world']]],
    ['a split keeps the full old text on the survivor', [s('A', '甲乙')], [s('A', '甲'), s('N', '乙')], [['A', '甲乙'], ['N', '']]],
    ['an empty old text takes nothing from its followers', [s('A', ''), s('B', '乙')], [s('A', '乙')], [['A', '']]],
    ['a blank uid ends the merged run', [s('A', '甲'), s(' ', '空'), s('B', '乙')], [s('A', '甲')], [['A', '甲']]],
    ['each uid once, in current order', [s('A', '甲'), s('B', '乙')], [s('B', '乙2'), s('A', '甲2'), s('A', 'dup'), s(' ', 'x')], [['B', '乙'], ['A', '甲']]],
  ])('%s', (_name, saved, current, expected) => {
    expect(segmentsToLearnBaselineAligned(saved, current).map((b) => [b.uid, b.text])).toEqual(expected);
  });
});
