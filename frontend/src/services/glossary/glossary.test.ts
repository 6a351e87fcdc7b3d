import { describe, expect, it } from 'vitest';
import { splitGlossaryPaste, splitGlossaryPasteInput } from './glossaryPasteSplit';
import {
  buildGlossaryCsvExport,
  filterAndSortGlossaryTerms,
  formatGlossaryBatchMessage,
  formatGlossaryBulkAddMessage,
  formatGlossaryHotwordBatchMessage,
} from './glossaryTermHelpers';
import { parseGlossaryHotwordsPreview, parseGlossaryTermDto, type GlossaryTermDto } from '../../ipc/glossaryRecords';
import { formatGlossaryHotwordsPreflightLine, formatGlossaryHotwordsTranscribeSummary } from './glossaryHotwords';

describe('paste splitting', () => {
  it.each([
    ['one line with every separator', 'a,b，c;d；e、f', ['a', 'b', 'c', 'd', 'e', 'f']],
    ['commas stay inside lines', 'a,b\r\nc\n', ['a,b', 'c']],
    ['an Excel selection', 'x\ty\r\nz\t\n', ['x', 'y', 'z']],
    ['quotes around a term', '"香板"、\'香板\'、 " 禅修 " ', ['香板', '禅修']],
    ['later spellings of a term are dropped', '\uFEFFbuddha、Buddha、BUDDHA、佛陀', ['buddha', '佛陀']],
    ['no-break spaces and blank lines', '\u00a0甲\u00a0\n\n  \n乙', ['甲', '乙']],
    ['a lone quote stays', '"', ['"']],
    ['blank input', ' \n\t ', []],
  ])('%s', (_name, input, terms) => {
    expect(splitGlossaryPasteInput(input)).toEqual(terms);
  });

  it('counts the spellings it dropped, so the user hears of them', () => {
    expect(splitGlossaryPaste('香板、Buddha、buddha')).toEqual({ terms: ['香板', 'Buddha'], duplicates: 1 });
  });
});

const term = (id: number, t: string, extra: Partial<GlossaryTermDto> = {}): GlossaryTermDto => ({
  id,
  term: t,
  aliases: '',
  domain: '',
  note: '',
  created_at_ms: 1000 + id,
  updated_at_ms: 1000 + id,
  hotword_enabled: true,
  ...extra,
});

describe('glossary list and CSV', () => {
  it('reads either field spelling and fills what is missing', () => {
    expect(parseGlossaryTermDto({ id: 3, term: '般若', createdAtMs: 5, hotwordEnabled: false })).toEqual({
      id: 3,
      term: '般若',
      aliases: '',
      domain: '',
      note: '',
      created_at_ms: 5,
      updated_at_ms: 5,
      hotword_enabled: false,
    });
    expect(parseGlossaryTermDto({ id: 4, term: 'x', created_at_ms: 1, updated_at_ms: 9 })!.hotword_enabled).toBe(true);
    expect(parseGlossaryTermDto({ term: 'no id' })).toBeNull();
  });

  it('escapes exactly the fields that need it and writes them as they are', () => {
    const csv = buildGlossaryCsvExport([
      term(1, '香板', { aliases: 'a,b', note: '他说"好"', hotword_enabled: false, updated_at_ms: 0 }),
      term(2, '=SUM(1)', { domain: '医学', note: '第一行\n第二行\r\n第三行' }),
    ]);
    expect(csv).toBe(
      'term,aliases,domain,note,hotword_enabled,created_at_ms,updated_at_ms\n' +
        '香板,"a,b",,"他说""好""",0,1001,1001\n' +
        '=SUM(1),,医学,"第一行\n第二行\r\n第三行",1,1002,1002',
    );
  });

  it('filters by hot word and search text and sorts', () => {
    const terms = [
      term(1, '禅', { hotword_enabled: false, updated_at_ms: 50 }),
      term(2, '阿弥陀佛', { note: 'Amitabha' }),
      term(3, '般若', { updated_at_ms: 50 }),
    ];
    const ids = (o: Parameters<typeof filterAndSortGlossaryTerms>[1]) => filterAndSortGlossaryTerms(terms, o).map((t) => t.id);
    expect(ids({ hotwordFilter: 'all', search: '', sort: 'updated' })).toEqual([2, 1, 3]);
    expect(ids({ hotwordFilter: 'enabled', search: '', sort: 'pinyin-asc' })).toEqual([2, 3]);
    expect(ids({ hotwordFilter: 'all', search: ' amitABHA ', sort: 'pinyin-desc' })).toEqual([2]);
    expect(ids({ hotwordFilter: 'disabled', search: '', sort: 'pinyin-desc' })).toEqual([1]);
  });
});

