import { describe, expect, it } from 'vitest';
import { buildParagraphsFromBreaks, buildParagraphSpans, coalesceExportParagraphBreaks, paragraphFirstLines } from './exportPolishParagraphs';
import {
  applyStableRulesToPolishLines,
  clampExportPolishLinesToEligible,
  lineEligibleForExportTrack,
  reconcileLlmPolishLines,
} from './exportPolishLines';
import { lineWouldHaveWordTrackMarkup } from './exportPolishTrackMarkup';
import { formatHistorySubLines, parseEditLogDetail } from '../editor/editLogHistory';
import { buildExportPolishEditLogDetail, buildExportPolishRevisionLines, exportPolishSegmentSources, fingerprintExportPolishSegments } from './exportPolishRevision';
import { planDeliveryDocxExport, type DeliveryDocxExportRequest, type DeliveryPlanInput } from '../export/exportDeliveryPlan';
import type { ExportPolishResult } from './exportPolishTypes';

const line = (ch: string, n: number) => ch.repeat(n);

describe('polish paragraphs', () => {
  it('takes a semantic break once a paragraph has 40 graphemes and forces one before 300', () => {
    const ten = Array.from({ length: 10 }, (_, i) => line(String.fromCharCode(0x4e00 + i), 50));
    expect(coalesceExportParagraphBreaks(ten, [0])).toEqual([0, 6]);
    expect(coalesceExportParagraphBreaks([line('甲', 30), ...ten.slice(1)], [0])).toEqual([5]);
    expect(coalesceExportParagraphBreaks(['only'], [0])).toEqual([]);
    expect(coalesceExportParagraphBreaks(ten, [-1, 9, 1.5])).toEqual([5]);
  });

  it('builds paragraphs from breaks, dropping blank ones', () => {
    expect(buildParagraphsFromBreaks(['甲', '乙', '丙', '丁'], [1, 7])).toEqual(['甲乙', '丙丁']);
    expect(buildParagraphsFromBreaks(['He left.', 'She stayed', 'and waited.', 'Then'], [1])).toEqual(['He left. She stayed', 'and waited. Then']);
    expect(buildParagraphSpans([' ', 'x', 'y'], [0, 1])).toEqual([
      { text: 'x', firstLine: 1 },
      { text: 'y', firstLine: 2 },
    ]);
    expect(buildParagraphsFromBreaks([' ', ' '], [0])).toEqual(['  ']);
    expect(buildParagraphsFromBreaks([], [])).toEqual([]);
  });

  it.each([
    [['He left.', 'She stayed', 'and waited.'], ['He left. She stayed', 'and waited.'], [0, 2]],
    [['甲', '', '乙'], ['甲', '乙'], [0, 1]],
    [['a', 'b'], ['a b c'], null],
  ])('finds the first line of each paragraph of %j', (lines, paragraphs, first) => {
    expect(paragraphFirstLines(lines, paragraphs)).toEqual(first);
  });
});

describe('line reconcile', () => {
  it('joins extra model lines into the last line as running text', () => {
    const r = reconcileLlmPolishLines(['1', '2', '3', '4', '5'], ['一', '二', '三', '四', '五', '六']);
    expect(r.lines).toEqual(['一', '二', '三', '四', '五六']);
    expect(reconcileLlmPolishLines(['a', 'b'], ['A.', 'B was', 'here.']).lines).toEqual(['A.', 'B was here.']);
  });

  it('takes a model line for two segment lines and pads the rest', () => {
    const r = reconcileLlmPolishLines(['今天天气', '很好', '我们出去'], ['今天天气，很好。', '我们出去吧。']);
    expect(r.lines).toEqual(['今天天气，很好。', '我们出去吧。', '我们出去']);
    expect(r.stats).toMatchObject({ llmCount: 2, segmentCount: 3, mergedSegmentPairs: 1, paddedFromBefore: 1, paddedLineIndices: [2] });
  });

  it.each([
    [['甲', '乙'], [], ['甲', '乙'], 2],
    [[], ['x'], [], 0],
    [['甲', '乙', '丙'], ['甲。', '丙。'], ['甲。', '乙', '丙。'], 1],
  ])('%j with %j', (before, llm, lines, padded) => {
    const r = reconcileLlmPolishLines(before, llm);
    expect(r.lines).toEqual(lines);
    expect(r.stats.paddedFromBefore).toBe(padded);
  });

  it('keeps only typo- and punctuation-sized changes', () => {
    expect(lineEligibleForExportTrack('他在坐着', '他在坐着')).toBe(false);
    expect(lineEligibleForExportTrack('你好吗', '你好吗？')).toBe(true);
    expect(lineEligibleForExportTrack('智控中心', '制控中心')).toBe(true);
    expect(lineEligibleForExportTrack('今天我们讲', '明日诸位将论述')).toBe(false);
    const long = line('字', 100);
    expect(lineEligibleForExportTrack(long, `${line('改', 12)}${long.slice(12)}`)).toBe(true);
    expect(lineEligibleForExportTrack(long, `${line('改', 13)}${long.slice(13)}`)).toBe(false);
    expect(clampExportPolishLinesToEligible(['甲乙', '今天我们讲', '丙'], ['甲乙。', '明日诸位将论述'])).toEqual(['甲乙。', '今天我们讲', '丙']);
  });

  it('applies stable rules longest first, single graphemes only when accepted, at most 32 times', () => {
    const r = applyStableRulesToPolishLines(
      ['好的好的', `${'在坐'.repeat(40)}`, '在坐着'],
      [
        { wrong: '的', right: '地' },
        { wrong: '在坐', right: '在座' },
        { wrong: '在坐着', right: '坐着' },
      ],
    );
    expect(r.lines[0]).toBe('好的好的');
    expect(r.lines[1]).toBe(`${'在座'.repeat(32)}${'在坐'.repeat(8)}`);
    expect(r.lines[2]).toBe('坐着');
    expect(r.changedLineIndices).toEqual([1, 2]);
    const accepted = applyStableRulesToPolishLines(['好的'], [{ wrong: '的', right: '地', acceptedAsRule: true }]);
    expect(accepted).toMatchObject({ lines: ['好地'], singleCharReplacements: 1, multiCharReplacements: 0 });
  });
});

