// The local ASR engine as the rest of the page sees it. Other code imports
// the feature only from here; each name counts at the layer it comes from.

// ipc
export type { AsrModelCacheInfo, AsrSetupReport, AsrSupervisorSnapshot, BundledAsrLaunchReport, WaveformPeaksCacheInfo } from './ipc/types/asr';
export type { LocalRuntimeDiagnose } from './ipc/types/localRuntime';

// services
export { buildAsrEnvPresentation, type AsrEnvPresentation } from './services/asrEnvPresentation';
export type { AsrHealthCapabilities, AsrHealthState } from './services/asrHealthCapabilities';
export { catalogLabelFor, readStoredHubModelId, type LocalAsrCatalogStatusItem } from './services/localAsrModelCatalog';
export { companionUrl, isAbortError, loopbackExchange, loopbackFetch } from './services/loopbackFetch';
export type { PrepareModelFailureCopy } from './services/prepareJobPresentation';

// stores
export { activeAsrPresentationStore, stableAsrPresentation, type AsrPresentationState } from './stores/asrPresentationStore';

// hooks
export { useBundledAsrModelsSeed } from './hooks/useBundledAsrModelsSeed';

// contracts
export type { LocalAsrController } from './contracts/asr';

// components
export { BundledAsrModelsSeedOverlay } from './components/BundledAsrModelsSeedOverlay';
export { EnvLocalAsrPanel } from './components/EnvLocalAsrPanel';

// pages
export { createLocalAsrController, SUPERVISOR_POLL_MS } from './pages/localAsrController';
