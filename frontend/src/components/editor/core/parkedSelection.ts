// The caret or selection the transcript had when a panel took the keyboard,
// kept in the editor's state so that it follows the edits made meanwhile
// (a replacement before the caret moves it as the text moves). A rebuilt
// state starts without one: the panel then hands back the focus as it is.
import { type EditorSelection, StateEffect, StateField } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';

const parkEffect = StateEffect.define<EditorSelection | null>();

export const transcriptParkedSelectionField = StateField.define<EditorSelection | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(parkEffect)) return e.value;
    return value === null || !tr.docChanged ? value : value.map(tr.changes);
  },
});

/** Remembers where the caret is now. */
export function parkTranscriptSelection(view: EditorView): void {
  if (view.state.field(transcriptParkedSelectionField, false) === undefined) return;
  view.dispatch({ effects: parkEffect.of(view.state.selection) });
}

/** Forgets it (the user put the caret somewhere else meanwhile). */
export function dropParkedTranscriptSelection(view: EditorView): void {
  if (view.state.field(transcriptParkedSelectionField, false)) view.dispatch({ effects: parkEffect.of(null) });
}

/**
 * Takes the parked selection back out of the state: the segment it is in
 * and the selection itself, or null when nothing is parked.
 */
export function takeParkedTranscriptSelection(view: EditorView): { selection: EditorSelection; segmentIdx: number } | null {
  const parked = view.state.field(transcriptParkedSelectionField, false) ?? null;
  if (!parked) return null;
  view.dispatch({ effects: parkEffect.of(null) });
  return { selection: parked, segmentIdx: view.state.doc.lineAt(parked.main.head).number - 1 };
}
