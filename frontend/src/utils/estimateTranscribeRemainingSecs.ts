// The remaining time of a windowed local job, from the share of windows done.

export function estimateTranscribeRemainingSecs(o: {
  windowIndex: number;
  windowCount: number;
  elapsedSec: number;
  minFraction?: number;
}): number | null {
  const { windowIndex, windowCount, elapsedSec } = o;
  const minFraction = o.minFraction ?? 0.05;
  if (![windowIndex, windowCount, elapsedSec].every(Number.isFinite)) return null;
  if (windowCount <= 1 || windowIndex <= 0 || elapsedSec <= 0) return null;
  const p = Math.min(1, Math.max(0, windowIndex / windowCount));
  const done = Math.max(0, windowIndex - 1);
  if (done < 1 && p < minFraction) return null;
  if (p <= 0 || p >= 1) return null;
  return ((1 - p) / p) * elapsedSec;
}

export function formatApproxRemainingMinutes(seconds: number | null | undefined): string | null {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return null;
  if (seconds < 60) return '约剩余不到 1 分钟';
  const m = seconds / 60;
  const low = Math.max(1, Math.floor(m * 0.85));
  const high = Math.max(low + 1, Math.ceil(m * 1.25));
  return `约剩余 ${low}–${high} 分钟`;
}

export function transcribeDeterminateFraction(index: number, count: number): number | null {
  if (!Number.isFinite(index) || !Number.isFinite(count) || count <= 1) return null;
  if (index <= 0) return 0;
  return Math.min(1, index / count);
}
