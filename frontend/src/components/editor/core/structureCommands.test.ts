// Structure and text commands on a live editor view, and the way their
// results reach the host's list.
import { Compartment, EditorSelection } from '@codemirror/state';
import { EditorView, runScopeHandlers } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SegmentDto } from '../../../ipc/types/project';
import { buildTranscriptEditorState, serializeTranscriptEditorState } from './buildTranscriptEditorState';
import { primarySegmentIdx } from './selectionField';
import {
  deleteSegmentIndicesCommand,
  mergeWithNextCommand,
  splitSegmentAtMidpointCommand,
  splitSegmentAtTimeCommand,
} from './structureCommands';
import { persistTranscriptStructureFromView } from './structurePersistence';
import { resolveTranscriptClipboardRange } from './transcriptClipboard';
import { buildTranscriptEditorCoreExtensions, type TranscriptEditorHostHandlers } from './transcriptEditorCoreMount';
import { registerTranscriptEditorView } from './transcriptEditorViewRegistry';
import { makeSegment } from '../../../testing/rows';

const seg = (i: number, over: Partial<SegmentDto> = {}): SegmentDto =>
  makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 3, end_sec: i * 3 + 3, text: `t${i}`, confidence: 0.9, ...over });

let view: EditorView;
let releaseView = () => {};
let handlers: TranscriptEditorHostHandlers;
let transactions: number;

function mount(segments: SegmentDto[]): EditorView {
  handlers = {};
  transactions = 0;
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const extensions = [
    buildTranscriptEditorCoreExtensions({
      handlers: { current: handlers } as never,
      appearance: { fontPx: 16, fontFamily: 'inherit', fontWeight: 500, fontItalic: false },
      appearanceCompartment: new Compartment(),
    }),
    EditorView.updateListener.of((u) => {
      if (u.docChanged) transactions += u.transactions.filter((t) => t.docChanged).length;
    }),
  ];
  view = new EditorView({ state: buildTranscriptEditorState(segments, { extensions }), parent });
  releaseView = registerTranscriptEditorView(view);
  return view;
}

const texts = () => serializeTranscriptEditorState(view.state).map((s) => s.text);

afterEach(() => {
  releaseView();
  view?.destroy();
  vi.useRealTimers();
});

describe('structure commands', () => {
  it('a merge publishes one segment with the second one\'s note and low-confidence mark; the rest stays as it was', () => {
    const baseline = Array.from({ length: 5 }, (_, i) =>
      seg(i, i === 3 ? { annotation: '核对人名', low_confidence: true, confidence: 0.2, detail: 'engine' } : {}),
    );
    mount(baseline);
    expect(mergeWithNextCommand(view, baseline, 2)).toBe(true);
    let published: SegmentDto[] = [];
    const pushUndo = vi.fn();
    expect(persistTranscriptStructureFromView(baseline, { pushUndo, publishStructure: (l) => (published = l) })).not.toBe(false);
    expect(pushUndo).toHaveBeenCalledOnce();
    expect(published).toHaveLength(4);
    expect(published[2]).toMatchObject({ uid: 'u2', idx: 2, start_sec: 6, end_sec: 12, text: 't2 t3', annotation: '核对人名', low_confidence: true, confidence: 0.2, detail: 'engine' });
    expect(published[0]).toEqual(baseline[0]);
    expect(published[3]).toEqual({ ...baseline[4], idx: 3 });
    expect(primarySegmentIdx(view.state)).toBe(2);
  });

  it('a split takes the live text of the line and gives the right half a new uid', () => {
    const baseline = [seg(0), seg(1, { text: 'abcdef' }), seg(2)];
    mount(baseline);
    const line = view.state.doc.line(2);
    view.dispatch({ changes: { from: line.to, insert: 'gh' } });
    expect(splitSegmentAtMidpointCommand(view, baseline, 1)).toBe(true);
    expect(texts()).toEqual(['t0', 'abcd', 'efgh', 't2']);
    let published: SegmentDto[] = [];
    persistTranscriptStructureFromView(baseline, { pushUndo: () => undefined, publishStructure: (l) => (published = l) });
    expect(published[1]).toMatchObject({ uid: 'u1', end_sec: 4.5, text: 'abcd' });
    expect(published[2]).toMatchObject({ start_sec: 4.5, end_sec: 6, kind: 'speech', confidence: null, text_stage: 'auto_transcribe' });
    expect(published[2]!.uid).not.toBe('u1');
    expect(primarySegmentIdx(view.state)).toBe(2);
  });

  it.each([
    [12.01, false, null],
    [13.5, true, 5],
  ])('splits at %s s: %s', (t, ok, primary) => {
    const baseline = Array.from({ length: 6 }, (_, i) => seg(i));
    mount(baseline);
    expect(splitSegmentAtTimeCommand(view, baseline, t)).toBe(ok);
    if (primary !== null) expect(primarySegmentIdx(view.state)).toBe(primary);
  });

  it('deletes a scattered set in one transaction', () => {
    const baseline = Array.from({ length: 12 }, (_, i) => seg(i));
    mount(baseline);
    expect(deleteSegmentIndicesCommand(view, baseline, [9, 2, 5, 5], 5)).toBe(true);
    expect(transactions).toBe(1);
    expect(texts()).toEqual(['t0', 't1', 't3', 't4', 't6', 't7', 't8', 't10', 't11']);
    expect(primarySegmentIdx(view.state)).toBe(4);
  });
});

