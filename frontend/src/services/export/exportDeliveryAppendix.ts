// The revision appendix of a delivery document: the open file's recent
// edit-log rows as short lines, each change once, both sides cut around
// their difference.
import { formatHistorySubLines, parseEditLogDetail, summarizeHistoryHeadline, type EditLogEntryDto } from '../editor/editLogHistory';
import { formatZhDateTime } from '../../utils/localDate';

const APPENDIX_STOP_AT = 90;
const APPENDIX_MAX_LINES = 120;
const APPENDIX_EXCERPT = 60;

export function formatAppendixTime(atMs: number): string {
  return formatZhDateTime(atMs);
}

export function buildDeliveryExportAppendixLines(rows: readonly EditLogEntryDto[], fileId: string | null): string[] {
  if (!fileId) return [];
  const out: string[] = [];
  for (const row of rows) {
    if (out.length >= APPENDIX_STOP_AT) break;
    if (row.kind === 'project_import') continue;
    const parsed = parseEditLogDetail(row.detail);
    if (parsed?.file_id !== fileId) continue;
    const headline = summarizeHistoryHeadline(row, parsed, { excerpt: APPENDIX_EXCERPT });
    out.push(`${formatAppendixTime(row.at_ms)} · ${headline}`);
    for (const sub of formatHistorySubLines(parsed, { excerpt: APPENDIX_EXCERPT, headline })) out.push(`  ${sub}`);
  }
  return out.slice(0, APPENDIX_MAX_LINES);
}
