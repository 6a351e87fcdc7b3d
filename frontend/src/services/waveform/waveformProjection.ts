// The one time <-> pixel mapping of the waveform, always through the laid
// out timeline width (never the nominal zoom).
import { clamp } from '../../utils/clamp';

const dur = (d: number) => Math.max(d, 0.001);

export function effectiveTimelinePxPerSec(tw: number, d: number): number {
  return Math.max(tw, 1) / dur(d);
}

export function timeToTimelinePx(t: number, tw: number, d: number): number {
  const D = dur(d);
  return (clamp(t, 0, D) / D) * Math.max(tw, 0);
}

export function timelinePxToTime(x: number, tw: number, d: number): number {
  return clamp(x / Math.max(tw, 1), 0, 1) * dur(d);
}

export interface ScrollWindowInput {
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
}

export function visibleTimeWindowFromScroll(i: ScrollWindowInput): { start: number; end: number } {
  const sl = Math.max(0, i.scrollLeftPx);
  const vw = Math.max(1, i.viewportWidthPx);
  const tw = Math.max(1, i.timelineWidthPx);
  const d = dur(i.durationSec);
  return { start: (sl / tw) * d, end: Math.min(d, ((sl + vw) / tw) * d) };
}

export function paddedVisibleTimeWindow(i: ScrollWindowInput, padding = 1.5): { start: number; end: number } {
  const w = visibleTimeWindowFromScroll(i);
  const span = w.end - w.start;
  const d = dur(i.durationSec);
  return { start: Math.max(0, w.start - padding * span), end: Math.min(d, w.end + padding * span) };
}

export function scrollPxCenterTimeInViewport(i: { timeSec: number; timelineWidthPx: number; durationSec: number; viewportWidthPx: number }): number {
  const x = timeToTimelinePx(i.timeSec, i.timelineWidthPx, i.durationSec) - i.viewportWidthPx / 2;
  return clamp(x, 0, Math.max(0, i.timelineWidthPx - i.viewportWidthPx));
}

export function playheadTimelineLeftPct(t: number, tw: number, d: number): number {
  const x = timeToTimelinePx(t, tw, d);
  return clamp((x / Math.max(tw, 1)) * 100, -1, 101);
}

export function playheadViewportLeftPx(t: number, sl: number, tw: number, d: number): number {
  return timeToTimelinePx(t, tw, d) - Math.max(0, sl);
}

export function clampTimelineScrollLeftPx(px: number, timelineWidthPx: number, viewportWidthPx: number): number {
  const T = Math.max(timelineWidthPx, 1);
  return clamp(Number.isFinite(px) ? px : 0, 0, Math.max(0, T - Math.max(1, viewportWidthPx)));
}
