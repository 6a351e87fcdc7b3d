// The editor's own keys (Enter swallowed, ↑/↓ move the primary over visible
// rows, the command table's undo and redo) and the guards that keep one
// line per segment while typing and keep the browser's own undo out.
import { EditorState, Prec } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { transcriptKeymapBindings, type EditorCommandArgs, type EditorCommandId } from '../../../services/shortcuts/editorCommands';
import { detectShortcutPlatform } from '../../../services/shortcuts/editorShortcutMatch';
import { beginSelectionProfile } from '../../../services/selection/selectionLatencyProfile';
import { revealSegmentInScrollDOM } from './revealSegment';
import { decodeDocLineToSegmentText, encodeSegmentTextForDocLine } from './segmentNewlineCodec';
import { isStructureTransaction } from './segmentMetaField';
import { movePrimarySegmentCommand } from './selectionCommands';

/** Drops any unannotated document change that alters the line count. */
export const transcriptLineCountGuard = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || isStructureTransaction(tr)) return tr;
  return tr.startState.doc.lines === tr.newDoc.lines ? tr : [];
});

export type OnPrimaryMoved = (idx: number, opts: { shiftKey: boolean }) => void;

export function runTranscriptArrowMove(view: EditorView, delta: -1 | 1, opts: { shiftKey: boolean; onPrimaryMoved?: OnPrimaryMoved }): boolean {
  const profile = beginSelectionProfile(`listKeyboard ${delta > 0 ? 'down' : 'up'}`);
  const t0 = performance.now();
  const target = movePrimarySegmentCommand(view, delta, { shiftKey: opts.shiftKey, scrollIntoView: false });
  if (target === null) return false;
  opts.onPrimaryMoved?.(target, { shiftKey: opts.shiftKey });
  revealSegmentInScrollDOM(view, target, { y: 'nearest' });
  profile.span('flushSelectedIdx', performance.now() - t0);
  // The new row chrome is painted with the next frame.
  if (typeof requestAnimationFrame === 'function') {
    requestAnimationFrame(() => {
      profile.span('listChrome', performance.now() - t0);
      profile.finish('list');
    });
  }
  return true;
}

/**
 * The browser's undo of a contenteditable knows nothing of segments: it
 * would take back typing in another row, or none of a deleted row. Its
 * input events (the Edit menu, a gesture) are refused; the keys run the
 * workspace's undo instead.
 */
export const transcriptNativeHistoryGuard = EditorView.domEventHandlers({
  beforeinput(event) {
    if (event.inputType !== 'historyUndo' && event.inputType !== 'historyRedo') return false;
    event.preventDefault();
    return true;
  },
});

/**
 * An edit across a line boundary (Backspace at a line start, Delete at a
 * line end, typing or deleting over a selection of two rows) is refused
 * before the browser makes it: the line-count guard would drop it anyway,
 * and the browser's own merge of two lines writes inline styles into the
 * text, which the page's style policy refuses.
 */
export function crossesLineBoundary(state: EditorState, inputType: string): boolean {
  const doc = state.doc;
  const backward = inputType.startsWith('delete') && inputType.endsWith('Backward');
  const forward = inputType.startsWith('delete') && inputType.endsWith('Forward');
  for (const r of state.selection.ranges) {
    if (!r.empty) {
      if (doc.lineAt(r.from).number !== doc.lineAt(r.to).number) return true;
      continue;
    }
    const line = doc.lineAt(r.head);
    if (backward && r.head === line.from && line.number > 1) return true;
    if (forward && r.head === line.to && line.number < doc.lines) return true;
  }
  return false;
}

export const transcriptLineBoundaryInputGuard = EditorView.domEventHandlers({
  beforeinput(event, view) {
    const type = event.inputType;
    if (!type.startsWith('delete') && !type.startsWith('insert')) return false;
    // Pastes and drops go through the clipboard filters, compositions cannot be refused.
    if (type === 'insertFromPaste' || type === 'insertFromDrop' || type === 'insertCompositionText') return false;
    if (!crossesLineBoundary(view.state, type)) return false;
    event.preventDefault();
    return true;
  },
});

/**
 * Delete with the caret at the end of a row (not the last) merges the row
 * with the next one, as the shortcut list promises: the merge of the
 * segment operations (one undo step, refused for frozen rows). The caret
 * stays where the row ended. Anywhere else Delete is the editor's own.
 */
export function runDeleteAtLineEnd(view: EditorView, runCommand: ((id: EditorCommandId, args?: EditorCommandArgs) => void) | undefined): boolean {
  const { state } = view;
  const sel = state.selection;
  if (!runCommand || sel.ranges.length !== 1 || !sel.main.empty) return false;
  const line = state.doc.lineAt(sel.main.head);
  if (sel.main.head !== line.to || line.number >= state.doc.lines) return false;
  const idx = line.number - 1;
  const lines = state.doc.lines;
  const keep = encodeSegmentTextForDocLine(decodeDocLineToSegmentText(line.text).replace(/\s+$/u, '')).length;
  runCommand('segment.mergeNext', { at: idx });
  const after = view.state;
  if (after.doc.lines === lines - 1 && idx < after.doc.lines) {
    const merged = after.doc.line(idx + 1);
    view.dispatch({ selection: { anchor: Math.min(merged.from + keep, merged.to) }, scrollIntoView: false });
  }
  return true;
}

export interface TranscriptEditorKeymapOptions {
  onPrimaryMoved?: OnPrimaryMoved;
  /**
   * A plain ↑/↓ step handed to the host (held keys advance once per frame
   * and the waveform follows on release); false lets the editor move itself.
   */
  onArrowStep?: (delta: -1 | 1) => boolean;
  /** Runs a command of the command table by its id (undo and redo, the merge of Delete at a row end). */
  runCommand?: (id: EditorCommandId, args?: EditorCommandArgs) => void;
}

export function createTranscriptEditorKeymap(options: TranscriptEditorKeymapOptions) {
  const swallow = () => true;
  // The application's shortcut listener takes these keys first; they reach
  // the editor while the find panel holds the other shortcuts. Handled even
  // when nothing is left to undo, so the browser never steps in.
  const commands = transcriptKeymapBindings(detectShortcutPlatform()).map(({ id, key }) => ({
    key,
    run: () => {
      options.runCommand?.(id);
      return true;
    },
    preventDefault: true,
  }));
  return Prec.high(
    keymap.of([
      { key: 'Enter', run: swallow, shift: swallow },
      { key: 'Mod-Enter', run: swallow },
      { key: 'Delete', run: (v) => runDeleteAtLineEnd(v, options.runCommand) },
      ...commands,
      { key: 'ArrowUp', run: (v) => options.onArrowStep?.(-1) || runTranscriptArrowMove(v, -1, { shiftKey: false, onPrimaryMoved: options.onPrimaryMoved }) },
      { key: 'ArrowDown', run: (v) => options.onArrowStep?.(1) || runTranscriptArrowMove(v, 1, { shiftKey: false, onPrimaryMoved: options.onPrimaryMoved }) },
      { key: 'Shift-ArrowUp', run: (v) => runTranscriptArrowMove(v, -1, { shiftKey: true, onPrimaryMoved: options.onPrimaryMoved }) },
      { key: 'Shift-ArrowDown', run: (v) => runTranscriptArrowMove(v, 1, { shiftKey: true, onPrimaryMoved: options.onPrimaryMoved }) },
    ]),
  );
}
