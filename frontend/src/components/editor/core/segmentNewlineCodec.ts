// A segment's line breaks travel inside its one editor line as the visible
// symbol U+240A, so a document line is always exactly one segment.

export const TRANSCRIPT_NEWLINE_ESCAPE = '\u240A';

export function encodeSegmentTextForDocLine(text: string): string {
  if (!text.includes('\n') && !text.includes('\r')) return text;
  return text.replace(/\r\n|\n|\r/g, TRANSCRIPT_NEWLINE_ESCAPE);
}

export function decodeDocLineToSegmentText(line: string): string {
  return line.split(TRANSCRIPT_NEWLINE_ESCAPE).join('\n');
}
