import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { coalesceFrozenRanges, resolveFrozenPlaybackSkipTargetSec } from './frozenPlaybackSkip';
import { SegmentPlaybackController, type PlaybackSegment } from './segmentPlaybackController';
import { armSegmentPlaybackSession, resolveSegmentBoundArmAfterPlayStart, resolveSessionTogglePlay } from './segmentPlaybackRules';
import { resolveSegmentIdxContainingPlayhead } from './segmentPlaybackStructureRemap';
import type { MediaPlaybackHost } from './transportTypes';

describe('end bound arming', () => {
  it.each([
    // [play start, positions, index of the position that stops (or -1)]
    ['restart from the start: a stale end position neither arms nor stops', 10, [20.0, 10.01, 15, 19.99], 3],
    ['from 19.97: 19.98 and 20.0 do nothing, 20.03 arms and stops', 19.97, [19.98, 20.0, 20.03], 2],
    ['from the middle: armed at once', 15, [19.9, 19.985], 1],
  ])('%s', (_label, startAt, positions, stopAt) => {
    const { bound } = resolveSegmentBoundArmAfterPlayStart(startAt as number, { start_sec: 10, end_sec: 20 }, 1);
    expect(bound).not.toBeNull();
    let stopped = -1;
    (positions as number[]).forEach((t, i) => {
      if (stopped >= 0 || !armSegmentPlaybackSession(bound!, t)) return;
      if (t >= bound!.endSec - 0.016) stopped = i;
    });
    expect(stopped).toBe(stopAt);
  });

  it('a play from the gap after the segment has no bound', () => {
    expect(resolveSegmentBoundArmAfterPlayStart(22, { start_sec: 10, end_sec: 20 }, 3)).toEqual({ bound: null, unbounded: true });
  });
});

describe('frozen windows', () => {
  it('joins frozen segments that touch within 20 ms and skips to the window end', () => {
    const w = coalesceFrozenRanges([
      { start_sec: 0, end_sec: 5 },
      { start_sec: 30, end_sec: 32, frozen: true },
      { start_sec: 32.01, end_sec: 35, frozen: true },
      { start_sec: 40, end_sec: 41, frozen: true },
      { start_sec: 50, end_sec: 50, frozen: true },
    ]);
    expect(w).toEqual([
      { start: 30, end: 35 },
      { start: 40, end: 41 },
    ]);
    expect(resolveFrozenPlaybackSkipTargetSec(w, 30.02)).toBe(35);
    expect(resolveFrozenPlaybackSkipTargetSec(w, 34.99)).toBeNull();
    expect(resolveFrozenPlaybackSkipTargetSec(w, 29.99)).toBeNull();
  });
});

describe('Space decisions', () => {
  it('a segment session resumes the selection when it moved elsewhere', () => {
    const base = { isPlaying: false, session: { kind: 'segment' as const, idx: 4 }, segmentStillExists: true, preferGlobalSpace: false };
    expect(resolveSessionTogglePlay({ ...base, playheadContainingIdx: 4, selectedSegmentIdx: 7 })).toEqual({ kind: 'resumeSegment', idx: 7 });
    expect(resolveSessionTogglePlay({ ...base, playheadContainingIdx: 4, selectedSegmentIdx: 4 })).toEqual({ kind: 'resumeSegment', idx: 4 });
    expect(resolveSessionTogglePlay({ ...base, session: null, playheadContainingIdx: -1, selectedSegmentIdx: null })).toEqual({ kind: 'startGlobal' });
    expect(resolveSessionTogglePlay({ ...base, session: null, preferGlobalSpace: true, playheadContainingIdx: 2, selectedSegmentIdx: 2 })).toEqual({ kind: 'startGlobal' });
    expect(resolveSessionTogglePlay({ ...base, isPlaying: true, playheadContainingIdx: 4, selectedSegmentIdx: 4 })).toEqual({ kind: 'pauseKeepingSession' });
  });

  it('the playhead segment: seams go right, the end of the last one counts, gaps take the nearest', () => {
    const s = [
      { start_sec: 0, end_sec: 5 },
      { start_sec: 5, end_sec: 10 },
      { start_sec: 14, end_sec: 20 },
    ];
    expect([5, 20.04, 11, 12, 13, NaN].map((t) => resolveSegmentIdxContainingPlayhead(s, t))).toEqual([1, 2, 1, 2, 2, 0]);
  });
});

/** A media host driven by the test: play and pause settle at once, time moves when told. */
class FakeHost implements MediaPlaybackHost {
  time = 0;
  playing = false;
  log: string[] = [];
  gateHost = this;
  isNative = true;
  async play() {
    this.playing = true;
    this.log.push(`play@${this.time}`);
  }
  async pause() {
    this.playing = false;
    this.log.push(`pause@${this.time}`);
  }
  async setTime(t: number) {
    this.time = t;
    this.log.push(`seek ${t}`);
  }
  getCurrentTime = () => this.time;
  getDisplayTime = () => this.time;
  isPlaying = () => this.playing;
  setPlaybackRate = () => undefined;
}

