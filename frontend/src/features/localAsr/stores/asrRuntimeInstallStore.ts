// The mirrored state of the runtime installer (application-data companion).
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { LocalRuntimeDiagnose } from '../ipc/types/localRuntime';

export interface AsrRuntimeInstallState {
  localRuntimeDiag: LocalRuntimeDiagnose | null;
}

export type AsrRuntimeInstallStore = StoreApi<AsrRuntimeInstallState>;

export function createAsrRuntimeInstallStore(): AsrRuntimeInstallStore {
  return createStore<AsrRuntimeInstallState>()(() => ({ localRuntimeDiag: null }));
}
