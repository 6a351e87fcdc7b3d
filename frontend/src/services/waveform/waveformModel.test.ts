// The waveform's arithmetic: level choice, window extraction, zoom model,
// poll limits, the byte budget, ruler steps and wheel deltas.
import { describe, expect, it } from 'vitest';
import { ByteBudgetLruMap } from './peakCacheByteBudget';
import { pickPeakLodLevel, resolvePeakLodLevelForPxPerSec } from './peakLevels';
import { clampPxPerSecForLayout, computeTimelineWidthPx, quantizePxPerSecForPeaksLoad } from './pxPerSecClamp';
import {
  computeFitAllPxPerSec,
  computeFitSelectionPxPerSec,
  computeSelectionFitScrollPx,
  computeZoomInPxPerSec,
  computeZoomOutPxPerSec,
  resolveDefaultEditingPxPerSec,
  resolveFitAllPxPerSecAdjustment,
  resolveSelectionFitPxPerSec,
  resolveWaveformZoomSliderRange,
  resolveWaveformZoomStepRatio,
} from './pxPerSecFit';
import { buildVisibleRulerTicks, computeEmbeddedRulerLabelStride, pickRulerTickSteps } from './waveformRuler';
import { computeWaveformViewportPeaksWindow, segmentBandCanvasNeedsRepaint, viewOnlyCanvasWindow } from './waveformCanvasWindow';
import { resolvePeaksPollTimeoutMs } from './waveformPeaksPoll';
import { drawLevelForLayout, extractViewportWindowPeaks } from './waveformViewportPeaks';
import { resolveWaveformTierWheelScrollDelta } from './waveformWheel';
import { shouldForcePeaksRegenerate } from './peakMediaDuration';
import { resolveLegacyWaveformFallbackFile } from './legacyWaveformFallback';
import type { FileSummary } from '../../ipc/types/project';

function levelOf(n: number, pair: (i: number) => [number, number]) {
  const pairs = new Int16Array(2 * n);
  for (let i = 0; i < n; i += 1) [pairs[2 * i], pairs[2 * i + 1]] = pair(i);
  return { length: n, pairs };
}

describe('level choice', () => {
  it.each([
    [0.05, 0], [2, 0], [2.01, 1], [16, 1], [20, 1], [20.5, 2], [56, 2], [200, 2], [201, 3], [480, 3], [900, 3], [1200, 3],
  ])('%s px/s → level %s', (px, level) => expect(pickPeakLodLevel(px)).toBe(level));
  it('non-positive zooms use level 0', () => {
    expect(resolvePeakLodLevelForPxPerSec(NaN)).toBe(0);
    expect(resolvePeakLodLevelForPxPerSec(-3)).toBe(0);
  });
  // The level a recording is drawn from before its timeline is laid out: the
  // timeline's width capped as the layout caps it decides, not the zoom alone.
  it.each([
    [3000, 56, 2],
    [3000, 10, 1],
    [600, 480, 3],
    [10_800, 480, 2],
    [0, 56, null],
  ])('%s s at %s px/s → level %s', (d, px, level) => expect(drawLevelForLayout(d, px, px)).toBe(level));
});

describe('window extraction', () => {
  it('repeats the pairs of a sparse level over about ten columns each', () => {
    const out = extractViewportWindowPeaks({ data: levelOf(100, (i) => [-i, i]), durationSec: 10, timelineWidthPx: 1000, windowLeftPx: 0, windowWidthPx: 1000 });
    expect(out.length).toBe(2000);
    expect(out[2 * 0 + 1]).toBe(0);
    expect(out[2 * 9 + 1]! * 32767).toBeCloseTo(0, 6);
    expect(out[2 * 10 + 1]! * 32767).toBeCloseTo(1, 6);
    expect(out[2 * 999 + 1]! * 32767).toBeCloseTo(99, 6);
  });

  it('gives each column the extremes of its hundred pairs of a dense level', () => {
    const out = extractViewportWindowPeaks({ data: levelOf(100_000, (i) => [-(i % 1000), i % 1000]), durationSec: 100, timelineWidthPx: 1000, windowLeftPx: 0, windowWidthPx: 1000 });
    expect(out[0]! * 32767).toBeCloseTo(-99, 6);
    expect(out[1]! * 32767).toBeCloseTo(99, 6);
    expect(out[2 * 9 + 1]! * 32767).toBeCloseTo(999, 3);
  });

  it('a window of width 0.4 is one column; one past the end spreads what is left', () => {
    const data = levelOf(100, (i) => [-i, i]);
    expect(extractViewportWindowPeaks({ data, durationSec: 10, timelineWidthPx: 1000, windowLeftPx: 500, windowWidthPx: 0.4 }).length).toBe(2);
    const tail = extractViewportWindowPeaks({ data, durationSec: 10, timelineWidthPx: 1000, windowLeftPx: 990, windowWidthPx: 100 });
    expect(tail[1]! * 32767).toBeCloseTo(99, 6);
    expect(tail[199]! * 32767).toBeCloseTo(99, 6);
  });

  it('reuses a scratch array that is large enough', () => {
    const into = new Float32Array(4000);
    const out = extractViewportWindowPeaks({ data: levelOf(10, () => [0, 1]), durationSec: 1, timelineWidthPx: 100, windowLeftPx: 0, windowWidthPx: 100 }, into);
    expect(out).toBe(into);
  });
});

