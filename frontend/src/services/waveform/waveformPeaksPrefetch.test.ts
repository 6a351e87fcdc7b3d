// The opening's peaks prefetch against a scripted back end: what it loads,
// who may take it and in which form, and the bounded wait of an opening.
import { describe, expect, it, vi } from 'vitest';
import type { WaveformPeaksStatus } from '../../ipc/types/media';
import { PeakCache } from './peakCache';
import type { PeaksLevel } from './peaksLevel';
import type { PeaksBackend } from './waveformPeaksLoadPipeline';
import { waitForPeaksWithPolling } from './waveformPeaksLoadPipeline';
import { prefetchWaveformPeaks, takeSettledWaveformPeaksPrefetch, takeWaveformPeaksPrefetch, waitForSettlingWaveformPeaks } from './waveformPeaksPrefetch';

const PPS = [2, 20, 200, 800];

function status(exists: boolean[], generating = false): WaveformPeaksStatus {
  return {
    levels: exists.map((e, level) => ({ level, pixelsPerSecond: PPS[level]!, path: `/p/f_L${level}.dat`, exists: e })),
    sampleRate: 16000,
    durationSec: 600,
    generating,
  };
}

/** A back end answering `answer`; with `hold`, no level file arrives until `release()`. */
function scripted(answer: WaveformPeaksStatus, hold = false) {
  const loaded: string[] = [];
  const ensures: Array<number | null> = [];
  let release!: () => void;
  const held = hold ? new Promise<void>((r) => (release = r)) : Promise.resolve();
  const backend: PeaksBackend = {
    ensure: async (_p, _f, _force, d) => {
      ensures.push(d);
      return answer;
    },
    status: async () => answer,
    loader: async (path): Promise<PeaksLevel> => {
      await held;
      loaded.push(path.slice(-6, -4));
      const level = Number(/_L(\d)/.exec(path)![1]);
      return { data: null as never, sampleRate: 16000, scale: 16000 / PPS[level]!, length: 600 * PPS[level]!, channels: 1, durationSec: 600, pairs: new Int16Array(2) };
    },
  };
  return { backend, loaded, ensures, release: () => release?.() };
}

/** A clock whose sleeps end only when `wake()` is called. */
function manualClock() {
  const sleepers: Array<() => void> = [];
  return { clock: { now: () => 0, sleep: () => new Promise<void>((r) => sleepers.push(r)) }, wake: () => sleepers.splice(0).forEach((r) => r()) };
}

const request = { projectId: 'p', fileId: 'f', mediaDurationSec: 600, drawLevelFor: () => 2 };

describe('peaks prefetch of an opening', () => {
  it('loads the bootstrap with the drawing level; the waveform asking the same ensure takes it settled, once', async () => {
    const s = scripted(status([true, true, true, true]));
    prefetchWaveformPeaks(request, s.backend);
    // Before the status answers, nothing holds the opening.
    expect(takeSettledWaveformPeaksPrefetch('p', 'f', 600)).toBeNull();
    await takeless();
    await waitForSettlingWaveformPeaks('p', 'f', 60_000);
    expect(takeSettledWaveformPeaksPrefetch('p', 'f', 599)).toBeNull();
    const seed = takeSettledWaveformPeaksPrefetch('p', 'f', 600);
    expect(seed?.status.levels.every((l) => l.exists)).toBe(true);
    expect(seed?.cache.loadedLevels()).toEqual([0, 1, 2]);
    expect(s.loaded.sort()).toEqual(['L0', 'L1', 'L2']);
    expect(s.ensures).toEqual([600]);
    expect(takeSettledWaveformPeaksPrefetch('p', 'f', 600)).toBeNull();
  });

  it('peaks still being made are no seed: the opening does not wait, the run takes the prefetch and loads nothing again', async () => {
    const generating = status([true, true, false, false], true);
    const s = scripted(generating);
    const { clock } = manualClock();
    prefetchWaveformPeaks(request, s.backend);
    await takeless();
    // Resolves although the clock never wakes: nothing is waited for.
    await waitForSettlingWaveformPeaks('p', 'f', 80, clock);
    expect(takeSettledWaveformPeaksPrefetch('p', 'f', 600)).toBeNull();
    expect(takeWaveformPeaksPrefetch('p', 'other', 600)).toBeNull();
    const early = takeWaveformPeaksPrefetch('p', 'f', 600)!;
    expect(early).not.toBeNull();
    const boots: number[] = [];
    const done = await waitForPeaksWithPolling({
      projectId: 'p',
      fileId: 'f',
      initial: await early.status,
      mediaDurationSec: 600,
      isCancelled: () => false,
      backend: { ...scripted(status([true, true, true, true])).backend, loader: s.backend.loader, clock: { now: () => 0, sleep: async () => undefined } },
      bootstrap: early.bootstrap,
      onBootstrap: (c) => boots.push(c.loadedLevels().length),
    });
    expect(boots).toEqual([2]);
    expect(done.cache?.knownLevels()).toEqual([0, 1, 2, 3]);
    expect(s.loaded.sort()).toEqual(['L0', 'L1']);
  });

  it('an opening waits for level files on their way, at most the time it is given', async () => {
    const s = scripted(status([true, true, true, true]), true);
    const { clock, wake } = manualClock();
    prefetchWaveformPeaks(request, s.backend);
    await takeless();
    let over = false;
    const wait = waitForSettlingWaveformPeaks('p', 'f', 80, clock).then(() => (over = true));
    await takeless();
    expect(over).toBe(false);
    wake();
    await wait;
    expect(takeSettledWaveformPeaksPrefetch('p', 'f', 600)).toBeNull();
    s.release();
    await waitForSettlingWaveformPeaks('p', 'f', 60_000);
    expect(takeSettledWaveformPeaksPrefetch('p', 'f', 600)?.cache.isLoaded(2)).toBe(true);
  });

  it('the next opening drops a prefetch nobody took, with its cache; a taken one stays its taker\'s', async () => {
    const s = scripted(status([true, true, true, true]));
    const dispose = vi.spyOn(PeakCache.prototype, 'dispose');
    prefetchWaveformPeaks(request, s.backend);
    const taken = (await takeWaveformPeaksPrefetch('p', 'f', 600)!.bootstrap)!;
    prefetchWaveformPeaks(request, s.backend);
    await takeless();
    await waitForSettlingWaveformPeaks('p', 'f', 60_000);
    prefetchWaveformPeaks({ ...request, fileId: 'g' }, s.backend);
    await takeless();
    expect(dispose).toHaveBeenCalledTimes(1);
    expect(dispose.mock.contexts[0]).not.toBe(taken);
    expect(takeSettledWaveformPeaksPrefetch('p', 'f', 600)).toBeNull();
    await waitForSettlingWaveformPeaks('p', 'g', 60_000);
    expect(takeSettledWaveformPeaksPrefetch('p', 'g', 600)).not.toBeNull();
    dispose.mockRestore();
  });
});

/** Lets the scripted back end's promises settle. */
async function takeless(): Promise<void> {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
}
