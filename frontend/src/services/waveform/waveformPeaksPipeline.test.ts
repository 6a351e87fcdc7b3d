// The peaks load pipeline against a scripted back end: bootstrap levels,
// recovery of a generation that never starts, the forced regeneration, and
// the display preferences' stored values.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { WaveformPeaksStatus } from '../../ipc/types/media';
import {
  readStoredP1TranscriptFontPx,
  readStoredWaveformHeightPx,
  readStoredWaveformPxPerSec,
  resolveStoredTranscriptFontPx,
  resolveStoredWaveformHeightPx,
  subscribeWaveformPrefs,
  writeStoredWaveformMinimapEnabled,
} from '../../stores/waveformPrefs';
import type { PeaksLevel } from './peaksLevel';
import { ensurePeaksAlignedWithMedia, waitForPeaksWithPolling, type PeaksBackend } from './waveformPeaksLoadPipeline';

const PPS = [2, 20, 200, 800];

function status(exists: boolean[], generating = false, durationSec: number | null = 600): WaveformPeaksStatus {
  return {
    levels: exists.map((e, level) => ({ level, pixelsPerSecond: PPS[level]!, path: `/p/f_L${level}.dat`, exists: e })),
    sampleRate: 16000,
    durationSec,
    generating,
  };
}

function fakeLevel(path: string): PeaksLevel {
  const level = Number(/_L(\d)/.exec(path)![1]);
  const length = 600 * PPS[level]!;
  return { data: null as never, sampleRate: 16000, scale: 16000 / PPS[level]!, length, channels: 1, durationSec: 600, pairs: new Int16Array(2) };
}

function backend(statuses: WaveformPeaksStatus[], ensures: WaveformPeaksStatus[] = []) {
  const loaded: string[] = [];
  const calls: string[] = [];
  let now = 0;
  const b: PeaksBackend = {
    ensure: async (_p, _f, force) => {
      calls.push(force ? 'ensure force' : 'ensure');
      return ensures.length > 1 ? ensures.shift()! : ensures[0] ?? statuses[0]!;
    },
    status: async () => {
      calls.push('status');
      return statuses.length > 1 ? statuses.shift()! : statuses[0]!;
    },
    loader: async (path) => {
      loaded.push(path.slice(-6, -4));
      return fakeLevel(path);
    },
    clock: { now: () => now, sleep: async (ms) => void (now += ms) },
  };
  return { b, loaded, calls };
}