describe('zoom model', () => {
  it.each([[3.9, 3.9], [5, 8], [13, 16], [19.9, 16], [20, 24], [1300, 1200], [NaN, 56]])('quantises %s to %s', (x, q) => {
    expect(quantizePxPerSecForPeaksLoad(x)).toBeCloseTo(q, 9);
  });

  it('a 10-minute file in 1,000 px: fit-all, default and step', () => {
    const fit = computeFitAllPxPerSec(1000, 600);
    expect(fit).toBeCloseTo(1.667, 3);
    expect(computeTimelineWidthPx(600, fit)).toBe(1000);
    const range = resolveWaveformZoomSliderRange(1000, 600);
    expect(range.maxPxPerSec).toBe(480);
    expect(resolveDefaultEditingPxPerSec(1000, 600)).toBeCloseTo(28.3, 1);
    expect(resolveWaveformZoomStepRatio(range)).toBeCloseTo(1.76, 2);
  });

  it.each([
    [5, 200, 480, 309.8],
    [1, 1000, 1200, null],
  ])('a %s s file in 1,000 px: fit %s, max %s', (d, fit, max, def) => {
    const range = resolveWaveformZoomSliderRange(1000, d);
    expect(range.minPxPerSec).toBeCloseTo(fit, 6);
    expect(range.maxPxPerSec).toBeCloseTo(max, 6);
    if (def !== null) expect(resolveDefaultEditingPxPerSec(1000, d)).toBeCloseTo(def, 1);
  });

  it('a 3-hour file caps the layout at about 97.1 px/s', () => {
    expect(clampPxPerSecForLayout(200, 10_800)).toBeCloseTo(97.09, 2);
    expect(resolveWaveformZoomSliderRange(1000, 10_800).maxPxPerSec).toBeCloseTo(97.09, 2);
  });

  it('long recordings default to 45 s visible, or the median segment 80 px wide', () => {
    expect(resolveDefaultEditingPxPerSec(1350, 3600)).toBeCloseTo(30, 6);
    expect(resolveDefaultEditingPxPerSec(1350, 3600, { segmentSpansSec: [2, 4, 6] })).toBeCloseTo(20, 6);
  });

  it('segment fits: tiny spans clamp, fitting segments only scroll, the fit centres', () => {
    expect(computeFitSelectionPxPerSec(1000, 0, 0.01)).toBe(1200);
    expect(resolveSelectionFitPxPerSec(1000, 10, 12, 56)).toBe(56);
    expect(resolveSelectionFitPxPerSec(1000, 10, 30, 56)).toBe(40);
    expect(computeSelectionFitScrollPx({ viewportWidthPx: 1000, timelineWidthPx: 10_000, durationSec: 100, startSec: 50, endSec: 52 })).toBe(4600);
    expect(computeSelectionFitScrollPx({ viewportWidthPx: 1000, timelineWidthPx: 10_000, durationSec: 100, startSec: 1, endSec: 2 })).toBe(0);
  });

  it('steps snap back into the range from below and stop at its ends', () => {
    const range = { minPxPerSec: 5, maxPxPerSec: 480 };
    expect(computeZoomInPxPerSec(2, range)).toBe(5);
    expect(computeZoomOutPxPerSec(2, range)).toBe(5);
    expect(computeZoomInPxPerSec(480, range)).toBe(480);
  });

  it('a fitted timeline refits when the view grows; a manual zoom does not', () => {
    const fit = computeFitAllPxPerSec(1000, 600);
    expect(resolveFitAllPxPerSecAdjustment(1200, 600, fit, { layoutIntent: 'fit-all' })).toBeCloseTo(2, 6);
    expect(resolveFitAllPxPerSecAdjustment(1200, 600, 28, { staleFitAllOnViewportGrow: true })).toBeNull();
    expect(resolveFitAllPxPerSecAdjustment(1200, 600, fit, { staleFitAllOnViewportGrow: true })).toBeCloseTo(2, 6);
  });
});

