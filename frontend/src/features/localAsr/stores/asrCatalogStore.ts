// The model chosen in the page, the recognition language, the companion's
// catalog and what its route directory says it can do.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { LocalAsrCatalogStatusItem } from '../services/localAsrModelCatalog';
import type { LocalAsrRecognitionLanguage } from '../services/localAsrRecognitionLanguage';

export interface AsrCatalogStoreState {
  selectedHubModelId: string;
  recognitionLanguage: LocalAsrRecognitionLanguage;
  catalogStatus: LocalAsrCatalogStatusItem[] | null;
  sidecarCatalogCapable: boolean;
  sidecarPuncPrepareCapable: boolean;
  sidecarAsyncTranscribeCapable: boolean;
  bundledSidecarManaged: boolean;
  applyBusy: boolean;
  applyMessage: string;
}

export type AsrCatalogStore = StoreApi<AsrCatalogStoreState>;

export function createAsrCatalogStore(initial: Pick<AsrCatalogStoreState, 'selectedHubModelId' | 'recognitionLanguage'>): AsrCatalogStore {
  return createStore<AsrCatalogStoreState>()(() => ({
    ...initial,
    catalogStatus: null,
    sidecarCatalogCapable: false,
    sidecarPuncPrepareCapable: false,
    sidecarAsyncTranscribeCapable: false,
    bundledSidecarManaged: true,
    applyBusy: false,
    applyMessage: '',
  }));
}
