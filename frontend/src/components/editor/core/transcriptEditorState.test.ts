// The editor's state without a view: document projection, guards, metadata,
// selection and drift.
import { EditorSelection, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../../ipc/types/project';
import { DEFAULT_SEGMENT_LIST_FILTER, toggleSegmentStageFilter } from '../../../services/editor/segmentListFilter';
import { buildTranscriptEditorState, serializeTranscriptEditorState } from './buildTranscriptEditorState';
import { computeFilterHiddenRuns, setTranscriptFilterCriteriaEffect, transcriptFilterVisibilityField } from './filterLineVisibility';
import { transcriptFrozenLineGuard } from './frozenLineGuard';
import { segmentCharRangeToDocRange } from './segmentCharRange';
import { decodeDocLineToSegmentText, encodeSegmentTextForDocLine } from './segmentNewlineCodec';
import { segmentMetaField } from './segmentMetaField';
import { getTranscriptMultiSelection, primarySegmentIdx } from './selectionField';
import { movePrimarySegmentTransaction, selectSegmentTransaction } from './selectionCommands';
import { transcriptClipboardFilters } from './transcriptClipboard';
import { crossesLineBoundary, transcriptLineCountGuard } from './transcriptEditorKeymap';
import { computeTranscriptDrift } from './transcriptExternalSync';
import { SEGMENT_LANE_ROW_PX, transcriptEditorRowMetrics, transcriptFontPxFromSegmentRowPx } from './segmentLayout';
import { fontPxAfterRowDrag } from './transcriptRowHeightDrag';
import { resolveTranscriptGutterSegmentIdx } from './transcriptGutterSegmentIdx';
import { makeSegment } from '../../../testing/rows';

const seg = (i: number, over: Partial<SegmentDto> = {}): SegmentDto =>
  makeSegment({ uid: `u${i}`, idx: i, start_sec: i, end_sec: i + 1, text: `t${i}`, ...over });
const list = (n: number, over: (i: number) => Partial<SegmentDto> = () => ({})) => Array.from({ length: n }, (_, i) => seg(i, over(i)));

const GUARDS: Extension = [transcriptLineCountGuard, transcriptFrozenLineGuard, transcriptClipboardFilters, transcriptFilterVisibilityField];
const build = (segments: SegmentDto[], seed = 0) => buildTranscriptEditorState(segments, { extensions: GUARDS, initialPrimaryIdx: seed });
const lineFrom = (s: EditorState, idx: number) => s.doc.line(idx + 1).from;
const sel = (s: EditorState) => {
  const m = getTranscriptMultiSelection(s);
  return { set: [...m.selectedSet].sort((a, b) => a - b), anchor: m.rangeAnchor, primary: primarySegmentIdx(s) };
};

describe('newline codec', () => {
  it('shows a segment line break as U+240A on one line and reads it back as LF', () => {
    expect(encodeSegmentTextForDocLine('a\r\nb')).toBe('a\u240Ab');
    expect(encodeSegmentTextForDocLine('a\rb\nc')).toBe('a\u240Ab\u240Ac');
    expect(decodeDocLineToSegmentText('a\u240Ab')).toBe('a\nb');
    const state = build([seg(0, { text: 'a\r\nb' }), seg(1)]);
    expect(state.doc.lines).toBe(2);
    expect(serializeTranscriptEditorState(state)[0]!.text).toBe('a\nb');
  });

  it('maps a decoded character range onto the line', () => {
    const state = build([seg(0), seg(1, { text: 'ab\ncdef' })]);
    const from = lineFrom(state, 1);
    expect(segmentCharRangeToDocRange(state, 1, 2, 5)).toEqual({ from: from + 2, to: from + 5 });
    expect(segmentCharRangeToDocRange(state, 1, 5, 99)).toEqual({ from: from + 5, to: from + 7 });
    expect(segmentCharRangeToDocRange(state, 2, 0, 1)).toBeNull();
  });
});

describe('guards', () => {
  it('drops Backspace at a line start, a line-break insert, and typing over two lines', () => {
    const state = build(list(4));
    const at3 = lineFrom(state, 2);
    for (const changes of [{ from: at3 - 1, to: at3 }, { from: at3, insert: '\n' }, { from: at3 - 2, to: at3 + 1, insert: 'x' }]) {
      expect(state.update({ changes }).state.doc).toBe(state.doc);
    }
  });

  it.each([
    ['Backspace at a line start', 1, 0, 0, 'deleteContentBackward', true],
    ['Backspace at the first line start', 0, 0, 0, 'deleteContentBackward', false],
    ['Backspace inside a line', 1, 1, 1, 'deleteContentBackward', false],
    ['a word back from a line start', 1, 0, 0, 'deleteWordBackward', true],
    ['Delete at a line end', 0, 2, 2, 'deleteContentForward', true],
    ['Delete at the last line end', 2, 2, 2, 'deleteContentForward', false],
    ['Delete at a line start', 1, 0, 0, 'deleteContentForward', false],
    ['typing over two lines', 0, 1, 4, 'insertText', true],
    ['typing over part of one line', 1, 0, 2, 'insertText', false],
  ] as const)('the browser never edits across a line boundary: %s', (_name, line, from, to, type, refused) => {
    const s = build(list(3));
    const at = (off: number) => lineFrom(s, line) + off;
    const state = s.update({ selection: EditorSelection.single(at(from), to > 2 ? lineFrom(s, line + 1) + to - 3 : at(to)) }).state;
    expect(crossesLineBoundary(state, type)).toBe(refused);
  });

  it('pastes two lines into one line through the clipboard filter', () => {
    const state = build(list(2));
    const filtered = state.facet(EditorView.clipboardInputFilter).reduce((t, f) => f(t, state), 'x\ny');
    const next = state.update({ changes: { from: lineFrom(state, 1), insert: filtered } }).state;
    expect(next.doc.lines).toBe(2);
    expect(serializeTranscriptEditorState(next)[1]!.text).toBe('x\nyt1');
  });

  it('refuses typing into a frozen line but lets a structure rewrite through', () => {
    const state = build(list(3, (i) => ({ frozen: i === 1 })));
    expect(state.update({ changes: { from: lineFrom(state, 1) + 1, insert: 'x' } }).state.doc).toBe(state.doc);
    expect(state.update({ changes: { from: lineFrom(state, 2), insert: 'x' } }).state.doc.line(3).text).toBe('xt2');
  });
});

describe('metadata', () => {
  it('typing makes a finalized line manual_transcribe and leaves a manual one untouched', () => {
    const state = build(list(3, (i) => (i === 0 ? { text_stage: 'finalized', finalize_via: 'confirm_edit' } : { text_stage: 'manual_transcribe' })));
    const typed = state.update({ changes: { from: 0, insert: 'x' } }).state;
    expect(typed.field(segmentMetaField)[0]).toMatchObject({ stage: 'manual_transcribe', finalizeVia: null });
    const again = typed.update({ changes: { from: lineFrom(typed, 1), insert: 'y' } }).state;
    expect(again.field(segmentMetaField)).toBe(typed.field(segmentMetaField));
  });

  it('holds uid, bounds, frozen and note presence per line', () => {
    const state = build([seg(0, { uid: '', annotation: '  ', frozen: true }), seg(1, { annotation: 'n' })]);
    expect(state.field(segmentMetaField).map((m) => [m.uid, m.frozen, m.hasAnnotation])).toEqual([
      ['idx-0', true, false],
      ['u1', false, true],
    ]);
  });
});

describe('selection', () => {
  it('seeds the primary clamped into the document', () => {
    const state = build(list(10), 50);
    expect(sel(state)).toEqual({ set: [9], anchor: 9, primary: 9 });
    expect(state.doc.lineAt(state.selection.main.head).number).toBe(10);
  });

  it('Shift extends from the anchor; Ctrl toggles; toggling the only row leaves {0}', () => {
    let state = build(list(12));
    const apply = (idx: number, o: { shiftKey?: boolean; toggle?: boolean } = {}) => {
      state = state.update(selectSegmentTransaction(state, idx, o)!).state;
      return sel(state);
    };
    apply(7);
    expect(apply(2, { shiftKey: true })).toEqual({ set: [2, 3, 4, 5, 6, 7], anchor: 7, primary: 2 });
    expect(apply(9, { shiftKey: true })).toEqual({ set: [7, 8, 9], anchor: 7, primary: 9 });
    expect(apply(11, { toggle: true })).toEqual({ set: [7, 8, 9, 11], anchor: 7, primary: 11 });
    expect(apply(11, { toggle: true })).toEqual({ set: [7, 8, 9], anchor: 7, primary: 7 });
    apply(5);
    expect(apply(5, { toggle: true })).toEqual({ set: [0], anchor: 0, primary: 0 });
    expect(state.selection.main.head).toBe(0);
  });

  it('a caret move inside another line does not move the primary', () => {
    const state = build(list(5), 1);
    expect(primarySegmentIdx(state.update({ selection: { anchor: lineFrom(state, 3) } }).state)).toBe(1);
  });

  it('↓ steps over rows the filter hides; none past the last visible', () => {
    const criteria = { ...toggleSegmentStageFilter(DEFAULT_SEGMENT_LIST_FILTER, 'finalized') };
    let state = build(list(12, (i) => (i >= 4 && i <= 9 ? { text_stage: 'finalized' } : {})), 3);
    state = state.update({ effects: setTranscriptFilterCriteriaEffect.of(criteria) }).state;
    const hidden = state.field(transcriptFilterVisibilityField).hiddenRuns;
    expect(hidden).toEqual([{ fromIdx: 4, toIdxInclusive: 9 }]);
    const down = movePrimarySegmentTransaction(state, 1)!;
    expect(down.target).toBe(10);
    state = state.update(movePrimarySegmentTransaction(state.update(down.spec).state, 1)!.spec).state;
    expect(movePrimarySegmentTransaction(state, 1)).toBeNull();
  });

  it('hidden runs are the maximal hidden stretches', () => {
    expect(computeFilterHiddenRuns(6, new Set([1, 4]))).toEqual([
      { fromIdx: 0, toIdxInclusive: 0 },
      { fromIdx: 2, toIdxInclusive: 3 },
      { fromIdx: 5, toIdxInclusive: 5 },
    ]);
    expect(computeFilterHiddenRuns(6, null)).toEqual([]);
  });
});

describe('drift from the host list', () => {
  const segments = list(3);
  const state = build(segments);
  it.each([
    ['the same list', segments, { length: false, text: false, meta: false }],
    ['a frozen flag only', segments.map((s, i) => (i === 1 ? { ...s, frozen: true } : s)), { length: false, text: false, meta: true }],
    ['a time within half a millisecond', segments.map((s, i) => (i === 1 ? { ...s, end_sec: s.end_sec + 0.0004 } : s)), { length: false, text: false, meta: false }],
    ['a text', segments.map((s, i) => (i === 2 ? { ...s, text: 'x' } : s)), { length: false, text: true, meta: false }],
    ['one segment fewer', segments.slice(1), { length: true, text: true, meta: true }],
  ])('%s', (_n, host, want) => {
    expect(computeTranscriptDrift(state, host)).toEqual(want);
  });
});

describe('row metrics and the row-height drag', () => {
  it.each([
    [13, { contentLinePx: 22, minRowPx: 75, linePadPx: 26 }],
    [32, { contentLinePx: 55, minRowPx: 79, linePadPx: 12 }],
    [99, { fontPx: 44 }],
  ])('font %i px', (f, want) => {
    expect(transcriptEditorRowMetrics(f)).toMatchObject(want);
  });

  it('steps 1 px per 8 px dragged after 4 px, within 11..44', () => {
    expect(fontPxAfterRowDrag(13, 17)).toBe(15);
    expect(fontPxAfterRowDrag(13, 3)).toBeNull();
    expect(fontPxAfterRowDrag(13, -200)).toBe(11);
    expect(SEGMENT_LANE_ROW_PX).toBe(68);
    expect(transcriptFontPxFromSegmentRowPx(68)).toBe(13);
  });
});

describe('gutter clicks on collapsed rows', () => {
  it('land on the first visible row after the hidden run, or the stamped marker', () => {
    let state = build(list(10, (i) => (i >= 3 && i <= 6 ? { text_stage: 'finalized' } : {})));
    state = state.update({ effects: setTranscriptFilterCriteriaEffect.of(toggleSegmentStageFilter(DEFAULT_SEGMENT_LIST_FILTER, 'finalized')) }).state;
    expect(resolveTranscriptGutterSegmentIdx(state, lineFrom(state, 3), null)).toBe(7);
    const marker = document.createElement('div');
    marker.setAttribute('data-cm-segment-idx', '8');
    expect(resolveTranscriptGutterSegmentIdx(state, lineFrom(state, 3), { target: marker } as unknown as Event)).toBe(8);
  });
});
