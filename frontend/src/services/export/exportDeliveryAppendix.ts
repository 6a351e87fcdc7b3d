// The revision appendix of a delivery document: the open file's recent
// edit-log rows as short lines, each change once, both sides cut around
// their difference, and no change whose two sides read the same.
import {
  editLogChangeReadsSame,
  formatHistorySubLines,
  parseEditLogDetail,
  summarizeHistoryHeadline,
  type EditLogEntryDto,
  type EditLogParsedDetail,
} from '../editor/editLogHistory';
import { formatZhDateTime } from '../../utils/localDate';

const APPENDIX_STOP_AT = 90;
const APPENDIX_MAX_LINES = 120;
const APPENDIX_EXCERPT = 60;

export function formatAppendixTime(atMs: number): string {
  return formatZhDateTime(atMs);
}

const shows = (c: { before: string; after: string }) => !editLogChangeReadsSame(c.before, c.after);

/**
 * The row as the appendix lists it: without the changes whose two sides read
 * the same; null when the row recorded changes (a polished export always
 * does) and none is left.
 */
function withRealChanges(kind: string, parsed: EditLogParsedDetail): EditLogParsedDetail | null {
  const text = parsed.text_changes.filter(shows);
  const pairs = parsed.correction_pairs.filter(shows);
  const recorded = parsed.text_changes.length + parsed.correction_pairs.length;
  const polish = kind === 'export_llm_polish' || parsed.op === 'export_llm_polish';
  if (text.length + pairs.length === 0 && (recorded > 0 || polish)) return null;
  if (text.length + pairs.length === recorded) return parsed;
  const out: EditLogParsedDetail = { ...parsed, text_changes: text, correction_pairs: pairs };
  // A summary that names a dropped change would still show it.
  const dropped = [...parsed.text_changes, ...parsed.correction_pairs].filter((c) => !shows(c));
  if (dropped.some((c) => (parsed.summary ?? '').includes(`「${c.before}」→「${c.after}」`))) delete out.summary;
  return out;
}

export function buildDeliveryExportAppendixLines(rows: readonly EditLogEntryDto[], fileId: string | null): string[] {
  if (!fileId) return [];
  const out: string[] = [];
  for (const row of rows) {
    if (out.length >= APPENDIX_STOP_AT) break;
    if (row.kind === 'project_import') continue;
    const stored = parseEditLogDetail(row.detail);
    if (stored?.file_id !== fileId) continue;
    const parsed = withRealChanges(row.kind, stored);
    if (!parsed) continue;
    const headline = summarizeHistoryHeadline(row, parsed, { excerpt: APPENDIX_EXCERPT });
    out.push(`${formatAppendixTime(row.at_ms)} · ${headline}`);
    for (const sub of formatHistorySubLines(parsed, { excerpt: APPENDIX_EXCERPT, headline })) out.push(`  ${sub}`);
  }
  return out.slice(0, APPENDIX_MAX_LINES);
}
