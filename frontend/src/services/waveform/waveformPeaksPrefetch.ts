// An opening file's peaks, asked for while its segments are still on the
// way: the ensure and the bootstrap (with the level the view will draw
// from) run while the page waits for the file, not after the editor screen
// has rendered. The waveform takes the answer when it renders the file; one
// prefetch is kept, and one nobody takes is dropped by the next.
import type { WaveformPeaksStatus } from '../../ipc/types/media';
import type { PeakCache } from './peakCache';
import { commandPeaksBackend, ensurePeaksAlignedWithMedia, loadPeakCacheFromStatus, type PeaksBackend } from './waveformPeaksLoadPipeline';
import { peaksAllLevelsReady, realPollClock, type PollClock } from './waveformPeaksPoll';

export interface PeaksPrefetchRequest {
  projectId: string;
  fileId: string;
  /** The duration the waveform will send with its first ensure (the file row's), null for none. */
  mediaDurationSec: number | null;
  /** The level the view will draw from for the duration the status states. */
  drawLevelFor(durationSec: number): number | null;
}

export interface PeaksPrefetch {
  status: Promise<WaveformPeaksStatus>;
  bootstrap: Promise<PeakCache | null>;
}

/** A prefetch that has answered: the status and the cache with the drawing level loaded. */
export interface SettledPeaks {
  status: WaveformPeaksStatus;
  cache: PeakCache;
}

interface Slot extends PeaksPrefetch {
  file: string;
  key: string;
  answered: WaveformPeaksStatus | null;
  settled: SettledPeaks | null;
}

// The page opens one file at a time: one prefetch, for the file being opened.
let slot: Slot | null = null;

const fileOf = (projectId: string, fileId: string) => `${projectId}|${fileId}`;
const keyOf = (projectId: string, fileId: string, mediaDurationSec: number | null) =>
  `${fileOf(projectId, fileId)}|${mediaDurationSec !== null && mediaDurationSec > 0 ? mediaDurationSec : ''}`;

function drop(s: Slot): void {
  void s.bootstrap.then((c) => c?.dispose(), () => undefined);
}

export function prefetchWaveformPeaks(req: PeaksPrefetchRequest, backend: PeaksBackend = commandPeaksBackend): void {
  if (slot) drop(slot);
  const status = ensurePeaksAlignedWithMedia(req.projectId, req.fileId, req.mediaDurationSec, backend);
  const mine: Slot = {
    file: fileOf(req.projectId, req.fileId),
    key: keyOf(req.projectId, req.fileId, req.mediaDurationSec),
    status,
    bootstrap: status.then(bootstrapOf),
    answered: null,
    settled: null,
  };
  async function bootstrapOf(s: WaveformPeaksStatus): Promise<PeakCache | null> {
    mine.answered = s;
    const d = s.durationSec ?? req.mediaDurationSec ?? 0;
    const draw = d > 0 ? req.drawLevelFor(d) : null;
    const cache = await loadPeakCacheFromStatus(s, undefined, backend.loader, draw);
    // The drawing level (fetched alongside) is waited for too: the view draws nothing before it.
    if (cache && draw !== null && cache.knownLevels().includes(draw)) await cache.ensureLevel(draw).catch(() => undefined);
    if (cache && slot === mine) mine.settled = { status: s, cache };
    return cache;
  }
  // A failure reaches the waveform that takes the prefetch; untaken, it is dropped quietly.
  mine.status.catch(() => undefined);
  mine.bootstrap.catch(() => undefined);
  slot = mine;
}

/**
 * Waits, at most `maxMs`, for this file's prefetch to settle when it only
 * has level files on their way: its status is in and every level is on
 * disk. Resolves at once otherwise (no prefetch, no answer yet, peaks still
 * being made), so an opening is never held up for a generation.
 */
export async function waitForSettlingWaveformPeaks(projectId: string, fileId: string, maxMs: number, clock: PollClock = realPollClock): Promise<void> {
  const s = slot;
  if (!s || s.file !== fileOf(projectId, fileId) || s.settled || !peaksAllLevelsReady(s.answered)) return;
  await Promise.race([s.bootstrap.then(() => undefined, () => undefined), clock.sleep(maxMs)]);
}

/**
 * The prefetch for exactly this ensure (file and duration sent), once. Another
 * file's stays kept (until the next prefetch drops it).
 */
export function takeWaveformPeaksPrefetch(projectId: string, fileId: string, mediaDurationSec: number | null): PeaksPrefetch | null {
  const s = slot;
  if (!s || s.key !== keyOf(projectId, fileId, mediaDurationSec)) return null;
  slot = null;
  return s;
}

/**
 * A prefetch for this ensure that has answered with every level on disk,
 * taken at once: the waveform's first render draws from it.
 */
export function takeSettledWaveformPeaksPrefetch(projectId: string, fileId: string, mediaDurationSec: number | null): SettledPeaks | null {
  const s = slot;
  if (!s?.settled || s.key !== keyOf(projectId, fileId, mediaDurationSec) || !peaksAllLevelsReady(s.settled.status)) return null;
  slot = null;
  return s.settled;
}
