import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readPlaybackFractionalPx, setPlaybackFractionalPx } from '../waveform/tierScrollFrameCoordinator';
import { calculatePlaybackFollowGeometry, resolvePlaybackScrollFollowTargetPx, shouldSkipInteractiveSeekViewportSnap, sinkPlaybackFollowOffset, type PlaybackFollowGeometryInput } from './playbackScrollFollow';
import { TranscriptPlaybackFollow, type TranscriptFollowEditor } from './transcriptPlaybackFollow';
import { PlayheadLabelClock, resolveWaveformPlayheadChromeMode, VisualPlayheadClock } from './visualPlayheadClock';

// 100 s over 10 000 px: 1 s = 100 px.
const base = { timelineWidthPx: 10_000, durationSec: 100, viewportWidthPx: 1000 };

describe('scroll follow geometry', () => {
  it('edge: the middle band scrolls nothing; past 88 % the page turn rides on the offset until it reaches 850 px', () => {
    const at = (x: number, scroll: number, fractionalPx: number): ReturnType<typeof calculatePlaybackFollowGeometry> =>
      calculatePlaybackFollowGeometry({ ...base, mode: 'edge', timeSec: x / 100, currentScrollLeftPx: scroll, fractionalPx, subpixel: true });
    expect(at(879.9, 0, 0)).toMatchObject({ scrollWritePx: null, fractionalPx: 0, edgeFollowDriving: false });
    const start = at(881, 0, 0);
    expect(start.scrollWritePx).toBeNull();
    expect(start.fractionalPx).toBeCloseTo(731);
    expect(start.snapshot.playheadViewportLeftPx).toBe(150);
    const reconcile = at(1000.4, 0, 849);
    expect(reconcile.scrollWritePx).toBe(850);
    expect(Math.abs(reconcile.fractionalPx)).toBeLessThan(0.5);
    // Back in the middle band: the remaining fraction sinks into the scroll.
    const sink = at(1010, 850, 0.4);
    expect(sink).toMatchObject({ scrollWritePx: 850, fractionalPx: 0, edgeFollowDriving: false });
  });

  it('center: the offset grows each frame and at 200 px becomes a scroll write', () => {
    const g = (t: number, scroll: number): ReturnType<typeof calculatePlaybackFollowGeometry> =>
      calculatePlaybackFollowGeometry({ ...base, mode: 'center', timeSec: t, currentScrollLeftPx: scroll, fractionalPx: 0, subpixel: true });
    expect(g(50, 4500)).toMatchObject({ scrollWritePx: null, centerFollowDriving: true });
    expect(g(50, 4500).fractionalPx).toBeCloseTo(0);
    expect(g(51.5, 4500).fractionalPx).toBeCloseTo(150);
    const jump = g(52.005, 4500);
    expect(jump.scrollWritePx).toBe(4701);
    expect(Math.abs(jump.fractionalPx)).toBeLessThanOrEqual(0.5);
    expect(jump.snapshot.playheadViewportLeftPx).toBe(500);
  });

  it('stopping with an offset of 37.4 px writes scroll + 37 and resets the offset', () => {
    setPlaybackFractionalPx(37.4);
    const writes: number[] = [];
    sinkPlaybackFollowOffset({ scrollLeftPx: 1000, playbackFollowScroll: (px) => writes.push(px) });
    expect(writes).toEqual([1037]);
    expect(readPlaybackFractionalPx()).toBe(0);
  });

  it('paused: center rounds its target, edge leaves a middle-band playhead where it is', () => {
    const paused = (mode: 'center' | 'edge', t: number): PlaybackFollowGeometryInput => ({ ...base, mode, timeSec: t, currentScrollLeftPx: 0, fractionalPx: 37.4, subpixel: false });
    expect(calculatePlaybackFollowGeometry(paused('center', 20.004))).toMatchObject({ scrollWritePx: 1500, fractionalPx: 0 });
    expect(calculatePlaybackFollowGeometry(paused('edge', 5))).toMatchObject({ scrollWritePx: null, fractionalPx: 0 });
    expect(resolvePlaybackScrollFollowTargetPx({ ...base, mode: 'edge', timeSec: 99, currentScrollLeftPx: 0 })).toBe(9000);
    expect(shouldSkipInteractiveSeekViewportSnap({ suppressFollow: true, followMode: 'edge' })).toBe(true);
    expect(shouldSkipInteractiveSeekViewportSnap({ suppressFollow: true, followMode: 'center' })).toBe(false);
  });
});

