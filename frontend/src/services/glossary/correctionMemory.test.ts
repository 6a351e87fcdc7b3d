import { describe, expect, it } from 'vitest';
import { validateManualCorrectionMemoryPair, formatPromoteToast } from './manualCorrectionMemory';
import { explicitPairVerdict, normalizeCorrectionLearnPair, shouldLearnInferredReplacement } from './correctionInferPair';
import {
  correctionMemoryStableLabel,
  filterAndSortCorrectionMemory,
  formatConflictGroupLine,
  groupCorrectionMemoryConflicts,
} from './correctionMemoryHelpers';
import { readCorrectionMemoryRows } from '../../ipc/correctionRecords';
import { formatLexiconBundleExportCleanupHints, formatLexiconBundleExportPreviewSummary, formatLexiconBundlePreviewSummary, lexiconResolutions } from './lexiconBundleTexts';
import { readLexiconBundleExportPreview, readLexiconBundleImportPreviewResult } from '../../ipc/lexiconBundleRecords';

describe('manual pairs', () => {
  it.each([
    ['的', '地', { ok: false, error: '单个汉字换成另一个汉字，这类单字替换不纳入纠错记忆。' }],
    ['智控。', '制控', { ok: true, wrong: '智控', right: '制控' }],
    ['ABC', 'abd', { ok: false, error: '「ABC」只由拉丁字母组成，这类词对不纳入纠错记忆。' }],
    ['prickly', 'prudently', { ok: false, error: '「prickly」只由拉丁字母组成，这类词对不纳入纠错记忆。' }],
    ['AI', '人工智能', { ok: false, error: '「AI」只由拉丁字母组成，这类词对不纳入纠错记忆。' }],
    // A refusal quotes the side as typed.
    [' how watch ', '好看', { ok: false, error: '「how watch」只由拉丁字母组成，这类词对不纳入纠错记忆。' }],
    ['  ', '制控', { ok: false, error: '请先选中要更正的文本。' }],
    ['智控', ' ', { ok: false, error: '请输入正确形式。' }],
    ['智控', ' 智控 ', { ok: false, error: '正确形式与选中文本相同。' }],
    ['，。', '、', { ok: false, error: '仅标点或空白无法纳入记忆。' }],
    ['智控。', '智控', { ok: false, error: '去掉标点与空白后两边相同，不纳入纠错记忆。' }],
    ['因为所以然后就是这样', '因为', { ok: false, error: '「因为所以然后就是这样」超过 8 个字，过长的词对不纳入纠错记忆。' }],
    ['C罗', 'C 罗纳尔多', { ok: true, wrong: 'C罗', right: 'C罗纳尔多' }],
  ])('%s → %s', (wrong, right, result) => {
    expect(validateManualCorrectionMemoryPair(wrong, right)).toEqual(result);
  });

  it('judges a replace all pair by the back end rule: 32 characters a side', () => {
    expect(explicitPairVerdict('guess', 'dashwood')).toEqual({ ok: false, reason: '「guess」只由拉丁字母组成，这类词对不纳入纠错记忆。' });
    expect(explicitPairVerdict('因为所以然后就是这样', '因为')).toEqual({ ok: true, before: '因为所以然后就是这样', after: '因为' });
    expect(explicitPairVerdict('词'.repeat(33), '字')).toMatchObject({ ok: false });
    expect(explicitPairVerdict('mp3', 'MP3')).toEqual({ ok: true, before: 'mp3', after: 'MP3' });
  });

  it('learns inferred pairs only when both sides carry weight', () => {
    expect(normalizeCorrectionLearnPair(' 在坐， ', '在座')).toEqual({ before: '在坐', after: '在座' });
    expect(shouldLearnInferredReplacement('在坐', '在座')).toBe(true);
    expect(shouldLearnInferredReplacement('𠀀', '𠀁')).toBe(false);
    expect(shouldLearnInferredReplacement('a', '阿')).toBe(false);
    expect(shouldLearnInferredReplacement('1号', '一号')).toBe(true);
  });

  it('reports promotions into the glossary', () => {
    expect(formatPromoteToast({ added: ['制控'], existing: [], failed: [] })!.text).toBe('已将「制控」加入转写词汇表');
    expect(formatPromoteToast({ added: [], existing: ['制控'], failed: [] })!.text).toBe('「制控」已在转写词汇表中');
    expect(formatPromoteToast({ added: ['a', 'b'], existing: [], failed: ['c'] })!.text).toBe('部分词条未能加入转写词汇表，请稍后在术语库重试');
  });
});