describe('glossary messages', () => {
  it.each([
    [{ parsed: 3, added: 2, skippedDup: 1, skippedWrongForm: 0 }, '批量添加 2 条，1 条重复已跳过。'],
    [{ parsed: 3, added: 1, skippedDup: 1, skippedWrongForm: 1 }, '批量添加 1 条，1 条重复已跳过，1 条纠错错形已跳过（请用正形作主术语）。'],
    [{ parsed: 1, added: 0, skippedDup: 1, skippedWrongForm: 0 }, '所选术语均已存在（忽略大小写）。'],
    [{ parsed: 2, added: 0, skippedDup: 1, skippedWrongForm: 1 }, '未添加新术语：均为重复或纠错记忆中的错形（术语表请填正形）。'],
    [{ parsed: 1, added: 0, skippedDup: 0, skippedWrongForm: 1 }, '未添加：所列词条为纠错记忆中的错形，请使用正形作为主术语。'],
    [{ parsed: 0, added: 0, skippedDup: 0, skippedWrongForm: 0 }, '未添加任何术语。'],
  ])('bulk add %j', (r, text) => {
    expect(formatGlossaryBulkAddMessage(r)).toBe(text);
  });

  it('reports batch shortfalls', () => {
    expect(formatGlossaryBatchMessage('已删除', { requested: 3, affected: 3 })).toBe('已删除 3 条术语。');
    expect(formatGlossaryBatchMessage('已删除', { requested: 3, affected: 2 })).toBe('已删除 2/3 条（1 条未找到或已变更）。');
    expect(formatGlossaryHotwordBatchMessage(true, { requested: 2, affected: 2 })).toBe('已将 2 条术语纳入热词。');
    expect(formatGlossaryHotwordBatchMessage(false, { requested: 4, affected: 1 })).toBe('已将 1/4 条术语移出热词（3 条未找到或已变更）。');
  });

  it('summarises the hot words', () => {
    const p = parseGlossaryHotwordsPreview({
      enabled_entry_count: 1200,
      term_count: 3000,
      included_term_count: 2500,
      dropped_term_count: 500,
      submitted_char_count: 11990,
      max_chars: 0,
      truncated: true,
    });
    expect(formatGlossaryHotwordsTranscribeSummary(p)).toBe(
      '自动转录时将提交 2,500 个热词（1,200 条已纳入词条，约 11,990 字，上限 12,000 字）。 另有 500 个热词因超出上限未纳入；完成后转写提示条会说明。',
    );
    expect(formatGlossaryHotwordsPreflightLine(p)).toBe('将携带 2500 个热词（1200 条词条）；另有 500 个因超出上限未纳入。');
    expect(formatGlossaryHotwordsTranscribeSummary(parseGlossaryHotwordsPreview({ termCount: 0, enabledEntryCount: 0 }))).toBe(
      '当前无词条纳入热词；请在下方勾选「纳入下次转写（热词）」或新建词条。',
    );
    expect(formatGlossaryHotwordsTranscribeSummary(null)).toBe('当前无热词；自动转录不会携带术语表。');
    expect(formatGlossaryHotwordsPreflightLine(null)).toBeNull();
  });
});
