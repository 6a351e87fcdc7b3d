import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { disableGraphemeSegmenterForTests } from '../text/grapheme';
import { computeSingleTextDiff, extractSingleTextDiffParts } from '../text/textDiff';
import {
  applyCorrectionRulesToText,
  buildLexiconHealthReport,
  buildStageAPreviewChanges,
  detectStableCorrectionRuleConflicts,
  formatStableConflictMessage,
  listLearningCorrectionHintsForSegments,
  parseTranscribeRuleHints,
  toRulePairs,
} from './correctionRules';

const seg = (idx: number, text: string, extra: Partial<SegmentDto> = {}): SegmentDto => ({
  uid: `u${idx}`,
  idx,
  start_sec: idx * 2,
  end_sec: idx * 2 + 2,
  text,
  confidence: null,
  low_confidence: false,
  detail: null,
  ...extra,
});

describe('longest-first rules', () => {
  const pairs = toRulePairs([
    { wrong: '在坐', right: '在座' },
    { wrong: '在坐着', right: '坐着' },
    { wrong: '的', right: '地' },
    { wrong: ' 智控 ', right: ' 制控 ' },
    { wrong: 'ab', right: 'ab' },
    { wrong: 'xy', right: '' },
  ]);

  it('keeps only usable pairs, trimmed', () => {
    expect(pairs).toEqual([
      { wrong: '在坐', right: '在座' },
      { wrong: '在坐着', right: '坐着' },
      { wrong: '智控', right: '制控' },
    ]);
  });

  it.each([
    ['他在坐着', '他坐着', 1],
    ['在坐的各位在坐', '在座的各位在座', 2],
    ['智控智控中心', '制控制控中心', 2],
    ['的的确确', '的的确确', 0],
  ])('%s → %s', (text, out, n) => {
    const r = applyCorrectionRulesToText(text, pairs);
    expect(r.text).toBe(out);
    expect(r.replacementCount).toBe(n);
  });

  it('matches whole graphemes only, and counts ranges in graphemes', () => {
    const rules = toRulePairs([{ wrong: 'e\u0301t', right: 'ete' }, { wrong: 'ab', right: 'AB' }]);
    const r = applyCorrectionRulesToText('😀ab e\u0301t', rules);
    expect(r.text).toBe('😀AB ete');
    expect(r.beforeRanges).toEqual([
      { startG: 1, endG: 3 },
      { startG: 4, endG: 6 },
    ]);
    expect(r.afterRanges).toEqual([
      { startG: 1, endG: 3 },
      { startG: 4, endG: 7 },
    ]);
    // "b" with a combining accent is one grapheme, so "ab" does not match it.
    expect(applyCorrectionRulesToText('ab\u0301', rules).text).toBe('ab\u0301');
    expect(applyCorrectionRulesToText('xxabyy', rules)).toEqual({ text: 'xxAByy', replacementCount: 1, beforeRanges: [{ startG: 2, endG: 4 }], afterRanges: [{ startG: 2, endG: 4 }] });
    disableGraphemeSegmenterForTests(true);
    expect(applyCorrectionRulesToText('😀ab e\u0301t', rules).text).toBe('😀AB ete');
    disableGraphemeSegmenterForTests(false);
  });

  it('previews hygiene and rules, never frozen segments', () => {
    const segments = [seg(0, '他在坐着,听'), seg(1, '在坐', { frozen: true }), seg(2, '没有变化'), seg(3, '只有逗号,而已')];
    const p = buildStageAPreviewChanges(segments, pairs);
    expect(p.hygieneTouchedCount).toBe(2);
    expect(p.changes.map((c) => [c.segmentIdx, c.afterText, c.replacementCount])).toEqual([
      [0, '他坐着，听', 2],
      [3, '只有逗号，而已', 1],
    ]);
    expect(p.changes[0]).toMatchObject({ segmentNumber: 1, timeLabel: '0:00 – 0:02', beforeHighlights: [{ startG: 1, endG: 5 }] });
  });
});