describe('peaks pipeline', () => {
  it('with every level present, bootstraps from levels 0 and 1 and knows 2 and 3', async () => {
    const { b, loaded } = backend([status([true, true, true, true])]);
    const r = await waitForPeaksWithPolling({ projectId: 'p', fileId: 'f', initial: status([true, true, true, true]), mediaDurationSec: 600, isCancelled: () => false, backend: b });
    expect(loaded.sort()).toEqual(['L0', 'L1']);
    expect(r.cache!.knownLevels()).toEqual([0, 1, 2, 3]);
    expect(r.cache!.loadedLevels()).toEqual([0, 1]);
    await r.cache!.ensureLevelForPxPerSec(56);
    expect(loaded).toContain('L2');
    expect(loaded).not.toContain('L3');
  });

  it('fetches the level the view draws from together with the bootstrap, once', async () => {
    const { b, loaded } = backend([status([true, true, true, true])]);
    let releaseBoot!: () => void;
    const boot = new Promise<void>((r) => (releaseBoot = r));
    const load = b.loader!;
    b.loader = async (path) => {
      const level = load(path);
      if (!path.includes('_L2')) await boot;
      return level;
    };
    const run = waitForPeaksWithPolling({ projectId: 'p', fileId: 'f', initial: status([true, true, true, true]), mediaDurationSec: 600, isCancelled: () => false, backend: b, drawLevel: () => 2 });
    await vi.waitFor(() => expect(loaded.sort()).toEqual(['L0', 'L1', 'L2']));
    releaseBoot();
    const r = await run;
    await r.cache!.ensureLevelForPxPerSec(56);
    expect(r.cache!.loadedLevels()).toEqual([0, 1, 2]);
    expect(loaded.filter((l) => l === 'L2')).toHaveLength(1);
  });

  it('bootstraps from level 3 alone when only it exists', async () => {
    const { b, loaded } = backend([status([false, false, false, true])]);
    const only3 = status([false, false, false, true], true);
    const r = waitForPeaksWithPolling({ projectId: 'p', fileId: 'f', initial: only3, mediaDurationSec: 600, isCancelled: () => false, backend: b });
    await expect(r).rejects.toThrow('等待波形 peaks 生成超时');
    expect(loaded).toEqual(['L3']);
  });

  it('a generation that never starts fails after two soft ensures and twenty reads', async () => {
    const idle = status([false, false, false, false]);
    const { b, calls } = backend([idle], [idle]);
    await expect(
      waitForPeaksWithPolling({ projectId: 'p', fileId: 'f', initial: idle, mediaDurationSec: 600, isCancelled: () => false, backend: b }),
    ).rejects.toThrow('波形 peaks 生成未启动或已失败');
    expect(calls.filter((c) => c === 'ensure')).toHaveLength(2);
    expect(calls.filter((c) => c === 'status')).toHaveLength(20);
  });

  it('waits while levels appear, registering each as it comes', async () => {
    const { b } = backend([status([true, true, false, false], true), status([true, true, true, false], true), status([true, true, true, true])]);
    const seen: number[] = [];
    const r = await waitForPeaksWithPolling({
      projectId: 'p',
      fileId: 'f',
      initial: status([false, false, false, false], true),
      mediaDurationSec: 600,
      isCancelled: () => false,
      backend: b,
      onBootstrap: (c) => seen.push(c.knownLevels().length),
    });
    expect(seen[0]).toBe(2);
    expect(r.cache!.knownLevels()).toEqual([0, 1, 2, 3]);
  });

  it('a cancelled run changes nothing and reports no status', async () => {
    const { b } = backend([status([true, true, true, true])]);
    const reported: unknown[] = [];
    const r = await waitForPeaksWithPolling({
      projectId: 'p',
      fileId: 'f',
      initial: status([false, false, false, false], true),
      mediaDurationSec: 600,
      isCancelled: () => true,
      backend: b,
      onStatus: (s) => reported.push(s),
    });
    expect(reported).toEqual([]);
    expect(r.cache).toBeNull();
  });

  it.each([
    [0.97 * 600, 600, ['ensure', 'ensure force']],
    [0.96 * 7200, 7200, ['ensure']],
    [600, 600, ['ensure']],
  ])('peaks of %s s for a %s s recording: %o', async (peaks, media, expected) => {
    const { b, calls } = backend([status([true, true, true, true], false, peaks)]);
    await ensurePeaksAlignedWithMedia('p', 'f', media, b);
    expect(calls).toEqual(expected);
  });
});

describe('display preferences', () => {
  afterEach(() => localStorage.clear());

  it.each([
    ['velto.p1.waveformHeightPx', '96', () => resolveStoredWaveformHeightPx(), 220],
    ['velto.p1.waveformHeightPx', '300', () => resolveStoredWaveformHeightPx(), 280],
    ['velto.p1.waveformHeightPx', 'abc', () => readStoredWaveformHeightPx(), null],
    ['velto.p1.waveformPxPerSec', '1000', () => readStoredWaveformPxPerSec(), 480],
    ['velto.p1.waveformPxPerSec', '0.01', () => readStoredWaveformPxPerSec(), 0.05],
    ['velto.p1.transcriptFontPx', '50', () => readStoredP1TranscriptFontPx(), 44],
    ['velto.p1.transcriptFontPx', null, () => resolveStoredTranscriptFontPx(), 13],
  ])('%s = %s reads as expected', (key, raw, read, want) => {
    if (raw !== null) localStorage.setItem(key, raw);
    expect(read()).toBe(want);
  });

  it('a write notifies open editors', () => {
    const listener = vi.fn();
    const stop = subscribeWaveformPrefs(listener);
    writeStoredWaveformMinimapEnabled(false);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('velto.p1.waveformMinimap')).toBe('0');
    stop();
  });
});
