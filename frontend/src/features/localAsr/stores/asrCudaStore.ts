// The GPU (CUDA) build's status as last read, and the banner's own line.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AsrCudaSidecarStatus } from '../ipc/types/localRuntime';

export interface AsrCudaStoreState {
  status: AsrCudaSidecarStatus | null;
  busy: boolean;
  message: string;
}

export type AsrCudaStore = StoreApi<AsrCudaStoreState>;

export function createAsrCudaStore(): AsrCudaStore {
  return createStore<AsrCudaStoreState>()(() => ({ status: null, busy: false, message: '' }));
}
