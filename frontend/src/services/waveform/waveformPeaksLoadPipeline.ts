// From "ensure the peaks" to a cache the waveform draws from: duration
// alignment, a bootstrap from levels 0 and 1, recovery of a generation that
// never started, and the wait for the rest.
import { ensureWaveformPeaks, waveformPeaksStatus } from '../../ipc/waveformPeaksApi';
import type { WaveformPeaksStatus } from '../../ipc/types/media';
import { PeakCache, type PeakLevelEntry, type PeakLevelLoader } from './peakCache';
import { peaksEnsureMediaDurationSec, shouldForcePeaksRegenerate } from './peakMediaDuration';
import {
  PEAKS_NOT_STARTED_TEXT,
  peaksAllLevelsReady,
  peaksIdleWithoutFiles,
  pollWaveformPeaksUntilReady,
  realPollClock,
  type PollClock,
} from './waveformPeaksPoll';

/** The commands the pipeline calls; tests give their own. */
export interface PeaksBackend {
  ensure(projectId: string, fileId: string, force: boolean, mediaDurationSec: number | null): Promise<WaveformPeaksStatus>;
  status(projectId: string, fileId: string): Promise<WaveformPeaksStatus>;
  loader?: PeakLevelLoader;
  clock?: PollClock;
}

export const commandPeaksBackend: PeaksBackend = {
  ensure: (p, f, force, d) => ensureWaveformPeaks(p, f, force, d),
  status: (p, f) => waveformPeaksStatus(p, f),
};

const RECOVERY_READS = 20;
const RECOVERY_GAP_MS = 250;

function readyEntries(status: WaveformPeaksStatus): PeakLevelEntry[] {
  return status.levels.filter((l) => l.exists).map((l) => ({ level: l.level, pixelsPerSecond: l.pixelsPerSecond, path: l.path }));
}

export async function ensurePeaksAlignedWithMedia(
  projectId: string,
  fileId: string,
  mediaDurationSec: number | null | undefined,
  backend: PeaksBackend = commandPeaksBackend,
): Promise<WaveformPeaksStatus> {
  const media = peaksEnsureMediaDurationSec(mediaDurationSec);
  let status = await backend.ensure(projectId, fileId, false, media);
  if (media !== null && shouldForcePeaksRegenerate(status.durationSec ?? 0, media)) {
    status = await backend.ensure(projectId, fileId, true, media);
  }
  return status;
}

/**
 * Levels 0 and 1 (else the lowest ready level) loaded; every ready level
 * known. The level the view draws from (`drawLevel`), when ready and not
 * among them, is fetched at the same time rather than after the bootstrap.
 */
export async function loadPeakCacheFromStatus(
  status: WaveformPeaksStatus,
  onBootstrap?: (cache: PeakCache) => void,
  loader?: PeakLevelLoader,
  drawLevel?: number | null,
): Promise<PeakCache | null> {
  const ready = readyEntries(status);
  if (ready.length === 0) return null;
  let boot = ready.filter((e) => e.level <= 1);
  if (boot.length === 0) boot = [ready.reduce((a, b) => (b.level < a.level ? b : a))];
  const draw = ready.filter((e) => e.level === drawLevel);
  const cache = await PeakCache.fromLevelUrls(boot, loader, draw);
  if (!cache) return null;
  cache.registerLevels(ready);
  onBootstrap?.(cache);
  return cache;
}

export interface WaitForPeaksOptions {
  projectId: string;
  fileId: string;
  initial: WaveformPeaksStatus;
  mediaDurationSec: number | null | undefined;
  isCancelled: () => boolean;
  onStatus?: (s: WaveformPeaksStatus) => void;
  onBootstrap?: (cache: PeakCache) => void;
  backend?: PeaksBackend;
  /**
   * The level the view would draw from, if known (fetched with the bootstrap);
   * given the duration the status states, for a view not laid out yet.
   */
  drawLevel?: (statusDurationSec: number | null) => number | null;
  /** A bootstrap of `initial` already under way (an opening's prefetch): taken in place of loading it again. */
  bootstrap?: Promise<PeakCache | null>;
}

