// Two page-wide flags: a model preparation polls, a model-pack seeding
// copies. While either is set, failed health refreshes are not committed.
import { createStore } from 'zustand/vanilla';

export interface AsrPrepareActivityState {
  prepareActive: boolean;
  seedingActive: boolean;
  seedingPercent: number;
}

export const asrPrepareActivityGate = createStore<AsrPrepareActivityState>()(() => ({
  prepareActive: false,
  seedingActive: false,
  seedingPercent: 0,
}));

export function setAsrPrepareActive(active: boolean): void {
  asrPrepareActivityGate.setState({ prepareActive: active });
}

export function setAsrSeedingActive(active: boolean, percent = 0): void {
  asrPrepareActivityGate.setState({ seedingActive: active, seedingPercent: active ? percent : 0 });
}

export function isAsrPrepareOrSeedingActive(): boolean {
  const s = asrPrepareActivityGate.getState();
  return s.prepareActive || s.seedingActive;
}
