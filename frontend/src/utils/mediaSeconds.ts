// Media times in seconds as the segments store them: milliseconds, halves
// upwards. Below every module that rounds or bounds a time, so none of them
// has to import another for it.

export interface TimeBounds {
  startSec: number;
  endSec: number;
}

/** Milliseconds, halves upwards; a non-finite value becomes 0. */
export function roundSec3(x: number): number {
  if (!Number.isFinite(x)) return 0;
  return Math.floor(x * 1000 + 0.5) / 1000;
}
