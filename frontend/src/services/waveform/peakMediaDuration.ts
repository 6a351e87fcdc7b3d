// When the peaks on disk are too short for the recording.

/** Both known and the peaks cover less than 98 % of the media. */
export function peaksMediaDurationMismatch(peakDurationSec: number, mediaDurationSec: number): boolean {
  return peakDurationSec > 0 && mediaDurationSec > 0 && peakDurationSec / mediaDurationSec < 0.98;
}

/**
 * A mismatch, except for recordings of an hour or more whose peaks cover
 * 95 %: variable-bit-rate containers over-report their length, and a second
 * full decode of a long file buys nothing.
 */
export function shouldForcePeaksRegenerate(peakDurationSec: number, mediaDurationSec: number): boolean {
  if (!peaksMediaDurationMismatch(peakDurationSec, mediaDurationSec)) return false;
  return !(mediaDurationSec >= 3600 && peakDurationSec / mediaDurationSec >= 0.95);
}

/** The duration to send with a peaks request; null when unknown. */
export function peaksEnsureMediaDurationSec(mediaDurationSec: number | null | undefined): number | null {
  return typeof mediaDurationSec === 'number' && mediaDurationSec > 0 ? mediaDurationSec : null;
}
