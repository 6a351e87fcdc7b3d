// Rows hidden by the segment list filter collapse into zero-height block
// widgets, which keeps the editor's height map right so scrolling never jumps.
import { RangeSetBuilder, StateEffect, StateField, type EditorState, type Text } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import {
  isDefaultSegmentListFilter,
  segmentMatchesListFilterInput,
  segmentMetaToListFilterMatchInput,
  type SegmentListFilterState,
} from '../../../services/editor/segmentListFilter';
import { segmentMetaField, setSegmentMetaEffect, type SegmentMeta } from './segmentMetaField';

export interface FilterHiddenRun {
  fromIdx: number;
  toIdxInclusive: number;
}

export interface TranscriptFilterVisibility {
  criteria: SegmentListFilterState | null;
  visible: ReadonlySet<number> | null;
  hiddenRuns: readonly FilterHiddenRun[];
  generation: number;
  decorations: DecorationSet;
}

export const setTranscriptFilterVisibleEffect = StateEffect.define<ReadonlySet<number> | null>();
export const setTranscriptFilterCriteriaEffect = StateEffect.define<SegmentListFilterState | null>();

class FilterCollapseWidget extends WidgetType {
  override eq(): boolean {
    return true;
  }
  override toDOM(): HTMLElement {
    const el = document.createElement('div');
    el.className = 'cm-transcript-filter-collapse';
    el.setAttribute('aria-hidden', 'true');
    return el;
  }
  override get estimatedHeight(): number {
    return 0;
  }
  override ignoreEvent(): boolean {
    return false;
  }
}

const collapse = Decoration.replace({ widget: new FilterCollapseWidget(), block: true });
const hiddenLine = Decoration.line({ class: 'cm-transcript-filter-hidden' });

export function computeFilterHiddenRuns(lineCount: number, visible: ReadonlySet<number> | null): FilterHiddenRun[] {
  if (!visible) return [];
  const runs: FilterHiddenRun[] = [];
  let start = -1;
  for (let i = 0; i < lineCount; i += 1) {
    const hidden = !visible.has(i);
    if (hidden && start < 0) start = i;
    if (!hidden && start >= 0) {
      runs.push({ fromIdx: start, toIdxInclusive: i - 1 });
      start = -1;
    }
  }
  if (start >= 0) runs.push({ fromIdx: start, toIdxInclusive: lineCount - 1 });
  return runs;
}

function visibleFromMeta(meta: readonly SegmentMeta[], lineCount: number, criteria: SegmentListFilterState | null): Set<number> | null {
  if (!criteria || isDefaultSegmentListFilter(criteria)) return null;
  const out = new Set<number>();
  for (let i = 0; i < lineCount; i += 1) {
    if (segmentMatchesListFilterInput(segmentMetaToListFilterMatchInput(meta[i]), criteria)) out.add(i);
  }
  return out.size >= lineCount ? null : out;
}

export function computeVisibleSetFromFilterCriteria(state: EditorState, criteria: SegmentListFilterState | null): Set<number> | null {
  return visibleFromMeta(state.field(segmentMetaField, false) ?? [], state.doc.lines, criteria);
}

function buildDecorations(doc: Text, runs: readonly FilterHiddenRun[]): DecorationSet {
  if (runs.length === 0) return Decoration.none;
  const b = new RangeSetBuilder<Decoration>();
  for (const run of runs) {
    const first = doc.line(run.fromIdx + 1);
    // Whole lines only: ending at the last hidden line's end keeps the next
    // row's start (and its line decorations) outside the replaced range.
    const to = doc.line(run.toIdxInclusive + 1).to;
    if (to > first.from) b.add(first.from, to, collapse);
    else b.add(first.from, first.from, hiddenLine);
  }
  return b.finish();
}

function sameSet(a: ReadonlySet<number> | null, b: ReadonlySet<number> | null): boolean {
  if (a === b) return true;
  if (!a || !b || a.size !== b.size) return false;
  for (const i of a) if (!b.has(i)) return false;
  return true;
}

