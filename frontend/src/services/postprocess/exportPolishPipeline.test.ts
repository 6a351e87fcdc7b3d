import { describe, expect, it } from 'vitest';
import { EXPORT_POLISH_ALL_REVERTED_HINT, fetchExportPolishResult, finalizeExportPolish, resolveExportPolishBlockReason } from './exportPolishPipeline';

const base = { localLoopback: false, hasBridge: true, configHint: '配置提示' };

describe('export polish', () => {
  it.each([
    ['no lines', { ...base, lines: [] }, '当前没有可导出的正文。'],
    ['local over 40k', { ...base, localLoopback: true, lines: ['字'.repeat(40_001)] }, '本机 LLM 润色建议单次不超过约 4 万字；请删减语段、分批导出，或改用云端模型。'],
    ['cloud over 120k', { ...base, lines: ['字'.repeat(120_001)] }, '正文过长（超过 12 万字），请先删减语段或取消大模型润色。'],
    ['no bridge with a reason', { ...base, hasBridge: false, llmBlockReason: ' 原因 ', lines: ['a'] }, '原因'],
    ['no bridge without one', { ...base, hasBridge: false, lines: ['a'] }, '配置提示'],
    ['ready', { ...base, localLoopback: true, lines: ['字'.repeat(40_000)] }, null],
  ])('block reason: %s', (_n, input, reason) => expect(resolveExportPolishBlockReason(input)).toBe(reason));

  it('reconciles six model lines into five, keeps typo-sized changes and says it aligned them', () => {
    const lines = ['今天天气很好', '我们去公园', '看见很多人', '大家都很开心', '最后回家了'];
    const r = finalizeExportPolish(lines, { punctLines: ['今天天气很好，', '我们去公园。', '看见很多人。', '大家都很开心。', '最后', '回家了。'], breakAfterLine: [] }, []);
    expect(r.correctedLines).toEqual(['今天天气很好，', '我们去公园。', '看见很多人。', '大家都很开心。', '最后回家了。']);
    expect(r.paragraphs).toEqual([r.correctedLines.join('')]);
    expect(r.lineChanges.every((c) => c.punctuationOnly && c.hasTrackChange)).toBe(true);
    expect(r.diagnosticHint).toBe('最终无错字修订；模型仅改标点；明显错字请在记忆库纳入规则或检查 LLM 配置；模型返回 6 行、语段 5 行，已自动对齐');
  });

  it('falls back to the segment line for a rewrite beyond the edit measure and applies stable rules on top', () => {
    const r = finalizeExportPolish(['他在坐着听课', '完全不同的一句话内容'], { punctLines: ['他在坐着听课。', '改写成了别的东西啦'], breakAfterLine: [] }, [
      { wrong: '在坐着', right: '坐着', acceptedAsRule: true },
    ]);
    expect(r.correctedLines).toEqual(['他坐着听课。', '完全不同的一句话内容']);
  });

  it('says so when every change the model made fell back to the transcript', () => {
    const lines = ['首先我们复习一下上节课', '今天我们讲传统文化'];
    // An answer that is no polish of these lines (a refusal read as a line, the rest padded).
    const refused = finalizeExportPolish(lines, { punctLines: ['Sorry, I cannot help with that.', lines[1]!], breakAfterLine: [] }, []);
    expect(refused.correctedLines).toEqual(lines);
    expect(refused.lineChanges).toEqual([]);
    expect(refused.diagnosticHint).toBe(EXPORT_POLISH_ALL_REVERTED_HINT);
    // One change kept among rewrites: no such notice.
    const kept = finalizeExportPolish(lines, { punctLines: ['完全改写成了另外一句', '今天我们讲传统文化。'], breakAfterLine: [] }, []);
    expect(kept.lineChanges).toHaveLength(1);
    expect(kept.diagnosticHint ?? '').not.toContain(EXPORT_POLISH_ALL_REVERTED_HINT);
  });

  it('rejects an empty answer and a missing configuration with the user texts', async () => {
    expect(() => finalizeExportPolish(['a'], { punctLines: [], breakAfterLine: [] }, [])).toThrow('模型未返回 lines（标点行），请重试。');
    const deps = { listRules: async () => [], listGlossaryTerms: async () => [], polish: async () => ({ punctLines: ['a'], breakAfterLine: [] }) };
    await expect(fetchExportPolishResult(['a'], null, null, deps)).rejects.toThrow('LLM 未配置。');
    await expect(fetchExportPolishResult(['a'], null, '太长', deps)).rejects.toThrow('太长');
  });

  it('sends the lines joined by the record separator with rule and glossary hints', async () => {
    let sent: unknown = null;
    await fetchExportPolishResult(
      ['甲', '乙'],
      { provider: 'p', baseUrl: 'http://127.0.0.1:1/v1', model: 'm' },
      null,
      {
        listRules: async () => [{ wrong: '的', right: '地' }, { wrong: '智控', right: '制控' }],
        listGlossaryTerms: async () => [' 香板 ', 'Buddha', '香板'],
        polish: async (req) => {
          sent = req;
          return { punctLines: ['甲', '乙'], breakAfterLine: [] };
        },
      },
    );
    expect(sent).toMatchObject({
      body: '甲\u001e乙',
      lineCount: 2,
      ruleHints: '- 「的」→「地」（单字，须在对应行替换）\n- 「智控」→「制控」',
      glossaryHints: '- Buddha\n- 香板',
    });
  });
});
