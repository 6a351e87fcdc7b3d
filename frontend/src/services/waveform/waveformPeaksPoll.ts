// Waiting for a peaks generation: status reads 400 ms apart, bounded by a
// limit that grows with the recording's duration.
import type { WaveformPeaksStatus } from '../../ipc/types/media';
import { sleep } from '../../utils/sleep';

export const PEAKS_POLL_INTERVAL_MS = 400;
export const PEAKS_NOT_STARTED_TEXT = '波形 peaks 生成未启动或已失败';
export const PEAKS_TIMEOUT_TEXT = '等待波形 peaks 生成超时';
export const PEAKS_CANCELLED_TEXT = '波形 peaks 加载已取消';

export function peaksAllLevelsReady(status: WaveformPeaksStatus | null | undefined): boolean {
  return !!status && status.levels.length > 0 && status.levels.every((l) => l.exists);
}

/** Idle without files: nothing generates and nothing is on disk. */
export function peaksIdleWithoutFiles(status: WaveformPeaksStatus): boolean {
  return !status.generating && !status.levels.some((l) => l.exists);
}

/** 120 s without a duration; else 350 ms per second plus a minute, within [120 s, 900 s]. */
export function resolvePeaksPollTimeoutMs(durationSec: number | null | undefined): number {
  if (typeof durationSec !== 'number' || !(durationSec > 0)) return 120_000;
  return Math.min(900_000, Math.max(120_000, durationSec * 350 + 60_000));
}

export interface PollClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realPollClock: PollClock = {
  now: () => Date.now(),
  sleep,
};

export async function pollWaveformPeaksUntilReady(opts: {
  readStatus: () => Promise<WaveformPeaksStatus>;
  mediaDurationSec: number | null | undefined;
  isCancelled: () => boolean;
  onStatus?: (s: WaveformPeaksStatus) => void;
  clock?: PollClock;
}): Promise<WaveformPeaksStatus> {
  const clock = opts.clock ?? realPollClock;
  const started = clock.now();
  let limit = resolvePeaksPollTimeoutMs(opts.mediaDurationSec);
  const media = typeof opts.mediaDurationSec === 'number' && opts.mediaDurationSec > 0 ? opts.mediaDurationSec : 0;
  while (!opts.isCancelled()) {
    const status = await opts.readStatus();
    if (opts.isCancelled()) break;
    opts.onStatus?.(status);
    const sd = status.durationSec;
    const statusDuration = typeof sd === 'number' && Number.isFinite(sd) && sd > 0 ? sd : 0;
    limit = Math.max(limit, resolvePeaksPollTimeoutMs(Math.max(media, statusDuration)));
    if (peaksAllLevelsReady(status)) return status;
    if (peaksIdleWithoutFiles(status)) throw new Error(PEAKS_NOT_STARTED_TEXT);
    if (clock.now() - started >= limit) throw new Error(PEAKS_TIMEOUT_TEXT);
    await clock.sleep(PEAKS_POLL_INTERVAL_MS);
  }
  throw new Error(PEAKS_CANCELLED_TEXT);
}
