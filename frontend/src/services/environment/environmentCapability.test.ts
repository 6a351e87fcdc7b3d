import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  awaitEnvironmentCapabilityRefresh,
  getEnvironmentCapabilityBlockReason,
  noteCapabilityProjectChange,
  noteCapabilityWindowFocus,
  registerEnvironmentCapabilityDeps,
  resetEnvironmentCapabilityForTests,
  runEnvironmentCapabilityRefresh,
  type EnvironmentCapabilityDeps,
} from './environmentCapability';

function counting(extra: EnvironmentCapabilityDeps = {}) {
  const calls: string[] = [];
  const deps: EnvironmentCapabilityDeps = {
    refreshAsrHealth: async ({ touchUi }) => void calls.push(`health:${touchUi}`),
    refreshSetupDiagnosis: async ({ updateSteps }) => void calls.push(`diagnosis:${updateSteps}`),
    notifyLlmSettingsChanged: () => void calls.push('llm'),
    buildPresentation: () => ({ blockReason: '本机 ASR 未就绪' }),
    ...extra,
  };
  return { calls, deps };
}

describe('environment capability refresh', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    resetEnvironmentCapabilityForTests();
  });
  afterEach(() => {
    resetEnvironmentCapabilityForTests();
    vi.useRealTimers();
  });

  it('works with nothing registered: a refresh stamps a snapshot without a block reason', async () => {
    const snap = await runEnvironmentCapabilityRefresh('manual');
    expect(snap).toMatchObject({ generation: 1, blockReason: null, presentation: null, refreshedAtMs: 1_000_000 });
    // The preflight without registered refreshers gives the current snapshot, however old.
    vi.setSystemTime(1_000_000 + 60_000);
    expect(await awaitEnvironmentCapabilityRefresh()).toBe(snap);
  });

  it('runs registered refreshers in order and keeps the block reason', async () => {
    const { calls, deps } = counting();
    registerEnvironmentCapabilityDeps(deps);
    await runEnvironmentCapabilityRefresh('app-init', {}, { touchUi: true });
    expect(calls).toEqual(['llm', 'health:true', 'diagnosis:true']);
    expect(getEnvironmentCapabilityBlockReason()).toBe('本机 ASR 未就绪');
    calls.length = 0;
    await runEnvironmentCapabilityRefresh('transcribe-preflight');
    // No notice outside app-init/project-open; the preflight leaves the visible steps alone.
    expect(calls).toEqual(['health:false', 'diagnosis:false']);
  });

  it('registered refreshers win over the ones passed in; an unregistered one stops counting', async () => {
    const passed = counting();
    const registered = counting({ refreshAsrHealth: async () => void registered.calls.push('registered-health') });
    const stop = registerEnvironmentCapabilityDeps({ refreshAsrHealth: registered.deps.refreshAsrHealth! });
    await runEnvironmentCapabilityRefresh('manual', passed.deps);
    expect(registered.calls).toEqual(['registered-health']);
    expect(passed.calls).not.toContain('health:false');
    stop();
    await runEnvironmentCapabilityRefresh('manual', passed.deps);
    expect(passed.calls).toContain('health:false');
  });

  it('two focus events 2 s apart refresh once; 5 s later again', async () => {
    const { calls, deps } = counting();
    registerEnvironmentCapabilityDeps(deps);
    noteCapabilityWindowFocus();
    await vi.advanceTimersByTimeAsync(2_000);
    noteCapabilityWindowFocus();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c.startsWith('health'))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3_100);
    noteCapabilityWindowFocus();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c.startsWith('health'))).toHaveLength(2);
  });

  it('switching between two projects within 300 ms refreshes once; closing forgets the last id', async () => {
    const { calls, deps } = counting();
    registerEnvironmentCapabilityDeps(deps);
    noteCapabilityProjectChange('p1');
    await vi.advanceTimersByTimeAsync(200);
    noteCapabilityProjectChange('p2');
    await vi.advanceTimersByTimeAsync(299);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['llm', 'health:false', 'diagnosis:true']);
    noteCapabilityProjectChange('p2');
    await vi.advanceTimersByTimeAsync(400);
    expect(calls.filter((c) => c === 'llm')).toHaveLength(1);
    noteCapabilityProjectChange(null);
    noteCapabilityProjectChange('p2');
    await vi.advanceTimersByTimeAsync(300);
    expect(calls.filter((c) => c === 'llm')).toHaveLength(2);
  });

  it('shares a refresh in flight and refreshes nothing while a transcription runs', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let transcribing = false;
    const { calls, deps } = counting({ refreshAsrHealth: () => gate, isTranscribing: () => transcribing });
    registerEnvironmentCapabilityDeps(deps);
    const a = runEnvironmentCapabilityRefresh('manual');
    const b = runEnvironmentCapabilityRefresh('project-open');
    const c = awaitEnvironmentCapabilityRefresh();
    release();
    const [sa, sb, sc] = await Promise.all([a, b, c]);
    expect(sb).toBe(sa);
    expect(sc).toBe(sa);
    expect(sa?.generation).toBe(1);
    transcribing = true;
    const during = await runEnvironmentCapabilityRefresh('manual');
    expect(during).toBe(sa);
    expect(calls).toEqual(['diagnosis:true']);
  });

  it('a preflight 4 s after a refresh reuses it; 12 s after, it refreshes', async () => {
    const { calls, deps } = counting();
    registerEnvironmentCapabilityDeps(deps);
    const first = await runEnvironmentCapabilityRefresh('manual');
    vi.setSystemTime(1_000_000 + 4_000);
    expect(await awaitEnvironmentCapabilityRefresh()).toBe(first);
    vi.setSystemTime(1_000_000 + 12_000);
    const next = await awaitEnvironmentCapabilityRefresh();
    expect(next?.generation).toBe(2);
    expect(calls.filter((x) => x.startsWith('health'))).toHaveLength(2);
  });

  it('a failing refresher does not keep the snapshot from updating', async () => {
    registerEnvironmentCapabilityDeps({
      refreshAsrHealth: async () => {
        throw new Error('boom');
      },
      buildPresentation: () => ({ blockReason: null }),
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const snap = await runEnvironmentCapabilityRefresh('manual');
    expect(snap?.generation).toBe(1);
    warn.mockRestore();
  });
});