describe('visual playhead clock', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function clock() {
    let engine = 10;
    const frames: number[] = [];
    const c = new VisualPlayheadClock({ getEngineDisplayTimeSec: () => engine, scheduleFrame: (t) => frames.push(t) });
    c.setInputs({ isReady: true, isPlaying: true, durationSec: 100, currentTimeSec: 10 });
    return { c, frames, setEngine: (t: number) => (engine = t) };
  }

  it('pins a seek until it lands, then refuses to go behind it for 500 ms', () => {
    const { c } = clock();
    c.beginVisualSeek(30);
    c.applyMediaTime(10.03, false);
    expect(c.getDisplayPlayheadTimeSec()).toBe(30);
    c.endVisualSeek(30);
    c.applyMediaTime(29.9, false);
    expect(c.getDisplayPlayheadTimeSec()).toBe(30);
    c.applyMediaTime(30.1, false);
    expect(c.getDisplayPlayheadTimeSec()).toBe(30.1);
  });

  it('a seek that never lands is released after 2 s', () => {
    const { c } = clock();
    c.beginVisualSeek(30);
    vi.advanceTimersByTime(1990);
    c.applyMediaTime(31, false);
    expect(c.getDisplayPlayheadTimeSec()).toBe(30);
    vi.advanceTimersByTime(20);
    c.applyMediaTime(31, false);
    expect(c.getDisplayPlayheadTimeSec()).toBe(31);
  });

  it('paused commits never pull the needle back by more than 20 ms', () => {
    const { c } = clock();
    c.setInputs({ isReady: true, isPlaying: false, durationSec: 100, currentTimeSec: 10 });
    c.syncDisplayPlayheadAfterSeek(15);
    c.setInputs({ isReady: true, isPlaying: false, durationSec: 100, currentTimeSec: 14.95 });
    expect(c.getDisplayPlayheadTimeSec()).toBe(15);
    c.setInputs({ isReady: true, isPlaying: false, durationSec: 100, currentTimeSec: 14.99 });
    expect(c.getDisplayPlayheadTimeSec()).toBe(14.99);
  });

  it('samples every frame while playing; the label moves at most every 250 ms', () => {
    const { c, frames, setEngine } = clock();
    const labels: number[] = [];
    const label = new PlayheadLabelClock((t) => labels.push(t));
    for (let k = 1; k <= 60; k += 1) {
      setEngine(10 + k / 60);
      vi.advanceTimersByTime(16);
      label.frame(c.getDisplayPlayheadTimeSec(), true);
    }
    expect(frames.length).toBeGreaterThanOrEqual(55);
    expect(labels.length).toBeLessThanOrEqual(5);
    c.dispose();
  });

  it('chrome: segment while a segment session or the selected segment plays, else global for global play', () => {
    expect(resolveWaveformPlayheadChromeMode({ session: { kind: 'global' }, isPlaying: false, isSelectedSegmentPlaying: false })).toBe('global');
    expect(resolveWaveformPlayheadChromeMode({ session: { kind: 'segment', idx: 2 }, isPlaying: true, isSelectedSegmentPlaying: false })).toBe('segment');
    expect(resolveWaveformPlayheadChromeMode({ session: null, isPlaying: false, isSelectedSegmentPlaying: false })).toBe('segment');
  });
});

describe('transcript follow', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const segments = Array.from({ length: 60 }, (_, i) => ({ start_sec: i, end_sec: i + 1 }));

  function follow() {
    const scroller = document.createElement('div');
    const ed = { field: null as number | null, reveals: [] as number[], primary: 0 };
    const editor: TranscriptFollowEditor = {
      getFocusField: () => ed.field,
      setFocusField: (i) => (ed.field = i),
      revealCenter: (i) => ed.reveals.push(i),
      scrollElement: () => scroller,
      effectivePrimary: () => ed.primary,
    };
    const f = new TranscriptPlaybackFollow(editor);
    f.setActive(true, segments);
    return { f, ed, scroller };
  }

  it('paints the first focus without scrolling, scrolls the next to the middle, and pauses 1.8 s after a manual scroll', () => {
    const { f, ed, scroller } = follow();
    f.frame(3.5);
    expect(ed.field).toBe(3);
    expect(ed.reveals).toEqual([]);
    f.frame(4.5);
    expect(ed.reveals).toEqual([4]);
    vi.advanceTimersByTime(200);
    scroller.dispatchEvent(new Event('scroll'));
    f.frame(5.5);
    expect(ed.field).toBe(5);
    expect(ed.reveals).toEqual([4]);
    vi.advanceTimersByTime(1801);
    f.frame(6.5);
    expect(ed.reveals).toEqual([4, 6]);
  });

  it('a selection ahead of the focus hides the focus line until playback passes it', () => {
    const { f, ed } = follow();
    f.frame(12.5);
    f.notifyUserSegmentSelect(40);
    ed.primary = 40;
    expect(ed.field).toBeNull();
    f.frame(20.5);
    expect(ed.field).toBeNull();
    f.frame(41.5);
    expect(ed.field).toBe(41);
    expect(f.isDiverted).toBe(false);
    f.setActive(false, segments);
    expect(ed.field).toBeNull();
  });
});
