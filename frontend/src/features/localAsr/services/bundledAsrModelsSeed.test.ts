import { afterEach, describe, expect, it } from 'vitest';
import type { BundledSeedProgressPayload, BundledSeedResult } from '../ipc/bundledAsrSeedApi';
import { asrPrepareActivityGate } from './asrPrepareActivityGate';
import {
  bundledSeedGateStore,
  isBundledSeedGateBlocking,
  resetBundledSeedGateForTests,
  runBundledSeedGate,
  whenBundledSeedGateChecked,
  type BundledSeedGateDeps,
} from './bundledAsrModelsSeedGate';
import { bundledSeedProgressLabel, computeBundledSeedWeightedPercent } from './bundledAsrModelsSeedProgress';

describe('weighted progress', () => {
  it('gives 5, 5, 45, 85 for validate 100, copy 0, copy 50, merge 0', () => {
    let last = 0;
    const seen: number[] = [];
    for (const [phase, p] of [['validate', 100], ['copy', 0], ['copy', 50], ['merge', 0]] as const) {
      last = computeBundledSeedWeightedPercent(phase, p, last);
      seen.push(last);
    }
    expect(seen).toEqual([5, 5, 45, 85]);
  });

  it.each([
    ['copy', 40, 53, 53], // a restarted phase never takes the bar back
    ['merge', 100, 0, 100],
    ['mystery', 37, 0, 37],
    ['copy', 250, 0, 85],
    ['copy', Number.NaN, 10, 10],
  ])('%s at %d after %d → %d', (phase, p, last, out) => {
    expect(computeBundledSeedWeightedPercent(phase, p, last)).toBe(out);
  });

  it('labels the merge phase as writing the application data', () => {
    expect(bundledSeedProgressLabel('copy', 45)).toBe('正在准备内置语音模型… 45%');
    expect(bundledSeedProgressLabel('merge', 90)).toBe('正在准备内置语音模型… 90%（写入应用数据）');
  });
});

describe('start-up gate', () => {
  afterEach(() => resetBundledSeedGateForTests());

  function fake(answer: () => Promise<BundledSeedResult>, restart: () => Promise<void> = async () => undefined) {
    let listener: ((e: BundledSeedProgressPayload) => void) | null = null;
    const restarts: number[] = [];
    const deps: BundledSeedGateDeps = {
      inShell: () => true,
      seed: answer,
      restartSidecar: async () => {
        restarts.push(1);
        await restart();
      },
      listen: (cb) => {
        listener = cb;
        return () => {
          listener = null;
        };
      },
    };
    return { deps, emit: (e: Partial<BundledSeedProgressPayload>) => listener?.({ copiedBytes: 0, totalBytes: 0, percent: 0, phase: 'copy', ...e }), restarts, listening: () => listener !== null };
  }

  it('blocks while the copy runs, shows its progress, then restarts the companion after a fresh copy', async () => {
    let finish: (r: BundledSeedResult) => void = () => undefined;
    const f = fake(() => new Promise((r) => (finish = r)));
    const run = runBundledSeedGate(f.deps);
    let checked = false;
    void whenBundledSeedGateChecked().then(() => (checked = true));
    expect(bundledSeedGateStore.getState().gate).toEqual({ kind: 'checking' });
    expect(asrPrepareActivityGate.getState()).toMatchObject({ seedingActive: true, seedingPercent: 0 });
    await Promise.resolve();
    expect(checked).toBe(false);
    // A copy that began is known to block: start-up renders its overlay without waiting for the copy.
    f.emit({ phase: 'validate', percent: 100 });
    await Promise.resolve();
    expect(checked).toBe(true);
    f.emit({ phase: 'copy', percent: 50 });
    expect(bundledSeedGateStore.getState().gate).toEqual({ kind: 'seeding', percent: 45, message: '正在准备内置语音模型… 45%' });
    expect(asrPrepareActivityGate.getState().seedingPercent).toBe(45);
    expect(isBundledSeedGateBlocking(bundledSeedGateStore.getState().gate)).toBe(true);
    finish({ status: 'seeded' });
    await run;
    expect(f.restarts).toHaveLength(1);
    expect(bundledSeedGateStore.getState()).toEqual({ gate: { kind: 'ready' }, packAbsent: false });
    expect(asrPrepareActivityGate.getState().seedingActive).toBe(false);
    expect(f.listening()).toBe(false);
  });

  it.each(['skipped_no_bundle', 'skipped_reseed', 'something_new'])('passes %s without a restart', async (status) => {
    const f = fake(async () => ({ status }));
    await runBundledSeedGate(f.deps);
    expect(f.restarts).toHaveLength(0);
    expect(bundledSeedGateStore.getState()).toEqual({ gate: { kind: 'ready' }, packAbsent: status === 'skipped_no_bundle' });
  });

  it('shows the refusal (or the fallback text) and lets a retry pass', async () => {
    const busy = fake(async () => {
      throw '内置语音模型正在准备中，请稍候。';
    });
    await runBundledSeedGate(busy.deps);
    expect(bundledSeedGateStore.getState().gate).toEqual({ kind: 'error', message: '内置语音模型正在准备中，请稍候。' });
    const empty = fake(async () => {
      throw '  ';
    });
    await runBundledSeedGate(empty.deps);
    expect(bundledSeedGateStore.getState().gate).toEqual({ kind: 'error', message: '内置语音模型准备失败，请重新安装应用。' });
    await runBundledSeedGate(fake(async () => ({ status: 'skipped_reseed' })).deps);
    expect(bundledSeedGateStore.getState().gate.kind).toBe('ready');
  });

  it('counts a failed restart after a copy as a failed seed', async () => {
    const f = fake(
      async () => ({ status: 'seeded' }),
      async () => {
        throw '侧车重启任务失败：boom';
      },
    );
    await runBundledSeedGate(f.deps);
    expect(bundledSeedGateStore.getState().gate).toEqual({ kind: 'error', message: '侧车重启任务失败：boom' });
  });

  it('is ready at once outside the shell', async () => {
    const f = fake(async () => ({ status: 'seeded' }));
    await runBundledSeedGate({ ...f.deps, inShell: () => false });
    expect(bundledSeedGateStore.getState().gate).toEqual({ kind: 'ready' });
    expect(f.restarts).toHaveLength(0);
  });
});
