// Plain text changes of segment lines. They are ordinary document changes,
// so the guards apply: a frozen line is left alone, a changed line becomes
// manual_transcribe.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { decodeDocLineToSegmentText, encodeSegmentTextForDocLine } from './segmentNewlineCodec';
import { segmentCharRangeToDocRange } from './segmentCharRange';
import { revealSegmentInScrollDOM } from './revealSegment';
import { selectSegmentCommand } from './selectionCommands';

export function replaceSegmentLineTextCommand(view: EditorView, idx: number, text: string): boolean {
  if (!Number.isInteger(idx) || idx < 0 || idx >= view.state.doc.lines) return false;
  const line = view.state.doc.line(idx + 1);
  const encoded = encodeSegmentTextForDocLine(text);
  if (encoded === line.text) return false;
  const before = view.state.doc;
  view.dispatch({ changes: { from: line.from, to: line.to, insert: encoded } });
  return view.state.doc !== before;
}

export function replaceSegmentCharRangeCommand(view: EditorView, idx: number, charStart: number, findLen: number, replaceText: string): boolean {
  const range = segmentCharRangeToDocRange(view.state, idx, charStart, charStart + findLen);
  if (!range) return false;
  const before = view.state.doc;
  view.dispatch({ changes: { from: range.from, to: range.to, insert: encodeSegmentTextForDocLine(replaceText) } });
  return view.state.doc !== before;
}

export function applySegmentTextsBulkCommand(view: EditorView, updates: readonly { segmentIdx: number; text: string }[]): boolean {
  const doc = view.state.doc;
  const changes = updates
    .filter((u) => Number.isInteger(u.segmentIdx) && u.segmentIdx >= 0 && u.segmentIdx < doc.lines)
    .map((u) => ({ line: doc.line(u.segmentIdx + 1), insert: encodeSegmentTextForDocLine(u.text) }))
    .filter((c) => c.insert !== c.line.text)
    .sort((a, b) => b.line.from - a.line.from)
    .map((c) => ({ from: c.line.from, to: c.line.to, insert: c.insert }));
  if (changes.length === 0) return false;
  // One transaction: positions refer to the start document, so the order does not shift them.
  view.dispatch({ changes });
  return view.state.doc !== doc;
}

export function focusFindMatchCommand(view: EditorView, idx: number, charStart?: number, charEnd?: number): boolean {
  if (!selectSegmentCommand(view, idx, { scrollIntoView: true })) return false;
  revealSegmentInScrollDOM(view, idx, { y: 'nearest' });
  if (typeof charStart === 'number' && typeof charEnd === 'number' && charEnd > charStart) {
    const range = segmentCharRangeToDocRange(view.state, idx, charStart, charEnd);
    if (range) view.dispatch({ selection: EditorSelection.single(range.from, range.to), scrollIntoView: true });
  }
  return true;
}

/** The main selection decoded and trimmed; "" when empty. */
export function readTranscriptEditorSelectionText(view: EditorView): string {
  const main = view.state.selection.main;
  if (main.empty) return '';
  return decodeDocLineToSegmentText(view.state.sliceDoc(main.from, main.to)).trim();
}
