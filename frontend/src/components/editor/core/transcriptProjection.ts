// The editor's selection and metadata as one application-wide snapshot.
// Only the editor writes it; the waveform, the list and scrolling read it.
import type { EditorState } from '@codemirror/state';
import { EditorView, type ViewUpdate } from '@codemirror/view';
import { segmentMetaField } from './segmentMetaField';
import { getTranscriptMultiSelection, primarySegmentIdx, transcriptMultiSelectionEqual, transcriptSegmentCount } from './selectionField';

export interface TranscriptProjectionSnapshot {
  primaryIdx: number;
  selectedSet: ReadonlySet<number>;
  rangeAnchor: number;
  selectionVersion: number;
  metaVersion: number;
  lineCount: number;
}

export const EMPTY_TRANSCRIPT_PROJECTION: TranscriptProjectionSnapshot = {
  primaryIdx: -1,
  selectedSet: new Set(),
  rangeAnchor: 0,
  selectionVersion: 0,
  metaVersion: 0,
  lineCount: 0,
};

type Listener = () => void;

// The one transcript editor's projection, read by the page's views through the listeners below.
let snapshot: TranscriptProjectionSnapshot = EMPTY_TRANSCRIPT_PROJECTION;
const listeners = new Set<Listener>();
const selectionListeners = new Set<Listener>();

export function getTranscriptProjectionSnapshot(): TranscriptProjectionSnapshot {
  return snapshot;
}

export function subscribeTranscriptProjection(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function subscribeTranscriptSelectionProjection(listener: Listener): () => void {
  selectionListeners.add(listener);
  return () => selectionListeners.delete(listener);
}

function publish(state: EditorState, selectionGrew: boolean, metaGrew: boolean): void {
  const sel = getTranscriptMultiSelection(state);
  const primary = primarySegmentIdx(state);
  snapshot = {
    primaryIdx: primary,
    selectedSet: primary < 0 ? new Set() : sel.selectedSet,
    rangeAnchor: sel.rangeAnchor,
    selectionVersion: snapshot.selectionVersion + (selectionGrew ? 1 : 0),
    metaVersion: snapshot.metaVersion + (metaGrew ? 1 : 0),
    lineCount: transcriptSegmentCount(state),
  };
  for (const l of [...listeners]) l();
  if (selectionGrew) for (const l of [...selectionListeners]) l();
}

/** Editor teardown (and tests): back to the empty snapshot, announced to the listeners. */
export function resetTranscriptProjection(): void {
  snapshot = { ...EMPTY_TRANSCRIPT_PROJECTION, selectionVersion: snapshot.selectionVersion + 1, metaVersion: snapshot.metaVersion + 1 };
  for (const l of [...listeners]) l();
  for (const l of [...selectionListeners]) l();
}


export function createTranscriptProjectionPublisher() {
  return EditorView.updateListener.of((u: ViewUpdate) => {
    const a = u.startState;
    const b = u.state;
    const selectionChanged =
      primarySegmentIdx(a) !== primarySegmentIdx(b) || !transcriptMultiSelectionEqual(getTranscriptMultiSelection(a), getTranscriptMultiSelection(b));
    const metaChanged = a.field(segmentMetaField, false) !== b.field(segmentMetaField, false) || a.doc.lines !== b.doc.lines;
    if (!selectionChanged && !metaChanged) return;
    publish(b, selectionChanged, metaChanged);
  });
}

export function syncTranscriptProjectionFromView(view: EditorView): void {
  publish(view.state, true, true);
}

export interface WaveformSelectionView {
  selectedIdx: number;
  selectedIndices: ReadonlySet<number>;
  selectionLo: number;
  selectionHi: number;
  selectionCount: number;
  isContiguousSelection: boolean;
}

export function waveformSelectionViewFromProjection(s: TranscriptProjectionSnapshot, segmentCount?: number): WaveformSelectionView | null {
  if (s.primaryIdx < 0 || s.selectedSet.size === 0) return null;
  if (segmentCount !== undefined && s.primaryIdx >= segmentCount) return null;
  let lo = Infinity;
  let hi = -Infinity;
  for (const i of s.selectedSet) {
    lo = Math.min(lo, i);
    hi = Math.max(hi, i);
  }
  return {
    selectedIdx: s.primaryIdx,
    selectedIndices: s.selectedSet,
    selectionLo: lo,
    selectionHi: hi,
    selectionCount: s.selectedSet.size,
    isContiguousSelection: s.selectedSet.size === hi - lo + 1,
  };
}

export function effectiveTranscriptPrimaryIdx(fallbackIdx: number): number {
  return snapshot.primaryIdx >= 0 ? snapshot.primaryIdx : fallbackIdx;
}
