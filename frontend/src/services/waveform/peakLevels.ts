// The four resolutions of a file's peaks, as the back end writes them, and
// the level a zoom draws from.

export interface PeakLodLevel {
  level: number;
  pixelsPerSecond: number;
}

export const PEAK_LOD_LEVELS: readonly PeakLodLevel[] = [
  { level: 0, pixelsPerSecond: 2 },
  { level: 1, pixelsPerSecond: 20 },
  { level: 2, pixelsPerSecond: 200 },
  { level: 3, pixelsPerSecond: 800 },
];

/**
 * The coarsest level at least as dense as the zoom: a level can only be
 * reduced, never refined, so above 800 px/s level 3 is stretched.
 */
export function pickPeakLodLevel(pxPerSec: number): number {
  for (const l of PEAK_LOD_LEVELS) if (l.pixelsPerSecond >= pxPerSec) return l.level;
  return PEAK_LOD_LEVELS[PEAK_LOD_LEVELS.length - 1]!.level;
}

/** Level 0 for a zoom that is not a positive number. */
export function resolvePeakLodLevelForPxPerSec(pxPerSec: number): number {
  if (!Number.isFinite(pxPerSec) || pxPerSec <= 0) return 0;
  return pickPeakLodLevel(pxPerSec);
}
