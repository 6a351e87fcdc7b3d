// The start-up gate: before the workspace is first shown, the installation's
// model pack is copied into the model cache when it has not been yet, with
// progress; after a fresh copy the companion restarts so that it sees the
// models. A failure keeps the workspace hidden behind the error and "重试".
import { createStore } from 'zustand/vanilla';
import { isShellRuntime } from '../../../config/env';
import { commandErrorMessage } from '../../../ipc/commandError';
import { retryBundledAsrSidecarCommand } from '../ipc/asrApi';
import { seedBundledAsrModels, type BundledSeedProgressPayload, type BundledSeedResult } from '../ipc/bundledAsrSeedApi';
import { setAsrSeedingActive } from './asrPrepareActivityGate';
import { bundledSeedProgressLabel, computeBundledSeedWeightedPercent, listenBundledAsrModelsSeedProgress } from './bundledAsrModelsSeedProgress';

export type BundledSeedGateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'seeding'; percent: number; message: string }
  | { kind: 'ready' }
  | { kind: 'error'; message: string };

export interface BundledSeedGateStore {
  gate: BundledSeedGateState;
  /** The installation carries no model pack: later preparations download instead of copying. */
  packAbsent: boolean;
}

export const bundledSeedGateStore = createStore<BundledSeedGateStore>()(() => ({ gate: { kind: 'idle' }, packAbsent: false }));

export function isBundledSeedGateBlocking(gate: BundledSeedGateState): boolean {
  return gate.kind === 'checking' || gate.kind === 'seeding' || gate.kind === 'error';
}

export const BUNDLED_SEED_FAILED_TEXT = '内置语音模型准备失败，请重新安装应用。';

export interface BundledSeedGateDeps {
  inShell(): boolean;
  seed(): Promise<BundledSeedResult>;
  restartSidecar(): Promise<void>;
  listen(cb: (e: BundledSeedProgressPayload) => void): () => void;
}

const liveDeps: BundledSeedGateDeps = {
  inShell: isShellRuntime,
  seed: seedBundledAsrModels,
  restartSidecar: retryBundledAsrSidecarCommand,
  listen: listenBundledAsrModelsSeedProgress,
};

// One seeding at a time for the page: a caller meanwhile joins it.
let running: Promise<void> | null = null;

export function runBundledSeedGate(deps: BundledSeedGateDeps = liveDeps): Promise<void> {
  if (running) return running;
  const set = (gate: BundledSeedGateState) => bundledSeedGateStore.setState({ gate });
  if (!deps.inShell()) {
    set({ kind: 'ready' });
    return Promise.resolve();
  }
  running = (async () => {
    set({ kind: 'checking' });
    // The page-wide flag: the ASR status shows its seeding overlay and keeps failed health refreshes out.
    setAsrSeedingActive(true, 0);
    let last = 0;
    let settled = false;
    const stop = deps.listen((e) => {
      if (settled) return;
      last = computeBundledSeedWeightedPercent(String(e.phase), e.percent, last);
      set({ kind: 'seeding', percent: last, message: bundledSeedProgressLabel(String(e.phase), last) });
      setAsrSeedingActive(true, last);
    });
    try {
      const r = await deps.seed();
      if (r.status === 'skipped_no_bundle') bundledSeedGateStore.setState({ packAbsent: true });
      if (r.status === 'seeded') await deps.restartSidecar();
      settled = true;
      set({ kind: 'ready' });
    } catch (err) {
      settled = true;
      set({ kind: 'error', message: commandErrorMessage(err).trim() || BUNDLED_SEED_FAILED_TEXT });
    } finally {
      setAsrSeedingActive(false);
      stop();
    }
  })().finally(() => {
    running = null;
  });
  return running;
}

/**
 * Resolves once the gate knows whether it blocks: the check answered (ready
 * or error), or a copy began (its first progress event).
 */
export function whenBundledSeedGateChecked(): Promise<void> {
  const checked = (g: BundledSeedGateState) => g.kind !== 'idle' && g.kind !== 'checking';
  if (checked(bundledSeedGateStore.getState().gate)) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = bundledSeedGateStore.subscribe((s) => {
      if (!checked(s.gate)) return;
      stop();
      resolve();
    });
  });
}

// The start-up seeding runs once per page.
let started = false;

/** The gate runs once per page load; later copies go through the preparation path. */
export function startBundledSeedGateOnce(deps?: BundledSeedGateDeps): void {
  if (started) return;
  started = true;
  void runBundledSeedGate(deps);
}

export function resetBundledSeedGateForTests(): void {
  started = false;
  running = null;
  bundledSeedGateStore.setState({ gate: { kind: 'idle' }, packAbsent: false });
  setAsrSeedingActive(false);
}
