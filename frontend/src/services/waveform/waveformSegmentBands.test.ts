import { describe, expect, it } from 'vitest';
import { drawWaveformSegmentBands, readWaveformSegmentBandPalette } from './waveformSegmentBands';

function recordingCtx() {
  const ops: string[] = [];
  const ctx = {
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    globalAlpha: 1,
    clearRect: () => ops.push('clear'),
    fillRect: (x: number, _y: number, w: number) => ops.push(`fill ${String(ctx.fillStyle)} ${x.toFixed(1)} ${w.toFixed(1)}`),
    save: () => undefined,
    restore: () => undefined,
    beginPath: () => undefined,
    rect: () => undefined,
    clip: () => undefined,
    moveTo: () => undefined,
    lineTo: () => undefined,
    stroke: () => ops.push('hatch'),
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, ops };
}

const seg = (start: number, end: number, over: Record<string, unknown> = {}) => ({ start_sec: start, end_sec: end, low_confidence: false, frozen: false, ...over });

describe('segment bands', () => {
  it('with 500 segments examines only those around the visible window', () => {
    const segments = Array.from({ length: 500 }, (_, i) => seg(i * 2, i * 2 + 2));
    const { ctx } = recordingCtx();
    const drawn = drawWaveformSegmentBands({
      ctx, segments, scrollLeftPx: 50_000, viewportWidthPx: 1000, timelineWidthPx: 100_000, durationSec: 1000, layoutHeightPx: 100, selectedIdx: -1, palette: readWaveformSegmentBandPalette(),
    });
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(40);
    expect(Math.min(...drawn)).toBeGreaterThanOrEqual(240);
  });

  it('two abutting segments show one separator between them, drawn after both fills', () => {
    const { ctx, ops } = recordingCtx();
    const palette = readWaveformSegmentBandPalette();
    drawWaveformSegmentBands({
      ctx, segments: [seg(0, 1), seg(1, 2, { frozen: true })], scrollLeftPx: 0, viewportWidthPx: 200, timelineWidthPx: 200, durationSec: 2, layoutHeightPx: 60, selectedIdx: 0, palette,
    });
    const fills = ops.filter((o) => o.startsWith('fill'));
    expect(fills[0]).toBe(`fill ${palette.selected} 0.0 100.0`);
    expect(fills[1]).toBe(`fill ${palette.idle} 100.0 100.0`);
    expect(fills.slice(2)).toEqual([`fill ${palette.border} 99.0 1.0`, `fill ${palette.border} 199.0 1.0`]);
    expect(ops).toContain('hatch');
  });
});
