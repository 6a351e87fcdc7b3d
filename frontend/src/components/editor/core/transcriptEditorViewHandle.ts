// The door through which other modules act on the live transcript editor.
// Every function answers false when no editor is mounted.
import type { SegmentDto } from '../../../ipc/types/project';
import type { SegmentListFilterState } from '../../../services/editor/segmentListFilter';
import { setTranscriptFilterCriteriaEffect, setTranscriptFilterVisibleEffect } from './filterLineVisibility';
import { setTranscriptPanelHighlightEffect, transcriptPanelHighlightField, type TranscriptPanelHighlight } from './panelHighlightField';
import { segmentDtoToMeta, setSegmentMetaEffect } from './segmentMetaField';
import { primarySegmentIdx } from './selectionField';
import {
  selectSegmentCommand,
  selectSegmentIndicesCommand,
  selectSegmentRangeCommand,
  type SelectSegmentOptions,
} from './selectionCommands';
import {
  applyTranscriptSegmentsInPlace,
  applyTranscriptSegmentsStructure,
  deleteSegmentAtCommand,
  deleteSegmentIndicesCommand,
  deleteSegmentRangeCommand,
  insertSegmentAtCommand,
  mergeSegmentRangeCommand,
  mergeWithNextCommand,
  mergeWithPrevCommand,
  splitSegmentAtMidpointCommand,
  splitSegmentAtTimeCommand,
} from './structureCommands';
import { applySegmentTextsBulkCommand, focusFindMatchCommand, replaceSegmentCharRangeCommand, replaceSegmentLineTextCommand } from './textEditCommands';
import { getTranscriptEditorView } from './transcriptEditorViewRegistry';

export { getTranscriptEditorView, registerTranscriptEditorView } from './transcriptEditorViewRegistry';
export { runWithTranscriptStructureBridgeGate, shouldSkipTranscriptExternalStructureSync } from './transcriptStructureBridgeGate';

export function dispatchTranscriptEditorSelection(idx: number, options: SelectSegmentOptions = {}): boolean {
  const view = getTranscriptEditorView();
  if (!view) return false;
  if (!options.shiftKey && !options.toggle && primarySegmentIdx(view.state) === idx) return false;
  return selectSegmentCommand(view, idx, options);
}

export function dispatchTranscriptEditorSelectionIndices(indices: readonly number[], primaryIdx: number, options: { scrollIntoView?: boolean } = {}): boolean {
  const view = getTranscriptEditorView();
  return view ? selectSegmentIndicesCommand(view, indices, primaryIdx, options) : false;
}

export function dispatchTranscriptEditorSelectionRange(lo: number, hi: number, options: { scrollIntoView?: boolean } = {}): boolean {
  const view = getTranscriptEditorView();
  return view ? selectSegmentRangeCommand(view, lo, hi, options) : false;
}

const withView = <A extends unknown[]>(fn: (view: NonNullable<ReturnType<typeof getTranscriptEditorView>>, ...a: A) => boolean) =>
  (...a: A): boolean => {
    const view = getTranscriptEditorView();
    return view ? fn(view, ...a) : false;
  };

export const dispatchTranscriptSplitAtMidpoint = withView((v, baseline: readonly SegmentDto[], idx: number) => splitSegmentAtMidpointCommand(v, baseline, idx));
export const dispatchTranscriptSplitAtTime = withView((v, baseline: readonly SegmentDto[], t: number) => splitSegmentAtTimeCommand(v, baseline, t));
export const dispatchTranscriptMergeWithNext = withView((v, baseline: readonly SegmentDto[], idx: number) => mergeWithNextCommand(v, baseline, idx));
export const dispatchTranscriptMergeWithPrev = withView((v, baseline: readonly SegmentDto[], idx: number) => mergeWithPrevCommand(v, baseline, idx));
export const dispatchTranscriptMergeRange = withView((v, baseline: readonly SegmentDto[], lo: number, hi: number) => mergeSegmentRangeCommand(v, baseline, lo, hi));
export const dispatchTranscriptDeleteAt = withView((v, baseline: readonly SegmentDto[], idx: number) => deleteSegmentAtCommand(v, baseline, idx));
export const dispatchTranscriptDeleteRange = withView((v, baseline: readonly SegmentDto[], lo: number, hi: number) => deleteSegmentRangeCommand(v, baseline, lo, hi));
export const dispatchTranscriptDeleteIndices = withView((v, baseline: readonly SegmentDto[], indices: readonly number[], prev: number) =>
  deleteSegmentIndicesCommand(v, baseline, indices, prev),
);
export const dispatchTranscriptInsertAt = withView((v, baseline: readonly SegmentDto[], at: number, seg: SegmentDto) => insertSegmentAtCommand(v, baseline, at, seg));
export const dispatchTranscriptReplaceCharRange = withView((v, idx: number, start: number, len: number, text: string) =>
  replaceSegmentCharRangeCommand(v, idx, start, len, text),
);
export const dispatchTranscriptReplaceLineText = withView((v, idx: number, text: string) => replaceSegmentLineTextCommand(v, idx, text));
export const dispatchTranscriptApplyTextsBulk = withView((v, updates: readonly { segmentIdx: number; text: string }[]) => applySegmentTextsBulkCommand(v, updates));
export const dispatchTranscriptApplySegments = withView((v, segments: readonly SegmentDto[], primaryIdx: number = 0) =>
  applyTranscriptSegmentsStructure(v, segments, primaryIdx),
);
/** The row the selection is on afterwards, or null without an editor. */
export function dispatchTranscriptMergeSegmentsInPlace(segments: readonly SegmentDto[]): number | null {
  const view = getTranscriptEditorView();
  return view ? applyTranscriptSegmentsInPlace(view, segments) : null;
}
export const dispatchTranscriptSyncMetaFromSegments = withView((v, segments: readonly SegmentDto[]) => {
  if (segments.length !== v.state.doc.lines) return false;
  v.dispatch({ effects: setSegmentMetaEffect.of(segments.map(segmentDtoToMeta)) });
  return true;
});
export const focusTranscriptEditor = withView((v) => {
  v.focus();
  return true;
});
/** The caret `offset` characters into row `idx` (at most its end), and the focus. */
export const dispatchTranscriptCaretInRow = withView((v, idx: number, offset: number) => {
  if (idx >= v.state.doc.lines) return false;
  const line = v.state.doc.line(idx + 1);
  v.dispatch({ selection: { anchor: Math.min(line.to, line.from + offset) } });
  v.focus();
  return true;
});
export const dispatchTranscriptFocusFindMatch = withView((v, idx: number, start?: number, end?: number) => focusFindMatchCommand(v, idx, start, end));
export const dispatchTranscriptPanelHighlight = withView((v, h: TranscriptPanelHighlight | null) => {
  // Clearing nothing dispatches nothing: a transaction on a view just mounted reads the DOM selection back (a forced layout).
  if (h === null && (v.state.field(transcriptPanelHighlightField, false)?.highlight ?? null) === null) return true;
  v.dispatch({ effects: setTranscriptPanelHighlightEffect.of(h) });
  return true;
});
export const dispatchTranscriptFilterVisible = withView((v, visible: ReadonlySet<number> | null, criteria?: SegmentListFilterState | null) => {
  const effects = [setTranscriptFilterVisibleEffect.of(visible)];
  if (criteria !== undefined) effects.push(setTranscriptFilterCriteriaEffect.of(criteria) as never);
  v.dispatch({ effects });
  return true;
});
