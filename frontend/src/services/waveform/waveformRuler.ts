// The time ruler under the waveform: tick steps for a zoom, the ticks of a
// window, label stride and the drawing.
import { effectiveTimelinePxPerSec, paddedVisibleTimeWindow } from './waveformProjection';

export const WAVEFORM_EMBEDDED_RULER_HEIGHT_PX = 22;
export const RULER_NICE_STEPS = [0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600] as const;
export const RULER_SUB_DIVS = [10, 5, 4, 2, 1] as const;
export const RULER_FONT = '500 11px ui-sans-serif, system-ui, -apple-system, Segoe UI, sans-serif';

export interface RulerTick {
  t: number;
  major: boolean;
}

export interface WaveformRulerPalette {
  minorTick: string;
  majorTick: string;
  label: string;
  labelActive: string;
}

/** Major ticks at least 120 px apart; minor ones at least 28 px. */
export function pickRulerTickSteps(pxPerSec: number): { majorStep: number; minorStep: number } {
  const majorStep = RULER_NICE_STEPS.find((s) => s * pxPerSec >= 120) ?? 600;
  const sub = RULER_SUB_DIVS.find((d) => (majorStep / d) * pxPerSec >= 28) ?? 1;
  return { majorStep, minorStep: majorStep / sub };
}

const round6 = (x: number) => Math.round(x * 1e6) / 1e6;

export function buildVisibleRulerTicks(o: {
  durationSec: number;
  tickPxPerSec: number;
  visibleStart: number;
  visibleEnd: number;
}): { ticks: RulerTick[]; majorStep: number } {
  const { majorStep, minorStep } = pickRulerTickSteps(o.tickPxPerSec);
  const start = Math.max(0, o.visibleStart - 2 * minorStep);
  const end = Math.min(o.durationSec, o.visibleEnd + 2 * minorStep);
  const ticks: RulerTick[] = [];
  for (let k = Math.floor(start / minorStep); ; k += 1) {
    const t = round6(k * minorStep);
    if (t > end) break;
    const q = t / majorStep;
    ticks.push({ t, major: Math.abs(q - Math.round(q)) * majorStep <= 1e-6 });
  }
  return { ticks, majorStep };
}

/** Every major tick labelled from 144 px apart, every second from 88, else every third. */
export function computeEmbeddedRulerLabelStride(_embedded: boolean, majorStep: number, tickPxPerSec: number): number {
  const gap = majorStep * tickPxPerSec;
  if (gap < 88) return 3;
  if (gap < 144) return 2;
  return 1;
}

export function drawWaveformTimeRuler(o: {
  ctx: CanvasRenderingContext2D;
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
  formatMediaTime: (t: number) => string;
  interactionActive: boolean;
  palette: WaveformRulerPalette;
  rulerHeightPx?: number;
}): void {
  const h = o.rulerHeightPx ?? WAVEFORM_EMBEDDED_RULER_HEIGHT_PX;
  const { ctx } = o;
  ctx.clearRect(0, 0, o.viewportWidthPx, h);
  if (o.durationSec <= 0 || o.timelineWidthPx <= 0) return;
  const pps = effectiveTimelinePxPerSec(o.timelineWidthPx, o.durationSec);
  const win = paddedVisibleTimeWindow({
    scrollLeftPx: o.scrollLeftPx,
    viewportWidthPx: o.viewportWidthPx,
    timelineWidthPx: o.timelineWidthPx,
    durationSec: o.durationSec,
  });
  const { ticks, majorStep } = buildVisibleRulerTicks({ durationSec: o.durationSec, tickPxPerSec: pps, visibleStart: win.start, visibleEnd: win.end });
  const xOf = (t: number) => (t / o.durationSec) * o.timelineWidthPx - o.scrollLeftPx;
  const major = o.interactionActive ? o.palette.labelActive : o.palette.majorTick;
  for (const pass of [false, true]) {
    ctx.beginPath();
    ctx.strokeStyle = pass ? major : o.palette.minorTick;
    ctx.lineWidth = 1;
    for (const tick of ticks) {
      if (tick.major !== pass) continue;
      const x = xOf(tick.t);
      if (x < -8 || x > o.viewportWidthPx + 8) continue;
      const len = tick.major ? 7 : 3;
      ctx.moveTo(Math.round(x) + 0.5, h);
      ctx.lineTo(Math.round(x) + 0.5, h - len);
    }
    ctx.stroke();
  }
  const stride = computeEmbeddedRulerLabelStride(true, majorStep, pps);
  ctx.font = RULER_FONT;
  ctx.fillStyle = o.interactionActive ? o.palette.labelActive : o.palette.label;
  ctx.textBaseline = 'alphabetic';
  let majorIndex = 0;
  for (const tick of ticks) {
    if (!tick.major) continue;
    const labelled = majorIndex % stride === 0;
    majorIndex += 1;
    if (!labelled) continue;
    const x = xOf(tick.t);
    if (x < -4 || x > o.viewportWidthPx + 4) continue;
    ctx.fillText(o.formatMediaTime(tick.t), x + 2, h - 1);
  }
}
