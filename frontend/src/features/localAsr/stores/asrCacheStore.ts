// The model cache and the project caches as last read.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AsrModelCacheInfo, WaveformPeaksCacheInfo } from '../ipc/types/asr';

export interface AsrCacheStoreState {
  asrModelCacheInfo: AsrModelCacheInfo | null;
  waveformPeaksCacheInfo: WaveformPeaksCacheInfo | null;
  asrModelCacheBusy: boolean;
  asrCacheMessage: string;
}

export type AsrCacheStore = StoreApi<AsrCacheStoreState>;

export function createAsrCacheStore(): AsrCacheStore {
  return createStore<AsrCacheStoreState>()(() => ({
    asrModelCacheInfo: null,
    waveformPeaksCacheInfo: null,
    asrModelCacheBusy: false,
    asrCacheMessage: '',
  }));
}
