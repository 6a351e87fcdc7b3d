// Word paragraphs of a polished export: the model's semantic breaks kept when
// a paragraph has grown long enough, and forced where one would grow too long.
// A paragraph reads its lines as running text (one space between sentences
// of languages written with spaces, none in Chinese).
import { graphemeCount } from '../text/grapheme';
import { joinRunningText, runningTextSeparator } from '../text/runningText';

export const EXPORT_POLISH_PARAGRAPH_MAX_GRAPHEMES = 300;
export const EXPORT_POLISH_SEMANTIC_BREAK_MIN_GRAPHEMES = 40;

/** Line indices after which a paragraph ends. */
export function coalesceExportParagraphBreaks(lines: readonly string[], semanticBreaks: readonly number[]): number[] {
  const n = lines.length;
  if (n <= 1) return [];
  const semantic = new Set(semanticBreaks.filter((b) => Number.isInteger(b) && b >= 0 && b <= n - 2));
  const lens = lines.map(graphemeCount);
  const out: number[] = [];
  let len = 0;
  for (let i = 0; i <= n - 2; i += 1) {
    len += lens[i]!;
    const wouldExceed = len > 0 && len + lens[i + 1]! > EXPORT_POLISH_PARAGRAPH_MAX_GRAPHEMES;
    if (wouldExceed || (semantic.has(i) && len >= EXPORT_POLISH_SEMANTIC_BREAK_MIN_GRAPHEMES)) {
      out.push(i);
      len = 0;
    }
  }
  return out;
}

export interface ParagraphSpan {
  text: string;
  /** The index of the paragraph's first line. */
  firstLine: number;
}

/** Paragraphs with the line each one starts at; blank paragraphs are dropped. */
export function buildParagraphSpans(lines: readonly string[], breaks: readonly number[]): ParagraphSpan[] {
  if (lines.length === 0) return [];
  const after = new Set(breaks.filter((b) => Number.isInteger(b) && b >= 0 && b <= lines.length - 2));
  const spans: ParagraphSpan[] = [];
  let first = 0;
  let buf: string[] = [];
  lines.forEach((line, i) => {
    buf.push(line);
    if (after.has(i) || i === lines.length - 1) {
      const text = joinRunningText(buf);
      if (text.trim() !== '') spans.push({ text, firstLine: first });
      buf = [];
      first = i + 1;
    }
  });
  if (spans.length === 0) return [{ text: joinRunningText(lines), firstLine: 0 }];
  return spans;
}

export function buildParagraphsFromBreaks(lines: readonly string[], breaks: readonly number[]): string[] {
  return buildParagraphSpans(lines, breaks).map((p) => p.text);
}

const stripBreaks = (s: string) => s.replace(/[\r\n]/g, '');

/** Whether the paragraphs hold exactly the lines, read as running text (line breaks aside). */
export function paragraphsHoldLines(lines: readonly string[], paragraphs: readonly string[]): boolean {
  return stripBreaks(joinRunningText(lines)) === stripBreaks(joinRunningText(paragraphs));
}

export function paragraphsMismatchText(paragraphCount: number, lineCount: number): string {
  return `润色段落与语段行正文不一致（${paragraphCount} 段 / ${lineCount} 行），请重试导出。`;
}

/**
 * The index of each paragraph's first line, for paragraphs that hold the
 * lines in order (a paragraph dropped as blank leaves its lines to the next);
 * the last paragraph runs to the last line. Null when they do not hold them.
 */
export function paragraphFirstLines(lines: readonly string[], paragraphs: readonly string[]): number[] | null {
  const out: number[] = [];
  let k = 0;
  for (const p of paragraphs) {
    const target = stripBreaks(p);
    out.push(k);
    let text = '';
    while (stripBreaks(text) !== target && k < lines.length) {
      text += runningTextSeparator(text, lines[k]!) + lines[k]!;
      k += 1;
    }
    if (stripBreaks(text) !== target) return null;
  }
  return out;
}