function sameRuns(a: readonly FilterHiddenRun[], b: readonly FilterHiddenRun[]): boolean {
  return a.length === b.length && a.every((r, i) => r.fromIdx === b[i]!.fromIdx && r.toIdxInclusive === b[i]!.toIdxInclusive);
}

const EMPTY: TranscriptFilterVisibility = { criteria: null, visible: null, hiddenRuns: [], generation: 0, decorations: Decoration.none };

export const transcriptFilterVisibilityField = StateField.define<TranscriptFilterVisibility>({
  create: () => EMPTY,
  update(value, tr) {
    let criteria = value.criteria;
    let visible = value.visible;
    let explicitVisible = false;
    let reproject = false;
    let metaEffect: readonly SegmentMeta[] | null = null;
    for (const e of tr.effects) {
      if (e.is(setTranscriptFilterCriteriaEffect)) {
        criteria = e.value && !isDefaultSegmentListFilter(e.value) ? e.value : null;
        reproject = true;
      } else if (e.is(setTranscriptFilterVisibleEffect)) {
        visible = e.value;
        explicitVisible = true;
        reproject = true;
      } else if (e.is(setSegmentMetaEffect)) {
        metaEffect = e.value;
      }
    }
    const lines = tr.newDoc.lines;
    const criteriaChanged = criteria !== value.criteria;
    if (criteria && !explicitVisible && (metaEffect || criteriaChanged)) {
      visible = visibleFromMeta(metaEffect ?? tr.state.field(segmentMetaField, false) ?? [], lines, criteria);
      reproject = true;
    }
    if (!criteria && !explicitVisible && reproject) visible = null;
    if (!reproject && !tr.docChanged) return value;
    if (!reproject && tr.docChanged && tr.startState.doc.lines === lines) {
      return { ...value, decorations: buildDecorations(tr.newDoc, value.hiddenRuns) };
    }
    if (visible) {
      const clamped = new Set<number>();
      for (const i of visible) if (i < lines) clamped.add(i);
      visible = clamped.size >= lines ? null : clamped;
    }
    const hiddenRuns = computeFilterHiddenRuns(lines, visible);
    if (!tr.docChanged && value.criteria === criteria && sameSet(value.visible, visible) && sameRuns(value.hiddenRuns, hiddenRuns)) return value;
    return { criteria, visible, hiddenRuns, generation: value.generation + 1, decorations: buildDecorations(tr.newDoc, hiddenRuns) };
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.decorations),
});

export const transcriptFilterVisibilityTheme = EditorView.baseTheme({
  '.cm-transcript-filter-collapse': { height: '0', overflow: 'hidden' },
  '.cm-line.cm-transcript-filter-hidden': { height: '0', minHeight: '0 !important', padding: '0 !important', overflow: 'hidden' },
});

const fieldOf = (state: EditorState) => state.field(transcriptFilterVisibilityField, false) ?? EMPTY;

export const getTranscriptFilterVisibleSet = (state: EditorState) => fieldOf(state).visible;
export const getTranscriptFilterCriteria = (state: EditorState) => fieldOf(state).criteria;
export const getTranscriptFilterHiddenRuns = (state: EditorState) => fieldOf(state).hiddenRuns;
export const getTranscriptFilterGeneration = (state: EditorState) => fieldOf(state).generation;

export function isTranscriptSegmentVisible(state: EditorState, idx: number): boolean {
  const v = fieldOf(state).visible;
  return v === null || v.has(idx);
}

/** The first visible index strictly after fromIdx in the direction, or null. */
export function resolveNextVisibleSegmentIdx(state: EditorState, fromIdx: number, delta: number): number | null {
  const step = delta < 0 ? -1 : 1;
  const lines = state.doc.lines;
  for (let i = fromIdx + step; i >= 0 && i < lines; i += step) if (isTranscriptSegmentVisible(state, i)) return i;
  return null;
}

export function transcriptFilterVisibilityChanged(update: ViewUpdate): boolean {
  return fieldOf(update.startState).generation !== fieldOf(update.state).generation;
}
