// Reading the project's edit-log rows for people: a lenient parse of each
// row's detail, its headline and its change lines.

import type { EditLogEntryDto } from '../../ipc/types/editLog';
import { EXPORT_POLISH_LINE_SEPARATOR } from '../postprocess/exportPolishRevision';
import { excerptPairAroundDifference, flattenForExcerpt } from '../text/textDiff';
import { formatLocalDateTime } from '../../utils/localDate';

export type { EditLogEntryDto };

export interface EditLogTextChange {
  segment_idx: number;
  uid: string;
  before: string;
  after: string;
}

export interface EditLogParsedDetail {
  op?: string;
  /** A bundle import: its file count and the ZIP's name. */
  file_count?: number;
  source_zip?: string;
  file_id?: string;
  source_edit_log_id?: number;
  source_summary?: string;
  count?: number;
  summary?: string;
  text_changes: EditLogTextChange[];
  correction_pairs: Array<{ before: string; after: string }>;
}

const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** The detail's fields, or null when it is not a JSON object. */
export function parseEditLogDetail(detail: string): EditLogParsedDetail | null {
  let raw: unknown;
  try {
    raw = JSON.parse(detail);
  } catch {
    return null;
  }
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const out: EditLogParsedDetail = { text_changes: [], correction_pairs: [] };
  const set = <K extends keyof EditLogParsedDetail>(k: K, v: EditLogParsedDetail[K] | undefined) => {
    if (v !== undefined) out[k] = v;
  };
  set('op', str(r.op));
  set('file_id', str(r.file_id));
  set('source_edit_log_id', num(r.source_edit_log_id));
  set('source_summary', str(r.source_summary));
  set('count', num(r.count));
  set('summary', str(r.summary));
  set('file_count', num(r.file_count));
  set('source_zip', str(r.source_zip));
  if (Array.isArray(r.text_changes)) {
    for (const c of r.text_changes) {
      if (typeof c !== 'object' || c === null) continue;
      const t = c as Record<string, unknown>;
      out.text_changes.push({ segment_idx: num(t.segment_idx) ?? 0, uid: str(t.uid) ?? '', before: str(t.before) ?? '', after: str(t.after) ?? '' });
    }
  }
  if (Array.isArray(r.correction_pairs)) {
    for (const c of r.correction_pairs) {
      if (typeof c !== 'object' || c === null) continue;
      const t = c as Record<string, unknown>;
      out.correction_pairs.push({ before: str(t.before) ?? '', after: str(t.after) ?? '' });
    }
  }
  return out;
}

/** How change lines are written: whole, as the history list shows them, or cut around their difference. */
export interface HistoryLineOptions {
  /** Cut both sides of a change to this many characters around their first difference. */
  excerpt?: number;
}

interface HistoryChange {
  label: string;
  before: string;
  after: string;
}

// The export polish joins the segments' lines with its separator: they read as line breaks.
const readable = (text: string) => text.split(EXPORT_POLISH_LINE_SEPARATOR).join('\n');

const sides = (c: HistoryChange, o: HistoryLineOptions): [string, string] =>
  o.excerpt === undefined
    ? [readable(c.before), readable(c.after)]
    : excerptPairAroundDifference(flattenForExcerpt(readable(c.before)), flattenForExcerpt(readable(c.after)), o.excerpt);

const arrow = (before: string, after: string) => `「${before}」→「${after}」`;
const changeLine = (c: HistoryChange, o: HistoryLineOptions) => `${c.label}：${arrow(...sides(c, o))}`;
// Older polished exports recorded the whole text as one change: it names no one segment.
const isWholeText = (c: EditLogTextChange) => c.uid === '' && c.before.includes(EXPORT_POLISH_LINE_SEPARATOR);
const textChange = (c: EditLogTextChange): HistoryChange => ({
  label: isWholeText(c) ? '全文' : `语段 ${c.segment_idx + 1}`,
  before: c.before,
  after: c.after,
});

/** The two sides read the same (as running text, white space aside): the change shows nothing. */
export function editLogChangeReadsSame(before: string, after: string): boolean {
  return flattenForExcerpt(readable(before)) === flattenForExcerpt(readable(after));
}

/** Rows that carry no summary of their own, by kind. */
function kindHeadline(kind: string, parsed: EditLogParsedDetail | null): string | null {
  if (kind === 'import_project_bundle') {
    const zip = parsed?.source_zip?.trim();
    const files = parsed?.file_count;
    return `导入项目包${zip ? `「${zip}」` : ''}${files !== undefined ? `（${files} 个文件）` : ''}`;
  }
  if (kind === 'migration_dedupe_file_name') return '重名文件已自动改名';
  return null;
}

export function summarizeHistoryHeadline(
  row: Pick<EditLogEntryDto, 'kind' | 'detail'>,
  parsed = parseEditLogDetail(row.detail),
  options: HistoryLineOptions = {},
): string {
  const byKind = kindHeadline(row.kind, parsed);
  if (!parsed) return byKind ?? row.kind;
  const summary = (parsed.summary ?? '').trim();
  if (summary !== '') return readable(summary);
  if (byKind) return byKind;
  if (parsed.text_changes.length === 1) return changeLine(textChange(parsed.text_changes[0]!), options);
  if (parsed.text_changes.length > 1) return `修改 ${parsed.text_changes.length} 处语段正文`;
  const pair = parsed.correction_pairs[0];
  if (pair) return `纳入记忆：${arrow(...sides({ label: '', ...pair }, options))}`;
  if (parsed.count !== undefined) return `保存语段（${parsed.count}）`;
  return row.kind;
}

const MAX_CHANGE_LINES = 4;

/**
 * The change lines under a row's headline. Given the headline, a change it
 * already shows (its summary names the first change) is not repeated.
 */
export function formatHistorySubLines(parsed: EditLogParsedDetail | null, options: HistoryLineOptions & { headline?: string } = {}): string[] {
  if (!parsed) return [];
  const out: string[] = [];
  if (parsed.op === 'restore_from_edit_log' && (parsed.source_summary ?? '').trim() !== '') out.push(`目标版本：${parsed.source_summary}`);
  const shown = (c: HistoryChange) => {
    const h = options.headline;
    return h !== undefined && (h.includes(arrow(c.before, c.after)) || h.includes(arrow(...sides(c, options))));
  };
  const all = [...parsed.correction_pairs.map((p) => ({ label: '记忆', ...p })), ...parsed.text_changes.map(textChange)]
    .filter((c) => !shown(c))
    .map((c) => changeLine(c, options));
  out.push(...all.slice(0, MAX_CHANGE_LINES));
  if (all.length > MAX_CHANGE_LINES) out.push(`还有 ${all.length - MAX_CHANGE_LINES} 处未展开…`);
  return out;
}

const RESTORABLE_KINDS = new Set(['save_segments', 'restore_from_edit_log']);

/** A row can be restored into the open file when it holds a snapshot of that very file. */
export function canRestoreEditLogRow(
  row: Pick<EditLogEntryDto, 'kind' | 'detail' | 'has_snapshot'>,
  ctx: { busy: boolean; openFileId: string | null },
  parsed = parseEditLogDetail(row.detail),
): boolean {
  if (ctx.busy || !ctx.openFileId || !row.has_snapshot || !RESTORABLE_KINDS.has(row.kind)) return false;
  return parsed?.file_id === ctx.openFileId;
}

/** The row's time as the history list shows it (local date and time). */
export function formatEditLogTime(atMs: number): string {
  return formatLocalDateTime(atMs);
}