describe('live typing to the host', () => {
  beforeEach(() => vi.useFakeTimers());

  it('batches two keystrokes into one projection 48 ms after the last, line by line with the live text', () => {
    mount(Array.from({ length: 10 }, (_, i) => seg(i)));
    const calls: Array<[number, string]> = [];
    handlers.updateSegmentText = (i, t) => calls.push([i, t]);
    view.dispatch({ changes: { from: view.state.doc.line(5).to, insert: 'a' } });
    vi.advanceTimersByTime(30);
    view.dispatch({ changes: { from: view.state.doc.line(8).to, insert: 'b' } });
    vi.advanceTimersByTime(47);
    expect(calls).toEqual([]);
    view.dispatch({ changes: { from: view.state.doc.line(5).to, insert: 'c' } });
    vi.advanceTimersByTime(48);
    expect(calls).toEqual([
      [4, 't4ac'],
      [7, 't7b'],
    ]);
  });
});

describe('clipboard range', () => {
  it('is the caret line when empty and nothing across two lines', () => {
    mount([seg(0, { text: 'a\nb' }), seg(1)]);
    view.dispatch({ selection: { anchor: 1 } });
    expect(resolveTranscriptClipboardRange(view)).toEqual({ from: 0, to: 3 });
    view.dispatch({ selection: EditorSelection.range(1, 5) });
    expect(resolveTranscriptClipboardRange(view)).toBeNull();
  });
});

describe('the transcript keymap', () => {
  it('runs undo and redo of the command table from their table keys, and holds no other shortcut', () => {
    mount([seg(0), seg(1)]);
    const ran: string[] = [];
    handlers.runCommand = (id) => ran.push(id);
    const press = (key: string, o: KeyboardEventInit = {}) => runScopeHandlers(view, new KeyboardEvent('keydown', { key, ctrlKey: true, ...o }), 'editor');
    expect(press('z', { code: 'KeyZ', keyCode: 90 })).toBe(true);
    // With Shift the key is the capital; the key code leads back to the binding.
    expect(press('Z', { code: 'KeyZ', keyCode: 90, shiftKey: true })).toBe(true);
    expect(press('y', { code: 'KeyY', keyCode: 89 })).toBe(true);
    expect(press('j', { code: 'KeyJ', keyCode: 74 })).toBe(false);
    expect(ran).toEqual(['edit.undo', 'edit.redo', 'edit.redo']);
  });

  it('merges a row with the next on Delete at its end, the caret staying where the row ended; elsewhere Delete is the editor\'s', () => {
    const baseline = [seg(0, { text: 'hello ' }), seg(1, { text: 'world' }), seg(2)];
    mount(baseline);
    const asked: unknown[] = [];
    handlers.runCommand = (id, args) => {
      asked.push([id, args]);
      if (id === 'segment.mergeNext' && args?.at !== undefined) mergeWithNextCommand(view, baseline, args.at);
    };
    const del = (pos: number) => {
      view.dispatch({ selection: EditorSelection.cursor(pos) });
      return runScopeHandlers(view, new KeyboardEvent('keydown', { key: 'Delete', keyCode: 46 }), 'editor');
    };
    expect(del(view.state.doc.line(1).to - 1)).toBe(false);
    expect(del(view.state.doc.line(3).to)).toBe(false);
    expect(asked).toEqual([]);
    expect(del(view.state.doc.line(1).to)).toBe(true);
    expect(asked).toEqual([['segment.mergeNext', { at: 0 }]]);
    expect(texts()).toEqual(['hello world', 't2']);
    expect(view.state.selection.main.head).toBe(5);
  });
});
