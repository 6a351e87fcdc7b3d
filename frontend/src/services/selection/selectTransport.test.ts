import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SegmentSelectSource } from '../waveform/waveformViewMode';
import { SegmentKeyboardBurst } from './listKeyboardBurst';
import { nextListSelectSource } from './segmentListSelectSource';
import { markWaveformSegmentPreviewViewportSynced, selectSegmentTransport, shouldRevealOnSegmentSelect, shouldSeekAfterSegmentSelect, type SelectTransportDeps } from './selectTransport';

function rig(o: { projection?: number; editor?: number } = {}) {
  const calls: string[] = [];
  const state = { projection: o.projection ?? 2, editor: o.editor ?? 2 };
  const deps: SelectTransportDeps = {
    isBusy: () => false,
    hasSegment: (i) => i >= 0 && i < 10,
    effectivePrimary: () => (state.projection >= 0 ? state.projection : state.editor),
    projectionPrimary: () => state.projection,
    editorPrimary: () => state.editor,
    isRestoreInProgress: () => false,
    dispatchEditorSelection: (i) => {
      if (state.projection === i) return;
      state.projection = i;
      calls.push(`editor ${i}`);
    },
    setSelectedIdxRefs: (i) => (state.editor = i),
    lastSourceRef: { current: 'waveform' as SegmentSelectSource },
    notifyPlaybackFollowSegmentSelect: (i) => calls.push(`follow ${i}`),
    beginGlobalPlayback: (i) => calls.push(`listen ${i}`),
    clearBlankGlobalSpaceArm: () => undefined,
    scrollTranscriptTo: (i, why) => calls.push(`scroll ${i} ${why}`),
    scheduleRevealSelectedSegment: (s, i) => calls.push(`later ${s} ${i}`),
    revealSelectedSegmentNow: (i) => calls.push(`reveal ${i}`),
    cancelPendingSelectionReveal: () => undefined,
    syncSeek: (i) => calls.push(`seek ${i}`),
    syncReveal: (i, r) => calls.push(`fit ${i}${r.forceBandPaint ? ' paint' : ''}`),
    flushTierFrame: () => calls.push('flush'),
    focusWaveformShell: () => calls.push('focus'),
  };
  return { deps, calls, state };
}

describe('select transport', () => {
  it('a list click whose row the editor already selected still seeks (baseline: the editor primary)', () => {
    const r = rig({ projection: 5, editor: 2 });
    selectSegmentTransport(5, 'list', { shiftKey: false, toggle: false }, r.deps);
    expect(r.calls).toEqual(['follow 5', 'listen 5', 'seek 5', 'reveal 5']);
  });

  it('a waveform select previewed on pointer-down neither seeks nor reveals again', () => {
    const r = rig();
    markWaveformSegmentPreviewViewportSynced(7, 'wfseg-1');
    selectSegmentTransport(7, 'waveform', { previewSessionId: 'wfseg-1' }, r.deps);
    expect(r.calls).toEqual(['editor 7', 'focus']);
  });

  it('a forced waveform select (pointer-up while playing) seeks without fitting the viewport', () => {
    const r = rig({ projection: 7, editor: 7 });
    selectSegmentTransport(7, 'waveform', { forceSeek: true }, r.deps);
    expect(r.calls).toEqual(['seek 7', 'flush', 'focus']);
  });

  it('context menu and multi-select never seek or reveal; a held ↓ step only scrolls the transcript', () => {
    const r = rig();
    selectSegmentTransport(4, 'contextMenu', {}, r.deps);
    selectSegmentTransport(6, 'listKeyboard', { burst: true }, r.deps);
    expect(r.calls).toEqual(['editor 4', 'follow 6', 'editor 6', 'scroll 6 burst', 'later listKeyboard 6']);
  });

  it.each([
    ['list', 3, 3, 5, false, false],
    ['listAdvance', 5, 3, 5, false, true],
    ['waveform', 4, 4, 3, true, true],
    ['waveform', 4, 4, 4, false, false],
    ['multiSelect', 4, 1, 1, false, false],
  ] as const)('%s at %i: seek %s', (source, idx, editor, projection, force, seek) => {
    expect(shouldSeekAfterSegmentSelect({ source, idx, editorPrimary: editor, projectionPrimary: projection, forceSeek: force })).toBe(seek);
  });

  it('reveals list selections always, waveform ones only when the primary changes', () => {
    expect(shouldRevealOnSegmentSelect({ source: 'list', idxChanged: false })).toBe(true);
    expect(shouldRevealOnSegmentSelect({ source: 'waveform', idxChanged: false })).toBe(false);
    expect(shouldRevealOnSegmentSelect({ source: 'waveform', idxChanged: true, forceSeek: true })).toBe(false);
  });

  it('selections without options 300 ms apart advance; 500 ms apart do not', () => {
    expect(nextListSelectSource(1000, 1300)).toBe('listAdvance');
    expect(nextListSelectSource(1000, 1500)).toBe('list');
    expect(nextListSelectSource(null, 1500)).toBe('list');
  });
});

describe('keyboard burst', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  it('three steps in one frame: the first at once, the third at the frame, the second never; release commits the last', () => {
    const applied: number[] = [];
    const committed: number[] = [];
    const b = new SegmentKeyboardBurst({
      applyStep: (i) => applied.push(i),
      effectivePrimary: () => 0,
      isValidIndex: (i) => i >= 0 && i < 100,
      commit: (i) => committed.push(i),
      focusSegmentText: () => undefined,
      cancelPendingReveals: () => undefined,
      finalizeViewport: () => committed.push(-1),
    });
    b.scheduleAdvanceToSegment(1);
    b.scheduleAdvanceToSegment(2);
    b.scheduleAdvanceToSegment(3);
    expect(applied).toEqual([1]);
    vi.advanceTimersToNextFrame();
    expect(applied).toEqual([1, 3]);
    b.scheduleAdvanceToSegment(4);
    b.finalizeListKeyboardBurst();
    expect(applied).toEqual([1, 3, 4]);
    expect(committed).toEqual([4]);
    expect(b.isActive).toBe(false);
  });
});
