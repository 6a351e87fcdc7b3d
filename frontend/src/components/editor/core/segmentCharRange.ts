// Character offsets into a decoded segment text mapped onto document
// positions of its line.
import type { EditorState, Text } from '@codemirror/state';
import { decodeDocLineToSegmentText, encodeSegmentTextForDocLine, TRANSCRIPT_NEWLINE_ESCAPE } from './segmentNewlineCodec';

export function segmentCharRangeToDocRange(state: EditorState, segmentIdx: number, charStart: number, charEnd: number): { from: number; to: number } | null {
  return segmentCharRangeInDoc(state.doc, segmentIdx, charStart, charEnd);
}

export function segmentCharRangeInDoc(doc: Text, segmentIdx: number, charStart: number, charEnd: number): { from: number; to: number } | null {
  if (!Number.isInteger(segmentIdx) || segmentIdx < 0 || segmentIdx >= doc.lines) return null;
  const line = doc.line(segmentIdx + 1);
  if (!line.text.includes(TRANSCRIPT_NEWLINE_ESCAPE)) {
    const a = Math.min(Math.max(0, charStart), line.length);
    const b = Math.min(Math.max(a, charEnd), line.length);
    return { from: line.from + a, to: line.from + b };
  }
  const decoded = decodeDocLineToSegmentText(line.text);
  const a = Math.min(Math.max(0, charStart), decoded.length);
  const b = Math.min(Math.max(a, charEnd), decoded.length);
  return {
    from: line.from + encodeSegmentTextForDocLine(decoded.slice(0, a)).length,
    to: line.from + encodeSegmentTextForDocLine(decoded.slice(0, b)).length,
  };
}
