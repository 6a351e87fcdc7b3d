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

// Characters a Word body cannot hold (the control characters but tab, line
// feed, carriage return and U+0085, and U+FFFE, U+FFFF), as the back end
// drops them. U+001E is one of them, so a line never holds the separator.
const WORD_INVALID = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u0084\u0086-\u009f\ufffe\uffff]/gu;

/** A segment's text as a line of the polish: without those characters, trimmed. */
export function exportPolishLineText(text: string | null | undefined): string {
  return (text ?? '').replace(WORD_INVALID, '').trim();
}

type LineSource = { text: string; frozen?: boolean | undefined; idx?: number; uid?: string | undefined };

/** Where a line of the polish comes from: the segment's place in the file (`idx`) and its uid. */
export interface ExportPolishLineSegment {
  idx: number;
  uid: string;
}

/** The lines of a polish request (the included segments' line texts, empty ones left out), each with its segment. */
export function exportPolishSegmentSources(segments: readonly LineSource[]): { lines: string[]; segments: ExportPolishLineSegment[] } {
  const lines: string[] = [];
  const from: ExportPolishLineSegment[] = [];
  segments.forEach((s, i) => {
    if (s.frozen) return;
    const t = exportPolishLineText(s.text);
    if (t === '') return;
    lines.push(t);
    from.push({ idx: s.idx ?? i, uid: s.uid ?? '' });
  });
  return { lines, segments: from };
}

/** The lines of a polish request. */
export function exportPolishSegmentLines(segments: readonly LineSource[]): string[] {
  return exportPolishSegmentSources(segments).lines;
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

/** At most this many changed lines are kept, as a save's record keeps. */
const EDIT_LOG_MAX_CHANGES = 24;

/**
 * The record of a polished export: one text change per line the polish
 * changed, named by its segment's place in the file, the transcript's line
 * before and the corrected line after.
 */
export function buildExportPolishEditLogDetail(
  fileId: string,
  segmentLines: readonly string[],
  lineSegments: readonly ExportPolishLineSegment[],
  correctedLines: readonly string[],
  paragraphs: readonly string[],
): ExportPolishEditLogDetail {
  const segs = segmentLines.map((t) => t.trim()).filter((t) => t !== '');
  const changes: ExportPolishEditLogDetail['text_changes'] = [];
  for (let i = 0; i < segmentLines.length && changes.length < EDIT_LOG_MAX_CHANGES; i += 1) {
    const before = segmentLines[i]!;
    const after = correctedLines[i] ?? before;
    const from = lineSegments[i];
    if (after === before || !from) continue;
    changes.push({ segment_idx: from.idx, uid: from.uid, before: cut(before, EDIT_LOG_TEXT_MAX), after: cut(after, EDIT_LOG_TEXT_MAX) });
  }
  return {
    op: 'export_llm_polish',
    file_id: fileId,
    summary: `导出大模型润色：${segs.length} 条语段 → ${paragraphs.length} 个自然段`,
    paragraph_count_before: segs.length,
    paragraph_count_after: paragraphs.length,
    text_changes: changes,
  };
}