describe('peaks waits and regeneration', () => {
  it.each([
    [600, 270_000],
    [2400, 900_000],
    [0, 120_000],
    [null, 120_000],
  ])('a %s s recording polls for at most %s ms', (d, ms) => expect(resolvePeaksPollTimeoutMs(d)).toBe(ms));

  it('forces one regeneration for short peaks, except on long files nearly covered', () => {
    expect(shouldForcePeaksRegenerate(0.97 * 600, 600)).toBe(true);
    expect(shouldForcePeaksRegenerate(0.96 * 7200, 7200)).toBe(false);
    expect(shouldForcePeaksRegenerate(0.99 * 600, 600)).toBe(false);
  });

  it('keeps a 120 MiB level alone and evicts it for the next', () => {
    const lru = new ByteBudgetLruMap<number, string>(96 * 1024 * 1024);
    lru.set(3, 'fine', 120 * 1024 * 1024);
    expect(lru.has(3)).toBe(true);
    lru.set(2, 'next', 10);
    expect(lru.has(3)).toBe(false);
    expect(lru.has(2)).toBe(true);
    lru.set(1, 'a', 50 * 1024 * 1024);
    lru.get(2);
    lru.set(0, 'b', 50 * 1024 * 1024);
    expect([lru.has(1), lru.has(2), lru.has(0)]).toEqual([false, true, true]);
  });
});

describe('ruler and canvases', () => {
  it.each([
    [56, 5, 0.5, 1],
    [1000 / 600, 120, 24, 1],
    [2000, 0.1, 0.02, 1],
    [30, 5, 1, 1],
  ])('at %s px/s: major %s s, minor %s s, label stride %s', (px, major, minor, stride) => {
    const steps = pickRulerTickSteps(px);
    expect(steps.majorStep).toBe(major);
    expect(steps.minorStep).toBeCloseTo(minor, 9);
    expect(computeEmbeddedRulerLabelStride(true, major, px)).toBe(stride);
  });

  it('ticks are minor steps with every major one marked', () => {
    const { ticks } = buildVisibleRulerTicks({ durationSec: 60, tickPxPerSec: 56, visibleStart: 10, visibleEnd: 20 });
    expect(ticks[0]!.t).toBe(9);
    expect(ticks.filter((t) => t.major).map((t) => t.t)).toEqual([10, 15, 20]);
  });

  it('the window spans three and a half views and repaints only outside its safe zone', () => {
    const win = computeWaveformViewportPeaksWindow({ scrollLeftPx: 50_000, viewportWidthPx: 1000, timelineWidthPx: 1_000_000 });
    expect(win).toEqual({ leftPx: 48_750, widthPx: 3500, bufferPx: 1500 });
    const painted = { leftPx: win.leftPx, widthPx: win.widthPx, heightPx: 200 };
    const needs = (scroll: number) =>
      segmentBandCanvasNeedsRepaint({ painted, heightPx: 200, scrollLeftPx: scroll, viewportWidthPx: 1000, timelineWidthPx: 1_000_000, bufferPx: 1500 });
    expect(needs(49_300)).toBe(false);
    expect(needs(50_700)).toBe(false);
    expect(needs(50_800)).toBe(true);
    expect(needs(49_200)).toBe(true);
  });

  it.each([
    ['mid-timeline', 50_000, 1_000_000, { leftPx: 50_000, widthPx: 1000 }],
    ['scrolled past the end', 999_500, 1_000_000, { leftPx: 999_000, widthPx: 1000 }],
    ['a timeline narrower than the view', 0, 600, { leftPx: 0, widthPx: 600 }],
  ])('the opening window is the view alone: %s', (_, scroll, timeline, expected) => {
    const view = { scrollLeftPx: scroll, viewportWidthPx: 1000, timelineWidthPx: timeline };
    const win = viewOnlyCanvasWindow(computeWaveformViewportPeaksWindow(view), view);
    expect(win).toMatchObject(expected);
    // The narrow window is always stale, so the first scroll frame after the opening paints the buffer.
    const painted = { leftPx: win.leftPx, widthPx: win.widthPx, heightPx: 10 };
    if (timeline > 1000) expect(segmentBandCanvasNeedsRepaint({ painted, heightPx: 10, ...view, bufferPx: win.bufferPx })).toBe(true);
  });

  it.each([
    [{ deltaX: 0, deltaY: 3, deltaMode: 1 }, 96],
    [{ deltaX: 0, deltaY: 1000, deltaMode: 0 }, 240],
    [{ deltaX: -50, deltaY: 10, deltaMode: 0 }, -50],
    [{ deltaX: 0, deltaY: 0.2, deltaMode: 0 }, 0],
  ])('wheel %o scrolls by %s px', (e, px) => expect(resolveWaveformTierWheelScrollDelta(e)).toBe(px));
});

describe('text files without a recording', () => {
  const file = (id: string, file_type: string) => ({ id, file_type }) as unknown as FileSummary;
  it('offer the project\'s first recording, or nothing', () => {
    const files = [file('t', 'text'), file('x', 'text'), file('a', 'audio_only'), file('p', 'paired')];
    expect(resolveLegacyWaveformFallbackFile('t', files, false)?.id).toBe('a');
    expect(resolveLegacyWaveformFallbackFile('t', [file('t', 'text'), file('x', 'text')], false)).toBeNull();
    expect(resolveLegacyWaveformFallbackFile('a', files, false)).toBeNull();
    expect(resolveLegacyWaveformFallbackFile('t', files, true)).toBeNull();
  });
});
