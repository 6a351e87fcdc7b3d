// A text drag that starts in a segment never selects text of a neighbour:
// while a plain press on the primary row holds, the selection is clamped to
// that line.
import { EditorSelection, EditorState, StateEffect, StateField } from '@codemirror/state';
import { EditorView, ViewPlugin } from '@codemirror/view';
import { clamp } from '../../../utils/clamp';

export const setTranscriptTextDragLineEffect = StateEffect.define<number | null>();

/** The 1-based line locked for a plain text drag, or null. */
export const transcriptTextDragLineField = StateField.define<number | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setTranscriptTextDragLineEffect)) return e.value;
    if (value !== null && tr.docChanged) return Math.min(value, tr.newDoc.lines);
    return value;
  },
});

const clampFilter = EditorState.transactionFilter.of((tr) => {
  const locked = tr.startState.field(transcriptTextDragLineField, false);
  if (locked == null || tr.effects.some((e) => e.is(setTranscriptTextDragLineEffect)) || !tr.selection) return tr;
  const doc = tr.newDoc;
  if (locked > doc.lines) return tr;
  const line = doc.line(locked);
  const main = tr.newSelection.main;
  if (main.from >= line.from && main.to <= line.to) return tr;
  const anchor = clamp(main.anchor, line.from, line.to);
  const head = clamp(main.head, line.from, line.to);
  return [tr, { selection: anchor === head ? EditorSelection.cursor(head) : EditorSelection.range(anchor, head), sequential: true }];
});

const releaser = ViewPlugin.fromClass(
  class {
    private readonly release = () => {
      if (this.view.state.field(transcriptTextDragLineField, false) != null) {
        this.view.dispatch({ effects: setTranscriptTextDragLineEffect.of(null) });
      }
    };
    constructor(readonly view: EditorView) {
      window.addEventListener('mouseup', this.release);
      window.addEventListener('blur', this.release);
    }
    destroy() {
      window.removeEventListener('mouseup', this.release);
      window.removeEventListener('blur', this.release);
    }
  },
);

export function createTranscriptTextDragClamp() {
  return [transcriptTextDragLineField, clampFilter, releaser];
}
