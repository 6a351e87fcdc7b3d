// The recording's duration as the waveform knows it, merged from the media
// host, the peaks status and the cache.

export function resolveMediaDurationSec(i: { wsDurationSec: number; peaksStatusDurationSec: number | null | undefined }): number {
  if (i.wsDurationSec > 0) return i.wsDurationSec;
  const s = i.peaksStatusDurationSec;
  return typeof s === 'number' && s > 0 ? s : 0;
}

export function resolveLayoutDurationSec(i: {
  layoutDurationSecRef?: { current: number } | null;
  layoutDurationSec?: number;
  wsDurationSec?: number;
  peaksStatusDurationSec?: number | null;
  peakCacheDurationSec?: number | null;
}): number {
  const synced = i.layoutDurationSecRef?.current ?? 0;
  if (synced > 0) return synced;
  if ((i.layoutDurationSec ?? 0) > 0) return i.layoutDurationSec!;
  const status = i.peaksStatusDurationSec;
  return resolveMediaDurationSec({
    wsDurationSec: i.wsDurationSec ?? 0,
    peaksStatusDurationSec: typeof status === 'number' && status > 0 ? status : i.peakCacheDurationSec ?? 0,
  });
}
