// The model pack copy's progress: the back end reports a percentage within
// each phase (validate, copy, merge); the bar shows one overall percentage
// that never goes back.
import type { BundledSeedProgressPayload } from '../ipc/bundledAsrSeedApi';
import { listen } from '../../../ipc/bridge';

export const BUNDLED_ASR_MODELS_SEED_PROGRESS_EVENT = 'bundled-asr-models-seed-progress';

const PHASE_BANDS: Readonly<Record<string, readonly [number, number]>> = {
  validate: [0, 5],
  copy: [5, 85],
  merge: [85, 100],
};

export function computeBundledSeedWeightedPercent(phase: string, phasePercent: number, lastWeighted: number): number {
  const [start, end] = PHASE_BANDS[phase] ?? [0, 100];
  const span = Math.max(end - start, 1);
  const p = Number.isFinite(phasePercent) ? Math.min(100, Math.max(0, phasePercent)) : 0;
  const weighted = start + Math.round((p * span) / 100);
  return Math.max(lastWeighted, Math.min(100, weighted));
}

export function bundledSeedProgressLabel(phase: string, percent: number): string {
  return phase === 'merge' ? `正在准备内置语音模型… ${percent}%（写入应用数据）` : `正在准备内置语音模型… ${percent}%`;
}

export function listenBundledAsrModelsSeedProgress(callback: (e: BundledSeedProgressPayload) => void): () => void {
  return listen<BundledSeedProgressPayload>(BUNDLED_ASR_MODELS_SEED_PROGRESS_EVENT, (e) => {
    if (e && typeof e === 'object' && typeof e.percent === 'number') callback(e);
  });
}
