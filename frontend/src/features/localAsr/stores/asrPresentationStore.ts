// The local ASR presentation every chip and banner reads, and the mounted
// workspace's presentation for views outside the workspace's props (the
// settings navigation dot).
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AsrEnvPresentation } from '../services/asrEnvPresentation';

export interface AsrPresentationState {
  presentation: AsrEnvPresentation;
}

export type AsrPresentationStore = StoreApi<AsrPresentationState>;

/** The mounted workspace's presentation, or null while none is mounted. */
export const activeAsrPresentationStore = createStore<{ presentation: AsrPresentationStore | null }>()(() => ({ presentation: null }));

/** The last presentation whose chip was ready, shown while a run keeps the companion busy. */
const lastReadyPresentation = new WeakMap<AsrPresentationStore, AsrEnvPresentation>();

export function stableAsrPresentation(store: AsrPresentationStore, transcribing: boolean): AsrEnvPresentation {
  const p = store.getState().presentation;
  if (p.chipOk) {
    lastReadyPresentation.set(store, p);
    return p;
  }
  return transcribing ? (lastReadyPresentation.get(store) ?? p) : p;
}
