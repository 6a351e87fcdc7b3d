// The staged restore of a reopened file against a live transcript editor:
// it selects the saved segment once and then lets the user's selection be.
import { Compartment } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { act, type RefObject } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { armFileViewRestore, clearFileViewRestore, peekFileViewRestoreForFile } from '../../services/editor/fileViewStateBridge';
import { makeSegment } from '../../testing/rows';
import { buildTranscriptEditorState } from './core/buildTranscriptEditorState';
import { selectSegmentCommand } from './core/selectionCommands';
import { primarySegmentIdx } from './core/selectionField';
import { buildTranscriptEditorCoreExtensions } from './core/transcriptEditorCoreMount';
import { registerTranscriptEditorView } from './core/transcriptEditorViewRegistry';
import { useFileViewStateRestoreEffect } from './useFileViewStateRestoreEffect';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const segments: SegmentDto[] = Array.from({ length: 10 }, (_, i) => makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 1.5, text: `段${i}` }));

let view: EditorView;
let releaseView = () => {};
let root: Root;
const selected: number[] = [];

function Harness() {
  useFileViewStateRestoreEffect({
    fileId: 'f1',
    mediaUrl: null,
    mediaDurationSec: 0,
    layoutPxPerSec: 56,
    isReady: false,
    segments,
    setPxPerSec: () => undefined,
    seek: async () => undefined,
    selectSegmentAt: (idx) => void selected.push(idx),
    suppressPlaybackFollowForSelectionSeek: () => undefined,
    syncDisplayPlayheadAfterSeek: () => undefined,
    revealTimeRange: () => undefined,
    tierScrollRef: { current: null } as RefObject<HTMLElement | null>,
  });
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  selected.length = 0;
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  const extensions = buildTranscriptEditorCoreExtensions({
    handlers: { current: {} } as never,
    appearance: { fontPx: 16, fontFamily: 'inherit', fontWeight: 500, fontItalic: false },
    appearanceCompartment: new Compartment(),
  });
  view = new EditorView({ state: buildTranscriptEditorState(segments, { extensions }), parent });
  releaseView = registerTranscriptEditorView(view);
  root = createRoot(document.createElement('div'));
});
afterEach(() => {
  act(() => root.unmount());
  clearFileViewRestore();
  releaseView();
  view.destroy();
  vi.useRealTimers();
});

describe('restoring a reopened file without a recording', () => {
  it('selects the saved row once, then every click of the user stands, and the restore settles', () => {
    armFileViewRestore('f1', { playheadSec: 3, selectedSegmentUid: 'u2', layoutPxPerSec: 56 });
    act(() => root.render(<Harness />));
    act(() => vi.advanceTimersByTime(100));
    expect(primarySegmentIdx(view.state)).toBe(2);
    expect(selected).toEqual([2]);
    for (const idx of [6, 0, 4, 8]) {
      selectSegmentCommand(view, idx, { scrollIntoView: false });
      act(() => vi.advanceTimersByTime(300));
      expect(primarySegmentIdx(view.state)).toBe(idx);
    }
    expect(selected).toEqual([2]);
    act(() => vi.advanceTimersByTime(1500));
    expect(peekFileViewRestoreForFile('f1')).toBeNull();
  });
});
