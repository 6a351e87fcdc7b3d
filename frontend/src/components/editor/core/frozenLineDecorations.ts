// Frozen rows: a diagonal hatch across the row; indices are cached and
// re-placed on typing instead of rescanning the metadata.
import { RangeSetBuilder, StateField, type Text } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { segmentMetaField, setSegmentMetaEffect, type SegmentMeta } from './segmentMetaField';

interface FrozenValue {
  indices: readonly number[];
  decorations: DecorationSet;
}

const FROZEN = Decoration.line({ class: 'cm-transcript-frozen-line' });

function frozenIndices(meta: readonly SegmentMeta[]): number[] {
  const out: number[] = [];
  meta.forEach((m, i) => {
    if (m.frozen) out.push(i);
  });
  return out;
}

function place(doc: Text, indices: readonly number[]): DecorationSet {
  if (indices.length === 0) return Decoration.none;
  const b = new RangeSetBuilder<Decoration>();
  for (const i of indices) {
    if (i >= doc.lines) break;
    const from = doc.line(i + 1).from;
    b.add(from, from, FROZEN);
  }
  return b.finish();
}

const frozenField = StateField.define<FrozenValue>({
  create(state) {
    const indices = frozenIndices(state.field(segmentMetaField, false) ?? []);
    return { indices, decorations: place(state.doc, indices) };
  },
  update(value, tr) {
    const metaChanged = tr.effects.some((e) => e.is(setSegmentMetaEffect));
    if (metaChanged || (tr.docChanged && tr.startState.doc.lines !== tr.newDoc.lines)) {
      const indices = frozenIndices(tr.state.field(segmentMetaField));
      return { indices, decorations: place(tr.newDoc, indices) };
    }
    if (!tr.docChanged) return value;
    return { indices: value.indices, decorations: place(tr.newDoc, value.indices) };
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

export const transcriptFrozenLineDecorations = [frozenField];

export const transcriptFrozenLineTheme = EditorView.baseTheme({
  '.cm-line.cm-transcript-frozen-line': {
    backgroundImage:
      'repeating-linear-gradient(-45deg, transparent 0 5px, color-mix(in srgb, var(--accent-action) 22%, transparent) 5px 6px)',
    caretColor: 'transparent',
    cursor: 'default',
  },
  '.cm-line.cm-transcript-frozen-line.cm-transcript-frozen-selected': {
    backgroundColor: 'color-mix(in srgb, var(--zen-saffron-surface) 70%, transparent)',
  },
  '.cm-line.cm-transcript-frozen-line.cm-transcript-frozen-in-selection': {
    backgroundColor: 'color-mix(in srgb, var(--zen-saffron-surface) 40%, transparent)',
  },
});
