// Wheel and trackpad motion over the waveform becomes horizontal scroll.
export const WHEEL_LINE_PX = 32;
export const WHEEL_PAGE_PX = 320;
export const WHEEL_DELTA_CAP_PX = 240;

export interface WheelLike {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
}

/** The larger axis, in pixels, clamped to ±240 and rounded (0: ignore). */
export function resolveWaveformTierWheelScrollDelta(e: WheelLike): number {
  const raw = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  const unit = e.deltaMode === 1 ? WHEEL_LINE_PX : e.deltaMode === 2 ? WHEEL_PAGE_PX : 1;
  const px = Math.min(WHEEL_DELTA_CAP_PX, Math.max(-WHEEL_DELTA_CAP_PX, raw * unit));
  return Math.round(px) || 0;
}
