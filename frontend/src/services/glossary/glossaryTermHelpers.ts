// Glossary terms as the page holds them: the client-side filter and sort,
// the CSV export and the result messages of bulk actions. The terms and the
// results with their readers live in ipc/glossaryRecords.
import { pinyinCompare } from '../text/collation';
import type { GlossaryBatchResult, GlossaryImportResult, GlossaryTermDto } from '../../ipc/glossaryRecords';

export type GlossaryHotwordFilter = 'all' | 'enabled' | 'disabled';
export type GlossaryListSortMode = 'updated' | 'pinyin-asc' | 'pinyin-desc';

export const GLOSSARY_LIST_DISPLAY_CAP = 200;
export const GLOSSARY_ALIASES_DISPLAY_MAX = 64;

function matchesSearch(t: GlossaryTermDto, q: string): boolean {
  return [t.term, t.aliases, t.domain, t.note].join('\n').toLowerCase().includes(q);
}

/** The hot-word filter, the search text, then the sort. */
export function filterAndSortGlossaryTerms(
  terms: readonly GlossaryTermDto[],
  opts: { hotwordFilter: GlossaryHotwordFilter; search: string; sort: GlossaryListSortMode },
): GlossaryTermDto[] {
  const q = opts.search.trim().toLowerCase();
  const rows = terms.filter((t) => {
    if (opts.hotwordFilter === 'enabled' && !t.hotword_enabled) return false;
    if (opts.hotwordFilter === 'disabled' && t.hotword_enabled) return false;
    return q === '' || matchesSearch(t, q);
  });
  const time = (t: GlossaryTermDto) => t.updated_at_ms || t.created_at_ms;
  if (opts.sort === 'updated') return rows.sort((a, b) => time(b) - time(a) || a.id - b.id);
  const dir = opts.sort === 'pinyin-asc' ? 1 : -1;
  return rows.sort((a, b) => dir * pinyinCompare(a.term, b.term) || a.id - b.id);
}

export function cutAliasesForRow(aliases: string): string {
  const chars = Array.from(aliases);
  return chars.length > GLOSSARY_ALIASES_DISPLAY_MAX ? `${chars.slice(0, GLOSSARY_ALIASES_DISPLAY_MAX).join('')}…` : aliases;
}

/** A CSV field as written: quoted when it holds a quote, a comma, CR or LF; inner quotes doubled. */
export function csvEscapeField(value: string): string {
  return /[",\r\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

export const GLOSSARY_CSV_HEADER = 'term,aliases,domain,note,hotword_enabled,created_at_ms,updated_at_ms';

/**
 * The glossary as CSV: the header and one line per term, LF between lines,
 * no trailing line feed, no byte-order mark. Texts are written as they are,
 * so that the table import reads back exactly what was exported.
 */
export function buildGlossaryCsvExport(terms: readonly GlossaryTermDto[]): string {
  const lines = [GLOSSARY_CSV_HEADER];
  for (const t of terms) {
    lines.push(
      [
        csvEscapeField(t.term),
        csvEscapeField(t.aliases),
        csvEscapeField(t.domain),
        csvEscapeField(t.note),
        t.hotword_enabled ? '1' : '0',
        String(t.created_at_ms),
        String(t.updated_at_ms || t.created_at_ms),
      ].join(','),
    );
  }
  return lines.join('\n');
}

export const GLOSSARY_CSV_DEFAULT_NAME = 'glossary-export.csv';

/** "已删除 3 条术语。", or with a shortfall "已删除 2/3 条（1 条未找到或已变更）。" */
export function formatGlossaryBatchMessage(action: string, r: GlossaryBatchResult): string {
  if (r.affected >= r.requested) return `${action} ${r.requested} 条术语。`;
  return `${action} ${r.affected}/${r.requested} 条（${r.requested - r.affected} 条未找到或已变更）。`;
}

export function formatGlossaryHotwordBatchMessage(enabled: boolean, r: GlossaryBatchResult): string {
  const verb = enabled ? '纳入热词' : '移出热词';
  if (r.affected >= r.requested) return `已将 ${r.requested} 条术语${verb}。`;
  return `已将 ${r.affected}/${r.requested} 条术语${verb}（${r.requested - r.affected} 条未找到或已变更）。`;
}

/** "，1 条重复已跳过，2 条纠错错形已跳过（…）", or empty. */
export function formatGlossarySkipSuffix(r: Pick<GlossaryImportResult, 'skippedDup' | 'skippedWrongForm'>): string {
  const parts: string[] = [];
  if (r.skippedDup > 0) parts.push(`${r.skippedDup} 条重复已跳过`);
  if (r.skippedWrongForm > 0) parts.push(`${r.skippedWrongForm} 条纠错错形已跳过（请用正形作主术语）`);
  return parts.length > 0 ? `，${parts.join('，')}` : '';
}

export function formatGlossaryBulkAddMessage(r: GlossaryImportResult): string {
  if (r.added > 0) return `批量添加 ${r.added} 条${formatGlossarySkipSuffix(r)}。`;
  if (r.skippedDup > 0 && r.skippedWrongForm > 0) return '未添加新术语：均为重复或纠错记忆中的错形（术语表请填正形）。';
  if (r.skippedDup > 0) return '所选术语均已存在（忽略大小写）。';
  if (r.skippedWrongForm > 0) return '未添加：所列词条为纠错记忆中的错形，请使用正形作为主术语。';
  return '未添加任何术语。';
}

export function formatGlossaryTableImportMessage(r: GlossaryImportResult): string {
  return `已从表格导入 ${r.added} 条（识别 ${r.parsed} 行${formatGlossarySkipSuffix(r)}；含 hotword_enabled 列时按列导入）。`;
}
