// The waveform's developer aids: the segment probe's window rule and its
// answer without an editor, and the scroll and zoom profiles' lines.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeSegment } from '../../testing/rows';
import { probeSegmentsInTimeWindow, registerSegmentProbeSource, runSegmentProbe, SEGMENT_PROBE_NO_SOURCE } from './segmentProbe';
import {
  addZoomProfileSpan,
  beginZoomProfileFrame,
  countScrollProfile,
  noteScrollProfileScroll,
  scrollProfileConsole,
  timeScrollProfile,
  zoomProfileConsole,
} from './waveformDevProfiles';

describe('segment probe', () => {
  const segs = [
    makeSegment({ uid: 'a', idx: 0, start_sec: 0, end_sec: 2, text: '一二三四五六七八九十一二三四五六七八九十一二三四五六', low_confidence: true, text_stage: 'finalized' }),
    makeSegment({ uid: 'b', idx: 1, start_sec: 2, end_sec: 4, text: 'b' }),
    makeSegment({ uid: 'c', idx: 2, start_sec: 5, end_sec: 6, text: 'c' }),
  ];

  it.each([
    ['a window that touches a start is not inside', 4, 5, []],
    ['ends in either order', 3, 1, [0, 1]],
    ['the window after every segment', 7, 9, []],
  ])('%s', (_n, t0, t1, want) => {
    expect(probeSegmentsInTimeWindow(segs, t0, t1).map((r) => r.i)).toEqual(want);
  });

  it('reports 24 characters, the stage and the mark; without a source it says to open the editor', () => {
    expect(runSegmentProbe(0, 1)).toEqual({ error: SEGMENT_PROBE_NO_SOURCE, rows: [] });
    const release = registerSegmentProbeSource(() => segs);
    try {
      const r = runSegmentProbe(0, 1);
      expect(r).toMatchObject({ count: 1, rows: [{ i: 0, start: 0, end: 2, stage: 'finalized', low: true }] });
      expect(Array.from(r.rows[0]!.text)).toHaveLength(24);
    } finally {
      release();
    }
  });
});

describe('waveform profiles', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'performance'] });
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
  });
  afterEach(() => {
    scrollProfileConsole.disable();
    scrollProfileConsole.reset();
    zoomProfileConsole.disable();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('counts nothing while off; once on, a tick line every second and a burst line after a long scroll', () => {
    countScrollProfile('tierFrames');
    expect(scrollProfileConsole.counters().tierFrames).toBe(0);
    scrollProfileConsole.enable();
    countScrollProfile('tierFrames', 3);
    timeScrollProfile('bandPaintMs', 1.25);
    vi.advanceTimersByTime(1000);
    expect(scrollProfileConsole.recent()).toEqual([expect.stringMatching(/^\[scroll-profile\] tick .*tierFrames=3 .*bandPaintMs=1\.3ms/)]);
    // A scroll of 100 ms is no burst; one of 200 ms is.
    for (let t = 0; t <= 100; t += 20) {
      noteScrollProfileScroll();
      vi.advanceTimersByTime(20);
    }
    vi.advanceTimersByTime(150);
    expect(scrollProfileConsole.recent().filter((l) => l.includes(' burst '))).toHaveLength(0);
    for (let t = 0; t <= 200; t += 20) {
      noteScrollProfileScroll();
      countScrollProfile('minimapWrites');
      vi.advanceTimersByTime(20);
    }
    vi.advanceTimersByTime(150);
    expect(scrollProfileConsole.recent().filter((l) => l.includes(' burst '))).toEqual([expect.stringMatching(/^\[scroll-profile\] burst duration=2\d\d\.\dms .*minimapWrites=11 /)]);
    expect(scrollProfileConsole.counters().tierFrames).toBe(3);
  });

  it('writes one line per profiled zoom frame with every span and the total', () => {
    beginZoomProfileFrame('off');
    addZoomProfileSpan('resample', 5);
    vi.advanceTimersByTime(100);
    expect(zoomProfileConsole.recent()).toEqual([]);
    zoomProfileConsole.enable();
    beginZoomProfileFrame('zoom 56→112');
    addZoomProfileSpan('resample', 0.5);
    addZoomProfileSpan('segmentBands', 2);
    addZoomProfileSpan('segmentBands', 1);
    vi.advanceTimersByTime(100);
    expect(zoomProfileConsole.recent()).toEqual([
      expect.stringMatching(/^\[wf-profile\] #\d+ zoom 56→112 resample=0\.5ms wsLoad=0\.0ms wsZoom=0\.0ms reRender=0\.0ms segmentBands=3\.0ms total=\d+\.\dms$/),
    ]);
  });
});
