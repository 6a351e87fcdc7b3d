// The find/replace or correction-rule match drawn over a segment's text.
import { StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { segmentCharRangeInDoc } from './segmentCharRange';

export interface TranscriptPanelHighlight {
  segmentIdx: number;
  charStart: number;
  charEnd: number;
}

interface PanelHighlightValue {
  highlight: TranscriptPanelHighlight | null;
  decorations: DecorationSet;
}

export const setTranscriptPanelHighlightEffect = StateEffect.define<TranscriptPanelHighlight | null>();

const mark = Decoration.mark({ class: 'cm-transcript-panel-highlight' });

export const transcriptPanelHighlightField = StateField.define<PanelHighlightValue>({
  create: () => ({ highlight: null, decorations: Decoration.none }),
  update(value, tr) {
    for (const e of tr.effects) {
      if (!e.is(setTranscriptPanelHighlightEffect)) continue;
      const h = e.value;
      const range = h ? segmentCharRangeInDoc(tr.newDoc, h.segmentIdx, h.charStart, h.charEnd) : null;
      return {
        highlight: h,
        decorations: range && range.to > range.from ? Decoration.set([mark.range(range.from, range.to)]) : Decoration.none,
      };
    }
    if (!tr.docChanged) return value;
    return { highlight: value.highlight, decorations: value.decorations.map(tr.changes) };
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

export const transcriptPanelHighlightTheme = EditorView.baseTheme({
  '.cm-transcript-panel-highlight': {
    backgroundColor: 'color-mix(in srgb, var(--accent-action) 34%, transparent)',
    borderRadius: '2px',
  },
});
