// Segment selection in the editor: single, Shift range, Ctrl/Cmd toggle,
// arbitrary sets and moving the primary over filtered rows.
import type { EditorState, StateEffect, TransactionSpec } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { rangeIndices, resolveSegmentSelectionAnchor, toggleSegmentIndex } from '../../../services/selection/segmentSelection';
import { resolveNextVisibleSegmentIdx } from './filterLineVisibility';
import { setTranscriptHoverSegmentEffect, transcriptHoverSegmentField } from './hoverSegmentField';
import { setTranscriptPlaybackFocusEffect, transcriptPlaybackFocusField } from './playbackFocusField';
import { getTranscriptMultiSelection, primarySegmentIdx, setTranscriptMultiSelectionEffect, transcriptSegmentCount } from './selectionField';

export interface SelectSegmentOptions {
  shiftKey?: boolean;
  toggle?: boolean;
  scrollIntoView?: boolean;
  caretPos?: number;
}

/** Clears the hover and playback rows in the selecting transaction, so no stale band paints. */
function clearTransientRows(state: EditorState): StateEffect<unknown>[] {
  const out: StateEffect<unknown>[] = [];
  if ((state.field(transcriptHoverSegmentField, false) ?? null) !== null) out.push(setTranscriptHoverSegmentEffect.of(null));
  if ((state.field(transcriptPlaybackFocusField, false) ?? null) !== null) out.push(setTranscriptPlaybackFocusEffect.of(null));
  return out;
}

function lineStart(state: EditorState, idx: number): number {
  return state.doc.line(idx + 1).from;
}

export function selectSegmentTransaction(state: EditorState, idx: number, options: SelectSegmentOptions = {}): TransactionSpec | null {
  const count = transcriptSegmentCount(state);
  if (!Number.isInteger(idx) || idx < 0 || idx >= count) return null;
  const scrollIntoView = options.scrollIntoView ?? true;
  const cur = getTranscriptMultiSelection(state);
  const primary = primarySegmentIdx(state);
  const effects = clearTransientRows(state);
  if (options.toggle) {
    const r = toggleSegmentIndex(cur.selectedSet, primary, idx);
    if (!r) {
      effects.push(setTranscriptMultiSelectionEffect.of({ selectedSet: new Set([0]), rangeAnchor: 0, primaryIdx: 0 }));
      return { selection: { anchor: 0 }, effects, scrollIntoView };
    }
    const anchor = r.set.size === 1 ? r.primary : cur.rangeAnchor;
    effects.push(setTranscriptMultiSelectionEffect.of({ selectedSet: r.set, rangeAnchor: anchor, primaryIdx: r.primary }));
    return { selection: { anchor: lineStart(state, r.primary) }, effects, scrollIntoView };
  }
  if (options.shiftKey) {
    const anchor = resolveSegmentSelectionAnchor(cur.rangeAnchor, primary, idx);
    const lo = Math.max(0, Math.min(anchor, idx));
    const hi = Math.min(count - 1, Math.max(anchor, idx));
    effects.push(setTranscriptMultiSelectionEffect.of({ selectedSet: new Set(rangeIndices(lo, hi)), rangeAnchor: anchor, primaryIdx: idx }));
    return { selection: { anchor: lineStart(state, idx) }, effects, scrollIntoView };
  }
  const line = state.doc.line(idx + 1);
  const caret = typeof options.caretPos === 'number' && options.caretPos >= line.from && options.caretPos <= line.to ? options.caretPos : line.from;
  effects.push(setTranscriptMultiSelectionEffect.of({ selectedSet: new Set([idx]), rangeAnchor: idx, primaryIdx: idx }));
  return { selection: { anchor: caret }, effects, scrollIntoView };
}

export function selectSegmentCommand(view: EditorView, idx: number, options: SelectSegmentOptions = {}): boolean {
  const spec = selectSegmentTransaction(view.state, idx, options);
  if (!spec) return false;
  view.dispatch(spec);
  return true;
}

export function movePrimarySegmentTransaction(
  state: EditorState,
  delta: -1 | 1,
  options: { shiftKey?: boolean; scrollIntoView?: boolean } = {},
): { spec: TransactionSpec; target: number } | null {
  const primary = primarySegmentIdx(state);
  if (primary < 0) return null;
  const target = resolveNextVisibleSegmentIdx(state, primary, delta);
  if (target === null) return null;
  if (!options.shiftKey && target === primary) return null;
  const spec = selectSegmentTransaction(state, target, { shiftKey: options.shiftKey, scrollIntoView: options.scrollIntoView ?? false });
  return spec ? { spec, target } : null;
}

export function movePrimarySegmentCommand(view: EditorView, delta: -1 | 1, options: { shiftKey?: boolean; scrollIntoView?: boolean } = {}): number | null {
  const r = movePrimarySegmentTransaction(view.state, delta, options);
  if (!r) return null;
  view.dispatch(r.spec);
  return r.target;
}

export function selectSegmentIndicesTransaction(
  state: EditorState,
  indices: readonly number[],
  primaryIdx: number,
  options: { scrollIntoView?: boolean } = {},
): TransactionSpec | null {
  const count = transcriptSegmentCount(state);
  const set = new Set(indices.filter((i) => Number.isInteger(i) && i >= 0 && i < count));
  if (set.size === 0) return null;
  const smallest = Math.min(...set);
  const primary = set.has(primaryIdx) ? primaryIdx : smallest;
  return {
    selection: { anchor: lineStart(state, primary) },
    effects: [
      ...clearTransientRows(state),
      setTranscriptMultiSelectionEffect.of({ selectedSet: set, rangeAnchor: smallest, primaryIdx: primary }),
    ],
    scrollIntoView: options.scrollIntoView ?? true,
  };
}

export function selectSegmentIndicesCommand(view: EditorView, indices: readonly number[], primaryIdx: number, options: { scrollIntoView?: boolean } = {}): boolean {
  const spec = selectSegmentIndicesTransaction(view.state, indices, primaryIdx, options);
  if (!spec) return false;
  view.dispatch(spec);
  return true;
}

export function selectSegmentRangeCommand(view: EditorView, lo: number, hi: number, options: { scrollIntoView?: boolean } = {}): boolean {
  const count = transcriptSegmentCount(view.state);
  if (count === 0) return false;
  const a = Math.min(Math.max(0, Math.min(lo, hi)), count - 1);
  const b = Math.min(Math.max(0, Math.max(lo, hi)), count - 1);
  return selectSegmentIndicesCommand(view, rangeIndices(a, b), b, options);
}

export function shouldConsumeTranscriptContentMousedown(input: { clickedIdx: number; primaryIdx: number; shiftKey: boolean; toggle: boolean }): boolean {
  return input.shiftKey || input.toggle || input.clickedIdx !== input.primaryIdx;
}

/** Before a context menu: select the row unless it already is in a multi-selection or the only selected row. */
export function shouldApplyContextMenuSelection(input: { idx: number; selectedSet: ReadonlySet<number> }): boolean {
  if (input.selectedSet.size > 1 && input.selectedSet.has(input.idx)) return false;
  if (input.selectedSet.size === 1 && input.selectedSet.has(input.idx)) return false;
  return true;
}

/** The context-menu rule inside the editor: selects without scrolling and without telling the host. */
export function applyEditorContextMenuSelection(view: EditorView, idx: number): boolean {
  const sel = getTranscriptMultiSelection(view.state);
  if (!shouldApplyContextMenuSelection({ idx, selectedSet: sel.selectedSet })) return false;
  return selectSegmentCommand(view, idx, { scrollIntoView: false });
}
