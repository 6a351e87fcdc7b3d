// The segment selection: a set of line indices, the Shift-range anchor and a
// primary that is stored when a selection is committed, so caret moves inside
// a line never move it.
import { EditorState, StateEffect, StateField, type Transaction } from '@codemirror/state';
import { segmentMetaField } from './segmentMetaField';

export interface TranscriptMultiSelection {
  selectedSet: ReadonlySet<number>;
  rangeAnchor: number;
  /** -1: derived from the caret line. */
  primaryIdx: number;
}

export interface TranscriptMultiSelectionEffectValue {
  selectedSet: ReadonlySet<number>;
  rangeAnchor: number;
  primaryIdx?: number;
}

export const EMPTY_TRANSCRIPT_SELECTION: TranscriptMultiSelection = { selectedSet: new Set(), rangeAnchor: 0, primaryIdx: -1 };

export const setTranscriptMultiSelectionEffect = StateEffect.define<TranscriptMultiSelectionEffectValue>();

function caretLineIndex(tr: Transaction): number {
  return tr.newDoc.lineAt(tr.newSelection.main.head).number - 1;
}

export const transcriptMultiSelectionField = StateField.define<TranscriptMultiSelection>({
  create: () => EMPTY_TRANSCRIPT_SELECTION,
  update(value, tr) {
    for (const e of tr.effects) {
      if (!e.is(setTranscriptMultiSelectionEffect)) continue;
      return {
        selectedSet: e.value.selectedSet,
        rangeAnchor: e.value.rangeAnchor,
        primaryIdx: e.value.primaryIdx ?? caretLineIndex(tr),
      };
    }
    if (!tr.docChanged) return value;
    const lines = tr.newDoc.lines;
    let set: Set<number> | null = null;
    for (const i of value.selectedSet) {
      if (i < lines) continue;
      set ??= new Set(value.selectedSet);
      set.delete(i);
    }
    const anchor = Math.min(Math.max(0, value.rangeAnchor), lines - 1);
    const primary = value.primaryIdx >= 0 && value.primaryIdx < lines ? value.primaryIdx : caretLineIndex(tr);
    const selectedSet = set ?? value.selectedSet;
    if (selectedSet.size === 0) return { selectedSet: new Set([primary]), rangeAnchor: primary, primaryIdx: primary };
    if (!set && anchor === value.rangeAnchor && primary === value.primaryIdx) return value;
    return { selectedSet, rangeAnchor: anchor, primaryIdx: primary };
  },
});

/** Number of segments the state holds (an empty list has no line). */
export function transcriptSegmentCount(state: EditorState): number {
  return state.field(segmentMetaField, false)?.length ?? state.doc.lines;
}

/** The stored primary when inside the document, else the caret line; -1 for an empty document. */
export function primarySegmentIdx(state: EditorState): number {
  if (transcriptSegmentCount(state) === 0) return -1;
  const sel = state.field(transcriptMultiSelectionField, false);
  if (sel && sel.primaryIdx >= 0 && sel.primaryIdx < state.doc.lines) return sel.primaryIdx;
  return state.doc.lineAt(state.selection.main.head).number - 1;
}

export function getTranscriptMultiSelection(state: EditorState): TranscriptMultiSelection {
  return state.field(transcriptMultiSelectionField, false) ?? EMPTY_TRANSCRIPT_SELECTION;
}

export function transcriptMultiSelectionEqual(a: TranscriptMultiSelection, b: TranscriptMultiSelection): boolean {
  if (a === b) return true;
  if (a.rangeAnchor !== b.rangeAnchor || a.primaryIdx !== b.primaryIdx || a.selectedSet.size !== b.selectedSet.size) return false;
  for (const i of a.selectedSet) if (!b.selectedSet.has(i)) return false;
  return true;
}