function rig(segments: PlaybackSegment[], selected = 0) {
  const host = new FakeHost();
  let display = 0;
  const state = { segments, selected };
  const chrome: boolean[] = [];
  const ctl = new SegmentPlaybackController({
    getHost: () => host,
    isReady: () => true,
    getSegments: () => state.segments,
    getSelectedIdx: () => state.selected,
    getDisplayPlayhead: () => display,
    getAuthorityPlayhead: () => host.time,
    applyGlobalPlaybackRate: () => undefined,
    segmentSeek: async (t) => {
      display = t;
      await host.setTime(t);
    },
    syncDisplayPlayheadAfterSeek: (t) => {
      display = t;
    },
    onChange: () => chrome.push(ctl.isSelectedSegmentPlaying),
    log: () => undefined,
  });
  /** The media moves to t and a frame reports it. */
  const tick = (t: number) => {
    host.time = t;
    display = t;
    ctl.onPlaybackTick(t);
  };
  return { host, ctl, state, chrome, tick, display: () => display };
}

describe('segment playback controller', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('plays a segment to its end, latches the needle at the end, and Space replays from the start', async () => {
    const r = rig([{ start_sec: 10, end_sec: 20 }]);
    await r.ctl.playSegmentAtIndex(0);
    expect(r.host.log).toEqual(['seek 10', 'play@10']);
    expect(r.ctl.isSelectedSegmentPlaying).toBe(true);
    r.tick(20.0); // stale end position right after the start
    expect(r.host.playing).toBe(true);
    r.tick(10.01);
    r.tick(19.99);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.host.playing).toBe(false);
    expect(r.display()).toBe(20);
    expect(r.ctl.isSelectedSegmentPlaying).toBe(false);
    r.host.log = [];
    await r.ctl.togglePlay();
    expect(r.host.log).toEqual(['seek 10', 'play@10']);
  });

  it('loops without the Play chrome flashing between iterations', async () => {
    const r = rig([{ start_sec: 10, end_sec: 20 }]);
    r.ctl.handleToggleSelectedWaveformLoop();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.ctl.segmentLoopPlayback).toBe(true);
    r.chrome.length = 0;
    r.tick(10.01);
    r.tick(19.99);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.host.playing).toBe(false);
    r.ctl.syncSelectedSegmentPlayingUi();
    r.ctl.onHostPauseOrFinish();
    await vi.advanceTimersByTimeAsync(20);
    expect(r.host.playing).toBe(true);
    expect(r.host.log.slice(-2)).toEqual(['seek 10', 'play@10']);
    expect(r.chrome).not.toContain(false);
  });

  it('global play skips the frozen window in one jump', async () => {
    const r = rig([
      { start_sec: 0, end_sec: 29 },
      { start_sec: 30, end_sec: 32, frozen: true },
      { start_sec: 32.01, end_sec: 35, frozen: true },
      { start_sec: 36, end_sec: 40 },
    ]);
    r.host.time = 29;
    await r.ctl.toggleGlobalPlay();
    expect(r.host.playing).toBe(true);
    r.tick(29.5);
    r.tick(30.02);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.host.log.filter((l) => l.startsWith('seek'))).toEqual(['seek 35']);
    expect(r.display()).toBe(35);
    r.tick(35.5);
    expect(r.host.log.filter((l) => l.startsWith('seek'))).toEqual(['seek 35']);
  });

  it('after a merge a natural end becomes a pause anchor; Space resumes from it', async () => {
    const r = rig([
      { start_sec: 10, end_sec: 15 },
      { start_sec: 15, end_sec: 20 },
    ]);
    await r.ctl.playSegmentAtIndex(0);
    r.tick(10.01);
    r.tick(14.99);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.ctl.resumeMarkers.autoStoppedSegmentIdx).toBe(0);
    const merged = [{ start_sec: 10, end_sec: 20 }];
    expect(r.ctl.remapPlaybackAfterStructureChange(15, merged)).toBe(0);
    expect(r.ctl.resumeMarkers).toEqual({ autoStoppedSegmentIdx: null, pausedResumeAnchor: { idx: 0, timeSec: 15 } });
    r.state.segments = merged;
    r.host.log = [];
    await r.ctl.togglePlay();
    expect(r.host.log).toEqual(['seek 15', 'play@15']);
  });

  it('a delete remaps only a sticky segment session', async () => {
    const r = rig([
      { start_sec: 0, end_sec: 5 },
      { start_sec: 5, end_sec: 10 },
      { start_sec: 10, end_sec: 15 },
    ], 2);
    r.ctl.remapSessionAfterDelete(12, [{ start_sec: 0, end_sec: 5 }, { start_sec: 10, end_sec: 15 }]);
    expect(r.ctl.getPlaybackSession()).toBeNull();
    await r.ctl.playSegmentAtIndex(2);
    r.tick(12);
    r.ctl.pauseMediaKeepingSession();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.ctl.getPlaybackSession()).toEqual({ kind: 'segment', idx: 2 });
    r.ctl.remapSessionAfterDelete(12, [{ start_sec: 0, end_sec: 5 }, { start_sec: 10, end_sec: 15 }]);
    expect(r.ctl.getPlaybackSession()).toEqual({ kind: 'segment', idx: 1 });
    expect(r.ctl.resumeMarkers.pausedResumeAnchor).toEqual({ idx: 1, timeSec: 12 });
  });

  it('the toolbar leaves segment playback without stopping: no bound remains', async () => {
    const r = rig([{ start_sec: 10, end_sec: 20 }]);
    await r.ctl.playSegmentAtIndex(0);
    r.tick(15);
    await r.ctl.toggleGlobalPlay();
    r.tick(19.99);
    r.tick(20.5);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.host.playing).toBe(true);
    expect(r.ctl.getPlaybackSession()).toEqual({ kind: 'global' });
  });
});
