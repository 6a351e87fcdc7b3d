// Row highlights: primary, other members of the selection, hover and the
// playback focus; frozen rows get their own callout fills instead.
import { RangeSetBuilder, StateField, type EditorState } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet } from '@codemirror/view';
import { transcriptHoverSegmentField, setTranscriptHoverSegmentEffect } from './hoverSegmentField';
import { transcriptPlaybackFocusField } from './playbackFocusField';
import { resolveTranscriptSegmentIdxAtPointer } from './resolveTranscriptSegmentIdxAtPointer';
import { segmentMetaField, setSegmentMetaEffect } from './segmentMetaField';
import { getTranscriptMultiSelection, primarySegmentIdx, transcriptMultiSelectionField } from './selectionField';

export type TranscriptRowSelectionKind = 'primary' | 'in' | 'playback' | null;

const cls = (c: string) => Decoration.line({ class: c });
const PRIMARY = cls('cm-transcript-primary-line');
const PRIMARY_PLAYBACK = cls('cm-transcript-primary-line cm-transcript-playback-focus');
const IN = cls('cm-transcript-in-selection-line');
const FROZEN_PRIMARY = cls('cm-transcript-frozen-selected');
const FROZEN_IN = cls('cm-transcript-frozen-in-selection');
const HOVER = cls('cm-transcript-hover-line');
const PLAYBACK = cls('cm-transcript-playback-focus');

export function transcriptRowSelectionKind(state: EditorState, idx: number): TranscriptRowSelectionKind {
  if (idx === primarySegmentIdx(state)) return 'primary';
  if (getTranscriptMultiSelection(state).selectedSet.has(idx)) return 'in';
  if (state.field(transcriptPlaybackFocusField, false) === idx) return 'playback';
  return null;
}

function build(state: EditorState): DecorationSet {
  const meta = state.field(segmentMetaField, false) ?? [];
  if (meta.length === 0) return Decoration.none;
  const primary = primarySegmentIdx(state);
  const playback = state.field(transcriptPlaybackFocusField, false) ?? null;
  const hover = state.field(transcriptHoverSegmentField, false) ?? null;
  const selected = getTranscriptMultiSelection(state).selectedSet;
  const rows = new Map<number, Decoration>();
  const lines = state.doc.lines;
  for (const i of [...selected].sort((a, b) => a - b)) {
    if (i >= lines || i === primary) continue;
    rows.set(i, meta[i]?.frozen ? FROZEN_IN : IN);
  }
  if (primary >= 0 && primary < lines) rows.set(primary, meta[primary]?.frozen ? FROZEN_PRIMARY : playback === primary ? PRIMARY_PLAYBACK : PRIMARY);
  if (playback !== null && playback < lines && !rows.has(playback) && !meta[playback]?.frozen) rows.set(playback, PLAYBACK);
  if (hover !== null && hover < lines && !rows.has(hover) && !meta[hover]?.frozen) rows.set(hover, HOVER);
  const b = new RangeSetBuilder<Decoration>();
  for (const i of [...rows.keys()].sort((a, c) => a - c)) {
    const from = state.doc.line(i + 1).from;
    b.add(from, from, rows.get(i)!);
  }
  return b.finish();
}

const selectionDecorationField = StateField.define<DecorationSet>({
  create: (state) => build(state),
  update(value, tr) {
    const s = tr.state;
    const changed =
      tr.docChanged ||
      tr.effects.some((e) => e.is(setSegmentMetaEffect)) ||
      tr.startState.field(transcriptMultiSelectionField, false) !== s.field(transcriptMultiSelectionField, false) ||
      tr.startState.field(transcriptHoverSegmentField, false) !== s.field(transcriptHoverSegmentField, false) ||
      tr.startState.field(transcriptPlaybackFocusField, false) !== s.field(transcriptPlaybackFocusField, false) ||
      primarySegmentIdx(tr.startState) !== primarySegmentIdx(s);
    return changed ? build(s) : value;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export const transcriptSelectionDecorations = [selectionDecorationField];

/**
 * Hover follows the pointer anywhere on the editor, gutters included;
 * leaving the editor clears it. CodeMirror binds a plugin's own event
 * observers to the text area alone, so these listen on the editor root.
 */
const hoverTracker = ViewPlugin.fromClass(
  class {
    private readonly move = (e: MouseEvent) => {
      const idx = resolveTranscriptSegmentIdxAtPointer(this.view, e.clientX, e.clientY, e.target);
      if (idx !== null) this.set(idx);
    };
    private readonly leave = () => this.set(null);
    constructor(readonly view: EditorView) {
      view.dom.addEventListener('mousemove', this.move);
      view.dom.addEventListener('mouseleave', this.leave);
    }
    set(idx: number | null) {
      if (this.view.state.field(transcriptHoverSegmentField, false) === idx) return;
      this.view.dispatch({ effects: setTranscriptHoverSegmentEffect.of(idx) });
    }
    destroy() {
      this.view.dom.removeEventListener('mousemove', this.move);
      this.view.dom.removeEventListener('mouseleave', this.leave);
    }
  },
);

export const transcriptHoverExtensions = [transcriptHoverSegmentField, hoverTracker];
