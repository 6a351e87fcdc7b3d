// The local ASR engine's pure entry: its ipc, services and stores, and the
// types of its contracts. Loading it loads no React; the hooks, components
// and controllers are in ./views. Each name counts at the layer it comes from.

// ipc
export type { AsrModelCacheInfo, AsrSetupReport, AsrSupervisorSnapshot, BundledAsrLaunchReport, WaveformPeaksCacheInfo } from './ipc/types/asr';
export type { LocalRuntimeDiagnose } from './ipc/types/localRuntime';

// services
export { buildAsrEnvPresentation, type AsrEnvPresentation } from './services/asrEnvPresentation';
export { startBundledSeedGateOnce, whenBundledSeedGateChecked } from './services/bundledAsrModelsSeedGate';
export type { AsrHealthCapabilities, AsrHealthState } from './services/asrHealthCapabilities';
export { catalogLabelFor, readStoredHubModelId, type LocalAsrCatalogStatusItem } from './services/localAsrModelCatalog';
export { companionUrl, isAbortError, loopbackExchange, loopbackFetch } from './services/loopbackFetch';
export type { PrepareModelFailureCopy } from './services/prepareJobPresentation';

// stores
export { activeAsrPresentationStore, stableAsrPresentation, type AsrPresentationState } from './stores/asrPresentationStore';

// contracts
export type { LocalAsrController } from './contracts/asr';
