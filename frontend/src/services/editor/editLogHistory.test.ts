import { describe, expect, it } from 'vitest';
import { canRestoreEditLogRow, formatHistorySubLines, parseEditLogDetail, summarizeHistoryHeadline } from './editLogHistory';

const change = (i: number) => ({ segment_idx: i, uid: `u${i}`, before: `旧${i}`, after: `新${i}` });

describe('history headlines', () => {
  it.each([
    ['summary wins', { summary: ' 导入转录稿前的语段（18） ', count: 18 }, '导入转录稿前的语段（18）'],
    ['one text change', { text_changes: [change(2)] }, '语段 3：「旧2」→「新2」'],
    ['several text changes', { text_changes: [change(0), change(1)] }, '修改 2 处语段正文'],
    ['a correction pair', { correction_pairs: [{ before: '的', after: '地' }] }, '纳入记忆：「的」→「地」'],
    ['a count', { count: 7 }, '保存语段（7）'],
    ['nothing usable', { summary: '  ' }, 'save_segments'],
  ])('%s', (_name, detail, headline) => {
    expect(summarizeHistoryHeadline({ kind: 'save_segments', detail: JSON.stringify(detail) })).toBe(headline);
  });

  it('names a bundle import and shows an older polish record of the whole text, its lines as line breaks', () => {
    const imported = { at_ms: 1, bundle_version: 2, file_count: 3, op: 'import_project_bundle', source_zip: '访谈.zip' };
    expect(summarizeHistoryHeadline({ kind: 'import_project_bundle', detail: JSON.stringify(imported) })).toBe('导入项目包「访谈.zip」（3 个文件）');
    const polish = { op: 'export_llm_polish', text_changes: [{ segment_idx: 0, uid: '', before: '第一句\u001e第二句', after: '第一句，第二句。' }] };
    const lines = formatHistorySubLines(parseEditLogDetail(JSON.stringify(polish)));
    expect(lines).toEqual(['全文：「第一句\n第二句」→「第一句，第二句。」']);
    expect(lines.join('')).not.toContain('\u001e');
    // Cut around the difference, the lines read as running text: nothing
    // between Chinese ones, one space between English ones.
    const excerpt = (before: string, after: string) =>
      formatHistorySubLines(parseEditLogDetail(JSON.stringify({ ...polish, text_changes: [{ segment_idx: 0, uid: '', before, after }] })), { excerpt: 60 });
    expect(excerpt('传讨文化\u001e这门课程', '传统文化这门课程。')).toEqual(['全文：「传讨文化这门课程」→「传统文化这门课程。」']);
    expect(excerpt('He left\u001eShe stayed', 'He left.\n\nShe stayed.')).toEqual(['全文：「He left She stayed」→「He left. She stayed.」']);
  });

  it('falls back to the kind for a detail that is not JSON', () => {
    expect(summarizeHistoryHeadline({ kind: 'export_llm_polish', detail: 'oops' })).toBe('export_llm_polish');
  });

  it('shows the restore target and at most four change lines, pairs first', () => {
    const parsed = parseEditLogDetail(
      JSON.stringify({
        op: 'restore_from_edit_log',
        source_summary: '保存语段（3）',
        correction_pairs: [{ before: 'a', after: 'b' }],
        text_changes: [change(0), change(1), change(2), change(3), change(4)],
      }),
    );
    expect(formatHistorySubLines(parsed)).toEqual([
      '目标版本：保存语段（3）',
      '记忆：「a」→「b」',
      '语段 1：「旧0」→「新0」',
      '语段 2：「旧1」→「新1」',
      '语段 3：「旧2」→「新2」',
      '还有 2 处未展开…',
    ]);
  });

  it('does not repeat under a headline the change it names', () => {
    const detail = {
      summary: '纠错记忆：「智控」→「制控」',
      correction_pairs: [{ before: '智控', after: '制控' }],
      text_changes: [{ segment_idx: 1, uid: 'u', before: '旧', after: '新' }, change(2)],
    };
    const row = { kind: 'save_segments', detail: JSON.stringify(detail) };
    const headline = summarizeHistoryHeadline(row);
    expect(formatHistorySubLines(parseEditLogDetail(row.detail), { headline })).toEqual(['语段 2：「旧」→「新」', '语段 3：「旧2」→「新2」']);
    const one = { text_changes: [{ segment_idx: 0, uid: 'u', before: `${'甲'.repeat(70)}乙`, after: `${'甲'.repeat(70)}丙` }] };
    const oneRow = { kind: 'save_segments', detail: JSON.stringify(one) };
    const cut = summarizeHistoryHeadline(oneRow, undefined, { excerpt: 60 });
    expect(cut).toBe(`语段 1：「…${'甲'.repeat(20)}乙」→「…${'甲'.repeat(20)}丙」`);
    expect(formatHistorySubLines(parseEditLogDetail(oneRow.detail), { excerpt: 60, headline: cut })).toEqual([]);
  });
});

describe('canRestoreEditLogRow', () => {
  const open = { busy: false, openFileId: 'f1' };
  const row = (kind: string, detail: object, has_snapshot = true) => ({ kind, detail: JSON.stringify(detail), has_snapshot });
  it.each([
    ['an import save of the open file', row('save_segments', { file_id: 'f1', summary: '导入转录稿前的语段（18）' }), open, true],
    ['a restore row', row('restore_from_edit_log', { file_id: 'f1' }), open, true],
    ['an export polish row', row('export_llm_polish', { file_id: 'f1' }), open, false],
    ['another file of the project', row('save_segments', { file_id: 'f2' }), open, false],
    ['a row without snapshot', row('save_segments', { file_id: 'f1' }, false), open, false],
    ['while busy', row('save_segments', { file_id: 'f1' }), { busy: true, openFileId: 'f1' }, false],
    ['without an open file', row('save_segments', { file_id: 'f1' }), { busy: false, openFileId: null }, false],
  ])('%s', (_name, r, ctx, expected) => {
    expect(canRestoreEditLogRow(r, ctx)).toBe(expected);
  });
});
