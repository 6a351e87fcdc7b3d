// What a polished export leaves behind: the fingerprint that ties a polish
// result to the segments it was made from, the revision lines of the
// document's appendix and the edit-log record.
import { joinRunningText } from '../text/runningText';
import { excerptPairAroundDifference, extractSingleTextDiffParts, flattenForExcerpt } from '../text/textDiff';

export const EXPORT_POLISH_LINE_SEPARATOR = '\u001e';
const FINGERPRINT_REVISION = 'p2';
const REVISION_EXCERPT = 120;
const REVISION_PARAGRAPH_EXCERPT = 60;
const REVISION_MAX_LINES = 48;
const REVISION_MAX_PARAGRAPHS = 12;
const EDIT_LOG_TEXT_MAX = 4_000;

/** The lines of a polish request: trimmed non-empty texts of the included segments. */
export function exportPolishSegmentLines(segments: readonly { text: string; frozen?: boolean | undefined }[]): string[] {
  const out: string[] = [];
  for (const s of segments) {
    if (s.frozen) continue;
    const t = (s.text ?? '').trim();
    if (t !== '') out.push(t);
  }
  return out;
}

export function countUnicodeScalars(text: string): number {
  let n = 0;
  for (const _ of text) n += 1;
  return n;
}

/** "p2:{lines}:{length}:{hash}" of the lines joined by line feeds (djb2 with XOR, 32-bit). */
export function fingerprintExportPolishSegments(lines: readonly string[]): string {
  const body = lines.join('\n');
  let h = 5381;
  for (let i = 0; i < body.length; i += 1) h = Math.imul(h, 33) ^ body.charCodeAt(i);
  return `${FINGERPRINT_REVISION}:${lines.length}:${body.length}:${(h >>> 0).toString(16)}`;
}

function excerpt(text: string, max: number): string {
  const t = Array.from(flattenForExcerpt(text));
  return t.length > max ? `${t.slice(0, max).join('')}…` : t.join('');
}

function cut(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

function beforeAfter(segmentTexts: readonly string[], paragraphs: readonly string[]): { segs: string[]; before: string; after: string } {
  const segs = segmentTexts.map((t) => t.trim()).filter((t) => t !== '');
  return { segs, before: segs.join(EXPORT_POLISH_LINE_SEPARATOR), after: paragraphs.join('\n\n') };
}

/**
 * The appendix lines of a polish. With the first line of each paragraph
 * (`paragraphFirstLines`), each paragraph is set against the segment lines it
 * holds; without, the i-th segment against the i-th paragraph.
 */
export function buildExportPolishRevisionLines(
  segmentTexts: readonly string[],
  paragraphs: readonly string[],
  firstLines: readonly number[] | null = null,
): string[] {
  const { segs, before, after } = beforeAfter(segmentTexts, paragraphs);
  if (before === after) return ['润色后与导出前正文一致（无可见改动）。'];
  const lines = [`语段 ${segs.length} 条 → 润色后 ${paragraphs.length} 个自然段。`];
  // The whole text as the document reads it: segments and paragraphs as running text.
  const diff = extractSingleTextDiffParts(joinRunningText(segs), joinRunningText(paragraphs));
  if (diff) lines.push(`全文差异：删「${excerpt(diff.removed, REVISION_EXCERPT)}」/ 增「${excerpt(diff.inserted, REVISION_EXCERPT)}」`);
  const limit = Math.min(firstLines ? paragraphs.length : Math.max(segs.length, paragraphs.length), REVISION_MAX_PARAGRAPHS);
  const source = (i: number) => (firstLines ? joinRunningText(segs.slice(firstLines[i], firstLines[i + 1] ?? segs.length)) : (segs[i] ?? ''));
  for (let i = 0; i < limit; i += 1) {
    if (lines.length >= REVISION_MAX_LINES) {
      lines.push('…（更多修订行已省略）');
      break;
    }
    const [s, p] = excerptPairAroundDifference(flattenForExcerpt(source(i)), flattenForExcerpt(paragraphs[i] ?? ''), REVISION_PARAGRAPH_EXCERPT);
    // Texts that differ in white space only show no change.
    if (s === p) continue;
    lines.push(`第 ${i + 1} 段：「${s}」→「${p}」`);
  }
  return lines.slice(0, REVISION_MAX_LINES);
}

export interface ExportPolishEditLogDetail {
  op: 'export_llm_polish';
  file_id: string;
  summary: string;
  paragraph_count_before: number;
  paragraph_count_after: number;
  text_changes: Array<{ segment_idx: number; uid: string; before: string; after: string }>;
}

export function buildExportPolishEditLogDetail(
  fileId: string,
  segmentTexts: readonly string[],
  paragraphs: readonly string[],
): ExportPolishEditLogDetail {
  const { segs, before, after } = beforeAfter(segmentTexts, paragraphs);
  return {
    op: 'export_llm_polish',
    file_id: fileId,
    summary: `导出大模型润色：${segs.length} 条语段 → ${paragraphs.length} 个自然段`,
    paragraph_count_before: segs.length,
    paragraph_count_after: paragraphs.length,
    text_changes: [{ segment_idx: 0, uid: '', before: cut(before, EDIT_LOG_TEXT_MAX), after: cut(after, EDIT_LOG_TEXT_MAX) }],
  };
}