describe('conflicts, hints and health', () => {
  const stable = [
    { wrong: '智控', right: '制控', hitCount: 3, acceptedAsRule: false },
    { wrong: '智控 ', right: '治控', hitCount: 5, acceptedAsRule: true },
    { wrong: '在坐', right: '在座', hitCount: 4, acceptedAsRule: false },
    { wrong: '在坐', right: '在坐', hitCount: 4, acceptedAsRule: false },
  ];

  it('finds a wrong form with two right forms and says so', () => {
    const c = detectStableCorrectionRuleConflicts(stable);
    expect(c).toEqual([{ wrong: '智控', rights: ['制控', '治控'] }]);
    expect(formatStableConflictMessage(c)).toBe('稳定纠错规则存在冲突，请先在「热词与记忆」中决议后再应用：「智控」对应 「制控」、「治控」');
    expect(formatStableConflictMessage([])).toBeNull();
  });

  it('lists transcription and learning hints that are not stable rules', () => {
    const pairs = toRulePairs(stable);
    const t = parseTranscribeRuleHints(['correction_rule_hint: 般惹 -> 般若 ', 'correction_rule_hint:般惹->般若', 'correction_rule_hint:在坐->在座', 'correction_rule_hint:x->', 'other'], pairs);
    expect(t).toEqual([{ beforeText: '般惹', afterText: '般若' }]);
    const memory = [
      { wrong: '菩题', right: '菩提', hitCount: 1, acceptedAsRule: false },
      { wrong: '般惹', right: '般若', hitCount: 2, acceptedAsRule: false },
      { wrong: '西来', right: '西来意', hitCount: 2, acceptedAsRule: false },
      { wrong: '禅定', right: '禅', hitCount: 2, acceptedAsRule: true },
    ];
    const learning = listLearningCorrectionHintsForSegments(memory, [{ text: '菩题 般惹' }, { text: '西来意' }], pairs, t);
    expect(learning).toEqual([{ beforeText: '菩题', afterText: '菩提', hitCount: 1 }]);
  });

  it('reports noise, learning, conflicts and rules without a match', () => {
    const memory = [
      { wrong: 'a1', right: 'b', hitCount: 1, acceptedAsRule: false },
      { wrong: 'a2', right: 'b', hitCount: 2, acceptedAsRule: false },
      { wrong: 'a3', right: 'b', hitCount: 1, acceptedAsRule: true },
    ];
    const r = buildLexiconHealthReport(memory, stable, [{ text: '智控中心' }]);
    expect(r).toMatchObject({ noiseHit1Count: 1, learningHit2Count: 1, acceptedRuleCount: 1, stableConflictCount: 1, orphanRuleCount: 2, hasActionableIssues: true });
    expect(r.summaryLines).toEqual([
      '稳定纠错规则 4 条 · 记忆库共 3 条',
      '1 条仅命中 1 次且未采纳（噪声候选，导出词表包前建议清理）',
      '1 条学习中（命中 2/3，再命中 1 次可升为稳定规则）',
      '1 组同错形多正形冲突（须先解决再写回）',
      '2 条稳定规则在当前稿中无字面匹配（悬空规则）',
    ]);
    expect(buildLexiconHealthReport([], [], []).summaryLines).toEqual(['稳定纠错规则 0 条 · 记忆库共 0 条', '暂无纠错记忆与稳定规则。']);
  });
});

describe('single-span diff', () => {
  it.each([
    ['他在坐着', '他坐着', { start: 1, end: 1, kind: 'delete' }],
    ['他坐着', '他在坐着', { start: 1, end: 2, kind: 'insert' }],
    ['aXb', 'aYZb', { start: 1, end: 3, kind: 'replace' }],
    ['aa', 'aaa', { start: 2, end: 3, kind: 'insert' }],
    ['同', '同', null],
  ])('%s → %s', (a, b, span) => {
    expect(computeSingleTextDiff(a, b)).toEqual(span);
  });

  it('splits into prefix, removed, inserted and suffix', () => {
    expect(extractSingleTextDiffParts('😀一二三', '😀一四三')).toMatchObject({ prefix: '😀一', removed: '二', inserted: '四', suffix: '三', kind: 'replace' });
  });
});
