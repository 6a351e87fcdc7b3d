// Plain text and SubRip subtitles of the delivered segments, formatted in the
// page and written by the back end's save dialog.

export interface ExportSegment {
  idx: number;
  start_sec: number;
  end_sec: number;
  text: string;
  /** The segment's note; appended to its line when not blank. */
  annotation?: string | null;
}

/** A segment's line: its text, and its note in full-width parentheses. */
export function formatTxtLine(seg: Pick<ExportSegment, 'text' | 'annotation'>): string {
  const text = seg.text ?? '';
  const note = (seg.annotation ?? '').trim();
  return note === '' ? text : `${text}（${note}）`;
}

/** One line per segment, LF between lines, no trailing line feed. */
export function formatTxt(segments: readonly ExportSegment[]): string {
  return segments.map(formatTxtLine).join('\n');
}

/** "HH:MM:SS,mmm"; hours may grow wider; a negative or non-finite time is 0. */
export function formatSrtTime(seconds: number): string {
  const sec = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
  const totalMs = Math.round(sec * 1000);
  const ms = totalMs % 1000;
  const totalSec = (totalMs - ms) / 1000;
  const s = totalSec % 60;
  const m = Math.floor(totalSec / 60) % 60;
  const h = Math.floor(totalSec / 3600);
  const p2 = (n: number) => String(n).padStart(2, '0');
  return `${p2(h)}:${p2(m)}:${p2(s)},${String(ms).padStart(3, '0')}`;
}

/**
 * The cue text of a segment. A blank line ends a cue in SubRip, so runs of
 * line breaks inside a segment collapse to one: otherwise the rest of the
 * segment would be read as garbage after the cue.
 */
export function srtCueText(seg: Pick<ExportSegment, 'text' | 'annotation'>): string {
  return formatTxtLine(seg)
    .replace(/\r\n/g, '\n')
    .replace(/\n[^\S\n]*(?=\n)/g, '')
    .replace(/^[^\S\n]*\n/u, '')
    .replace(/\s+$/u, '');
}

/** Numbered cues separated by one blank line; the file ends with one line feed. */
export function formatSrt(segments: readonly ExportSegment[]): string {
  const cues: string[] = new Array(segments.length);
  for (let i = 0; i < segments.length; i += 1) {
    const seg = segments[i]!;
    cues[i] = `${i + 1}\n${formatSrtTime(seg.start_sec)} --> ${formatSrtTime(seg.end_sec)}\n${srtCueText(seg)}\n`;
  }
  return cues.join('\n');
}
