import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseFileViewState, readFileViewState, resolveRestoreSeekSec, writeFileViewState, fileViewStateStorageKey } from './fileViewState';
import {
  armFileViewRestore,
  clearFileViewRestore,
  peekFileViewRestoreForFile,
  scheduleClearFileViewRestoreWhenSettled,
  shouldSkipMediaResetForFileViewRestore,
  shouldSuppressSegmentSelectSeekForFileViewRestore,
  markFileViewRestorePlayheadApplied,
} from './fileViewStateBridge';

const stored = (over: Record<string, unknown> = {}) =>
  JSON.stringify({ playheadSec: 12, selectedSegmentUid: 'u3', tierScrollLeftPx: 40, layoutPxPerSec: 120, updatedAtMs: 1, ...over });

describe('restore targets', () => {
  it.each([
    ['segment near the end restarts', { playheadSec: 0, segmentStartSec: 118, durationSec: 119.5 }, 0],
    ['segment start', { playheadSec: 50, segmentStartSec: 42.5, durationSec: 600 }, 42.5],
    ['segment start before the duration is known', { playheadSec: 0, segmentStartSec: 42.5, durationSec: 0 }, 42.5],
    ['playhead with a second of preroll', { playheadSec: 30, segmentStartSec: null, durationSec: 600 }, 29],
    ['playhead near the start', { playheadSec: 0.4, segmentStartSec: null, durationSec: 600 }, 0],
    ['playhead near the end', { playheadSec: 599, segmentStartSec: null, durationSec: 600 }, 0],
  ])('%s', (_name, args, expected) => {
    expect(resolveRestoreSeekSec(args)).toBeCloseTo(expected, 6);
  });

  it.each([
    ['valid', stored(), { selectedSegmentUid: 'u3', layoutPxPerSec: 120 }],
    ['zoom above the range is clamped', stored({ layoutPxPerSec: 900 }), { layoutPxPerSec: 480 }],
    ['no selection', stored({ selectedSegmentUid: null }), { selectedSegmentUid: null }],
  ])('reads %s', (_name, raw, expected) => {
    expect(parseFileViewState(raw)).toMatchObject(expected);
  });

  it.each([
    ['empty uid', stored({ selectedSegmentUid: '' })],
    ['negative playhead', stored({ playheadSec: -1 })],
    ['zero zoom', stored({ layoutPxPerSec: 0 })],
    ['negative scroll', stored({ tierScrollLeftPx: -3 })],
    ['missing time', stored({ updatedAtMs: 'x' })],
    ['not JSON', '{oops'],
    ['an array', '[]'],
  ])('rejects %s as a whole', (_name, raw) => {
    expect(parseFileViewState(raw)).toBeNull();
  });

  it('writes a clamped record that reads back', () => {
    writeFileViewState('f9', { playheadSec: -2, selectedSegmentUid: 'u1', tierScrollLeftPx: 10, layoutPxPerSec: 900 }, 5);
    expect(readFileViewState('f9')).toEqual({ playheadSec: 0, selectedSegmentUid: 'u1', tierScrollLeftPx: 10, layoutPxPerSec: 480, updatedAtMs: 5 });
    localStorage.setItem(fileViewStateStorageKey('f9'), stored({ selectedSegmentUid: '' }));
    expect(readFileViewState('f9')).toBeNull();
  });
});

describe('pending restore', () => {
  afterEach(() => {
    clearFileViewRestore();
    vi.useRealTimers();
  });

  it('belongs to one file, is replaced by the next, and settles 1 s after scroll and seek', () => {
    vi.useFakeTimers();
    armFileViewRestore('a', { playheadSec: 0, selectedSegmentUid: 'u1', layoutPxPerSec: 100 });
    armFileViewRestore('b', { playheadSec: 0, selectedSegmentUid: 'u2', layoutPxPerSec: null });
    expect(peekFileViewRestoreForFile('a')).toBeNull();
    const p = peekFileViewRestoreForFile('b')!;
    expect(p.zoomApplied).toBe(true);
    expect(shouldSkipMediaResetForFileViewRestore(p, 'b')).toBe(true);
    expect(shouldSuppressSegmentSelectSeekForFileViewRestore()).toBe(true);
    p.scrollApplied = true;
    scheduleClearFileViewRestoreWhenSettled('b');
    vi.advanceTimersByTime(2000);
    expect(peekFileViewRestoreForFile('b')).toBe(p);
    p.seekApplied = true;
    scheduleClearFileViewRestoreWhenSettled('b');
    vi.advanceTimersByTime(999);
    expect(peekFileViewRestoreForFile('b')).toBe(p);
    vi.advanceTimersByTime(1);
    expect(peekFileViewRestoreForFile('b')).toBeNull();
  });

  it('keeps suppressing select-then-seek for the window after the seek', () => {
    markFileViewRestorePlayheadApplied(2500, 1000);
    expect(shouldSuppressSegmentSelectSeekForFileViewRestore(3000)).toBe(true);
    expect(shouldSuppressSegmentSelectSeekForFileViewRestore(3600)).toBe(false);
  });
});
