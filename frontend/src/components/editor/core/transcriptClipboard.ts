// Copy, cut and paste through the editor. Text coming in is encoded (line
// breaks become U+240A, so a paste never changes the line count); text going
// out is decoded. No range ever spans two segments.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { decodeDocLineToSegmentText, encodeSegmentTextForDocLine } from './segmentNewlineCodec';

export const transcriptClipboardFilters = [
  EditorView.clipboardInputFilter.of((text) => encodeSegmentTextForDocLine(text)),
  EditorView.clipboardOutputFilter.of((text) => decodeDocLineToSegmentText(text)),
];

export function transcriptSelectionIsSingleLine(view: EditorView): boolean {
  const main = view.state.selection.main;
  return view.state.doc.lineAt(main.from).number === view.state.doc.lineAt(main.to).number;
}

/** The selection on one line, or the caret's whole line; null across lines. */
export function resolveTranscriptClipboardRange(view: EditorView): { from: number; to: number } | null {
  if (!transcriptSelectionIsSingleLine(view)) return null;
  const main = view.state.selection.main;
  if (!main.empty) return { from: main.from, to: main.to };
  const line = view.state.doc.lineAt(main.head);
  return { from: line.from, to: line.to };
}

export function readTranscriptClipboardSelectionText(view: EditorView): string | null {
  const r = resolveTranscriptClipboardRange(view);
  return r ? decodeDocLineToSegmentText(view.state.sliceDoc(r.from, r.to)) : null;
}

function clipboard(): Clipboard | null {
  return typeof navigator !== 'undefined' && navigator.clipboard ? navigator.clipboard : null;
}

export async function copyTranscriptSelection(view: EditorView): Promise<boolean> {
  const text = readTranscriptClipboardSelectionText(view);
  const cb = clipboard();
  if (!text || !cb) return false;
  try {
    await cb.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export async function cutTranscriptSelection(view: EditorView): Promise<boolean> {
  const range = resolveTranscriptClipboardRange(view);
  if (!range) return false;
  if (!(await copyTranscriptSelection(view))) return false;
  view.dispatch({ changes: { from: range.from, to: range.to }, selection: { anchor: range.from }, userEvent: 'delete.cut' });
  return true;
}

export async function pasteTranscriptClipboard(view: EditorView): Promise<boolean> {
  const cb = clipboard();
  if (!cb) return false;
  let text: string;
  try {
    text = await cb.readText();
  } catch {
    return false;
  }
  if (!transcriptSelectionIsSingleLine(view)) return false;
  const main = view.state.selection.main;
  const insert = encodeSegmentTextForDocLine(text);
  view.dispatch({
    changes: { from: main.from, to: main.to, insert },
    selection: EditorSelection.cursor(main.from + insert.length),
    userEvent: 'input.paste',
  });
  return true;
}

export async function readClipboardHasText(): Promise<boolean> {
  const cb = clipboard();
  if (!cb) return false;
  try {
    return (await cb.readText()) !== '';
  } catch {
    return false;
  }
}