/** A bootstrap begun elsewhere, handed on as a fresh one is; a cancelled run disposes it. */
async function adoptBootstrap(boot: Promise<PeakCache | null>, o: WaitForPeaksOptions): Promise<PeakCache | null> {
  const cache = await boot;
  if (!cache) return null;
  if (o.isCancelled()) {
    cache.dispose();
    return null;
  }
  o.onBootstrap?.(cache);
  return cache;
}

export async function waitForPeaksWithPolling(o: WaitForPeaksOptions): Promise<{ status: WaveformPeaksStatus; cache: PeakCache | null }> {
  const backend = o.backend ?? commandPeaksBackend;
  const clock = backend.clock ?? realPollClock;
  const report = (s: WaveformPeaksStatus) => {
    if (!o.isCancelled()) o.onStatus?.(s);
  };
  let status = o.initial;
  report(status);
  const drawLevelOf = (s: WaveformPeaksStatus) => o.drawLevel?.(s.durationSec ?? null) ?? null;
  let cache = o.bootstrap ? await adoptBootstrap(o.bootstrap, o) : await loadPeakCacheFromStatus(status, o.onBootstrap, backend.loader, drawLevelOf(status));
  if (o.isCancelled()) return { status, cache };
  if (peaksAllLevelsReady(status)) return { status, cache };

  if (peaksIdleWithoutFiles(status)) {
    const softEnsure = async () => {
      status = await backend.ensure(o.projectId, o.fileId, false, peaksEnsureMediaDurationSec(o.mediaDurationSec));
      report(status);
    };
    recovery: {
      if (o.isCancelled()) return { status, cache };
      await softEnsure();
      if (!peaksIdleWithoutFiles(status)) break recovery;
      for (let i = 0; i < RECOVERY_READS; i += 1) {
        if (o.isCancelled()) return { status, cache };
        await clock.sleep(RECOVERY_GAP_MS);
        if (o.isCancelled()) return { status, cache };
        status = await backend.status(o.projectId, o.fileId);
        report(status);
        if (!peaksIdleWithoutFiles(status)) break recovery;
      }
      if (o.isCancelled()) return { status, cache };
      await softEnsure();
    }
    if (o.isCancelled()) return { status, cache };
    cache = (await loadPeakCacheFromStatus(status, o.onBootstrap, backend.loader, drawLevelOf(status))) ?? cache;
    if (peaksAllLevelsReady(status)) return { status, cache };
    if (peaksIdleWithoutFiles(status)) throw new Error(PEAKS_NOT_STARTED_TEXT);
  }

  const initialDuration = o.initial.durationSec ?? 0;
  let previous = status;
  // A bootstrap begun while polling is awaited, never repeated.
  let bootstrapping: Promise<PeakCache | null> | null = null;
  const final = await pollWaveformPeaksUntilReady({
    readStatus: () => backend.status(o.projectId, o.fileId),
    mediaDurationSec: Math.max(o.mediaDurationSec ?? 0, status.durationSec ?? 0, initialDuration),
    isCancelled: o.isCancelled,
    clock,
    onStatus: (s) => {
      report(s);
      const before = new Set(previous.levels.filter((l) => l.exists).map((l) => l.level));
      previous = s;
      if (!cache) {
        if (!bootstrapping && s.levels.some((l) => l.exists)) {
          bootstrapping = loadPeakCacheFromStatus(s, (c) => {
            if (o.isCancelled()) return;
            cache = c;
            o.onBootstrap?.(c);
          }, backend.loader, drawLevelOf(s)).catch(() => null);
        }
        return;
      }
      const fresh = readyEntries(s).filter((e) => !before.has(e.level));
      if (fresh.length > 0) cache.registerLevels(fresh);
    },
  });
  status = final;
  if (!cache && bootstrapping) cache = await bootstrapping;
  if (!o.isCancelled()) {
    report(status);
    if (cache) cache.registerLevels(readyEntries(status));
    else cache = await loadPeakCacheFromStatus(status, o.onBootstrap, backend.loader, drawLevelOf(status));
  }
  return { status, cache };
}