describe('track markup prediction', () => {
  // The writer tracks every change, small or large.
  it.each([
    ['same', '今天天气很好', '今天天气很好', false],
    ['punctuation', '今天天气很好', '今天，天气很好。', true],
    ['stutter collapse', '我我我我们今天讲', '我们今天讲', true],
    ['filler collapse', '嗯嗯今天讲课讲了很多很多内容大家都听懂了吗', '嗯今天讲课讲了很多很多内容大家都听懂了吗', true],
    ['a typo', '智控中心的工作', '制控中心的工作', true],
    ['a rewrite with one small hunk', '今天我们主要讲的是禅宗的历史和它的发展过程', '今日诸位主要论述的乃是禅宗之历史与其演进过程', true],
    ['a rewrite without any small hunk', '甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未', '天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往', true],
    ['a rewording', '首先我们回顾一下', '首先请大家回顾一下', true],
  ])('%s', (_name, before, after, marked) => {
    expect(lineWouldHaveWordTrackMarkup(before, after)).toBe(marked);
  });
});

describe('polish records', () => {
  it('fingerprints the segment lines', () => {
    expect(fingerprintExportPolishSegments(['a', 'b'])).toBe('p2:2:3:b87386c');
    expect(fingerprintExportPolishSegments([])).toBe('p2:0:0:1505');
    expect(fingerprintExportPolishSegments(['a', 'c'])).not.toBe(fingerprintExportPolishSegments(['a', 'b']));
  });

  it('writes revision lines and the edit-log detail', () => {
    expect(buildExportPolishRevisionLines(['甲', '乙'], ['甲\u001e乙'])).toEqual(['润色后与导出前正文一致（无可见改动）。']);
    expect(buildExportPolishRevisionLines([' 今天天气 ', '', '很好'], ['今天天气很好。'])).toEqual([
      '语段 2 条 → 润色后 1 个自然段。',
      '全文差异：删「」/ 增「。」',
      '第 1 段：「今天天气」→「今天天气很好。」',
      '第 2 段：「很好」→「」',
    ]);
    // A change past the first 60 characters is shown, not cut away; a
    // difference in white space alone is no line.
    const long = 'x'.repeat(70);
    expect(buildExportPolishRevisionLines([`${long} teh end`, 'a  b'], [`${long} the end.`, 'a b']).slice(2)).toEqual([
      `第 1 段：「…${'x'.repeat(18)} teh end」→「…${'x'.repeat(18)} the end.」`,
    ]);
    // Given where each paragraph starts, it is set against the lines it holds.
    expect(buildExportPolishRevisionLines(['He left', 'She stayed', 'and waited'], ['He left. She stayed.', 'and waited.'], [0, 2]).slice(2)).toEqual([
      '第 1 段：「He left She stayed」→「He left. She stayed.」',
      '第 2 段：「and waited」→「and waited.」',
    ]);
    // Chinese segments and paragraphs read as the document reads them: no
    // space where two of them meet.
    const zh = buildExportPolishRevisionLines(
      ['传讨文化', '这门课程一共分为三个部分', '首先我们回顾一下上节课的内容'],
      ['传统文化这门课程一共分为三个部分。', '首先请大家回顾一下上节课的内容。'],
      [0, 2],
    );
    expect(zh).toEqual([
      '语段 3 条 → 润色后 2 个自然段。',
      '全文差异：删「讨文化这门课程一共分为三个部分首先我们回顾一下上节课的内容」/ 增「统文化这门课程一共分为三个部分。首先请大家回顾一下上节课的内容。」',
      '第 1 段：「传讨文化这门课程一共分为三个部分」→「传统文化这门课程一共分为三个部分。」',
      '第 2 段：「首先我们回顾一下上节课的内容」→「首先请大家回顾一下上节课的内容。」',
    ]);
    // English ones keep one space between them.
    expect(buildExportPolishRevisionLines(['He left', 'She stayed'], ['He left.', 'She stayed.'])[1]).toBe('全文差异：删「She stayed」/ 增「. She stayed.」');
  });

  it('records each changed line under its segment, none unchanged', () => {
    // Segment 3 is frozen and segment 5 empty: the lines come from segments 1, 2, 4 and 6.
    const segments = ['甲', '乙', '冻结', '丙', ' \u001e ', '丁\u001e戊'].map((text, idx) => ({ idx, uid: `u${idx}`, text, frozen: idx === 2 }));
    const { lines, segments: from } = exportPolishSegmentSources(segments);
    expect(lines).toEqual(['甲', '乙', '丙', '丁戊']);
    const d = buildExportPolishEditLogDetail('f1', lines, from, ['甲', '乙。', '丙', '丁、戊。'], ['甲乙。', '丙丁、戊。']);
    expect(d).toEqual({
      op: 'export_llm_polish',
      file_id: 'f1',
      summary: '导出大模型润色：4 条语段 → 2 个自然段',
      paragraph_count_before: 4,
      paragraph_count_after: 2,
      text_changes: [
        { segment_idx: 1, uid: 'u1', before: '乙', after: '乙。' },
        { segment_idx: 5, uid: 'u5', before: '丁戊', after: '丁、戊。' },
      ],
    });
    // The history names it by the segment's number in the file.
    expect(formatHistorySubLines(parseEditLogDetail(JSON.stringify(d)))).toEqual(['语段 2：「乙」→「乙。」', '语段 6：「丁戊」→「丁、戊。」']);
  });
});