const rows = readCorrectionMemoryRows([
  { wrong: '在坐', right: '在座', hitCount: 1, acceptedAsRule: false, updatedAtMs: 10 },
  { wrong: ' 在坐 ', right: '再坐', hit_count: 4, accepted_as_rule: false, updated_at_ms: 20 },
  { wrong: '智控', right: '制控', hitCount: 2, acceptedAsRule: true, updatedAtMs: 30, isStable: true },
  { wrong: '智控', right: '制控 ', hitCount: 1, acceptedAsRule: false, updatedAtMs: 5 },
  { wrong: '', right: 'x' },
]);

describe('memory list', () => {
  it('derives stability and labels', () => {
    expect(rows.map((r) => [r.isStable, correctionMemoryStableLabel(r)])).toEqual([
      [false, '学习中'],
      [true, '已稳定'],
      [true, '已采纳'],
      [false, '学习中'],
      [false, '学习中'],
    ]);
  });

  it('groups wrong forms with several right forms, most hits first', () => {
    const groups = groupCorrectionMemoryConflicts(rows);
    expect(groups.map((g) => g.wrong)).toEqual(['在坐']);
    expect(formatConflictGroupLine(groups[0]!)).toBe('「在坐」 → 再坐 (hit 4) · 在座 (hit 1)');
  });

  it('searches both sides and sorts newest first', () => {
    expect(filterAndSortCorrectionMemory(rows, { search: '制', sort: 'updated' }).map((r) => r.updatedAtMs)).toEqual([30, 5]);
  });
});

describe('lexicon bundle texts', () => {
  const exp = readLexiconBundleExportPreview({
    glossary_count: 12,
    rules_export_count: 5,
    rules_all_deduped_count: 9,
    excluded_hit1_unaccepted: 3,
    excluded_learning_unaccepted: 1,
    duplicate_before_group_count: 2,
    duplicate_before_samples: ['在坐', '智控', '', '甲', '乙'],
  });

  it('summarises an export with and without stable-only', () => {
    expect(formatLexiconBundleExportPreviewSummary(exp, true)).toBe('术语 12 条；纠错规则 5 条（将写入词表包）；全量去重后共 9 条');
    expect(formatLexiconBundleExportPreviewSummary(exp, false)).toBe('术语 12 条；纠错规则 5 条（将写入词表包）');
    expect(formatLexiconBundleExportCleanupHints(exp, true)).toEqual([
      '3 条仅命中 1 次且未采纳，勾选「仅稳定记忆」时将不导出',
      '1 条学习中（命中 2 次），勾选「仅稳定记忆」时将不导出',
      '2 组同错形对应多个正形（如 在坐、智控、甲），导出时会保留命中更高的一条，建议在记忆库先合并',
    ]);
    expect(formatLexiconBundleExportCleanupHints(exp, false)[0]).toBe('将包含 3 条仅命中 1 次且未采纳的记忆（建议导出前清理）');
  });

  it('reads an import preview and answers every conflict in order', () => {
    const r = readLexiconBundleImportPreviewResult({
      preview: {
        insertGlossary: 2,
        skipGlossary: 0,
        insertRules: 1,
        skipRules: 3,
        autoResolvedRules: 1,
        conflicts: [
          { id: 'glossary:般若', kind: 'glossary', term: '般若', message: 'm1', beforeText: null },
          { id: 'rule:在坐', kind: 'rule', beforeText: '在坐', message: 'm2' },
        ],
      },
      bundleJson: '{}',
    })!;
    expect(formatLexiconBundlePreviewSummary(r.preview)).toBe('新增术语 2 条；跳过术语 0 条；新增规则 1 条；跳过规则 3 条；自动合并规则 1 条；待处理冲突 2 项');
    expect(r.preview.conflicts[0]!.beforeText).toBeUndefined();
    expect(lexiconResolutions(r.preview.conflicts, { 'glossary:般若': 'skip' })).toEqual([
      { id: 'glossary:般若', choice: 'skip' },
      { id: 'rule:在坐', choice: 'local' },
    ]);
    expect(readLexiconBundleImportPreviewResult({ preview: 'x' })).toBeNull();
  });
});