describe('delivery plan', () => {
  const lines = ['今天天气', '很好'];
  const polish: ExportPolishResult = {
    paragraphs: ['今天天气，很好。'],
    correctedLines: ['今天天气，', '很好。'],
    lineChanges: [],
    breakAfterLine: [],
    diagnosticHint: null,
    segmentsFingerprint: fingerprintExportPolishSegments(lines),
    reconcileStats: { llmCount: 2, segmentCount: 2, paddedFromBefore: 0, mergedSegmentPairs: 0, paddedLineIndices: [] },
  };
  const base: DeliveryPlanInput = {
    request: { mode: 'verbatim', includeRevisionAppendix: false, includeProjectMetadata: true, polishResult: null },
    metadata: { narrator: '张三' },
    fileId: 'f1',
    appendixLines: ['2024/1/1 10:00:00 · 保存语段（2）'],
    segmentLines: lines,
    lineSegments: [
      { idx: 0, uid: 'u0' },
      { idx: 1, uid: 'u1' },
    ],
    polishBlockReason: null,
    modelName: ' qwen2.5:7b ',
  };

  it('plans a plain document', () => {
    expect(planDeliveryDocxExport(base)).toEqual({ ok: true, docxOptions: { exportMetaLine: '讲述人：张三', appendixLines: [] }, recordEditLog: { kind: 'none' } });
  });

  it.each([
    ['clean without polish is impossible', { mode: 'clean', llmPolish: false, polishResult: null }, null, '缺少润色结果，请重试导出。'],
    ['polish blocked', { mode: 'lecture', llmPolish: true, polishResult: polish }, '本机 LLM 未就绪', '本机 LLM 未就绪'],
    ['stale result', { mode: 'clean', polishResult: { ...polish, segmentsFingerprint: 'p2:1:1:0' } }, null, '润色结果与当前语段不一致（语段已变化），请重试导出。'],
    ['misaligned paragraphs', { mode: 'clean', polishResult: { ...polish, paragraphs: ['今天'] } }, null, '润色段落与语段行正文不一致（1 段 / 2 行），请重试导出。'],
  ] as Array<[string, Partial<DeliveryDocxExportRequest>, string | null, string]>)('%s', (_name, req, block, error) => {
    const plan = planDeliveryDocxExport({ ...base, request: { ...base.request, includeRevisionAppendix: false, ...req }, polishBlockReason: block });
    expect(plan).toEqual({ ok: false, error });
  });

  it('carries polish, the appendix and the edit-log record of a clean document', () => {
    const plan = planDeliveryDocxExport({ ...base, request: { mode: 'clean', includeRevisionAppendix: true, includeProjectMetadata: false, polishResult: polish } });
    expect(plan.ok).toBe(true);
    if (!plan.ok) return;
    expect(plan.docxOptions).toMatchObject({
      exportMetaLine: '',
      polishedParagraphs: ['今天天气，很好。'],
      polishBeforeJoined: '今天天气\u001e很好',
      polishBeforeLines: ['今天天气', '很好'],
      polishCorrectedLines: ['今天天气，', '很好。'],
      polishTrackChanges: true,
      polishTrackAuthor: 'qwen2.5:7b',
    });
    expect(plan.docxOptions.appendixLines.slice(0, 3)).toEqual(['2024/1/1 10:00:00 · 保存语段（2）', '', '— 本次导出大模型润色 —']);
    expect(plan.recordEditLog.kind).toBe('export_llm_polish');
  });
});
