// The local ASR engine as the views and the workspace see it: its controller
// with its stores, and the runtime installer's and model preparation's
// controllers it hands out.
import type { StoreApi } from 'zustand/vanilla';
import type { AsrSetupReport } from '../ipc/types/asr';
import type { AsrCudaSidecarStatus, LocalRuntimeDiagnose } from '../ipc/types/localRuntime';
import type { LocalAsrCatalogStatusItem } from '../services/localAsrModelCatalog';
import type { LocalAsrRecognitionLanguage } from '../services/localAsrRecognitionLanguage';
import type { EnvironmentCapabilityDeps } from '../../../services/environment/environmentCapability';
import type { AsrCacheStore } from '../stores/asrCacheStore';
import type { AsrCudaStore } from '../stores/asrCudaStore';
import type { AsrCatalogStore } from '../stores/asrCatalogStore';
import type { AsrHealthStore } from '../stores/asrHealthStore';
import type { AsrPresentationState } from '../stores/asrPresentationStore';
import type { AsrRuntimeInstallStore } from '../stores/asrRuntimeInstallStore';
import type { PrepareModelStore } from '../stores/prepareModelStore';

export interface LocalAsrController {
  health: AsrHealthStore;
  catalog: AsrCatalogStore;
  prepare: PrepareModelStore;
  cache: AsrCacheStore;
  runtimeInstall: AsrRuntimeInstallStore;
  localRuntime: LocalRuntimeController;
  presentation: StoreApi<AsrPresentationState>;
  prepareController: PrepareModelController;
  refreshAsrHealth(o?: { touchUi?: boolean }): Promise<void>;
  refreshAsrRuntimeInfo(o?: { skipModelCacheScan?: boolean; skipSetupDiagnose?: boolean }): Promise<void>;
  retryBundledAsrSidecar(): Promise<void>;
  recoverIdleAsrSidecar(): Promise<void>;
  softWakeIdleSidecar(): Promise<string | null>;
  softWakeBeforeLocalTranscribe(): Promise<void>;
  localTranscribePreflight(): string | null;
  setSelectedHubModelId(id: string): void;
  setRecognitionLanguage(lang: LocalAsrRecognitionLanguage): void;
  /**
   * The user's choice of language (the 识别语言 control, an imported
   * profile): the page's and the back end's preference, without a restart.
   */
  chooseRecognitionLanguage(lang: LocalAsrRecognitionLanguage): Promise<void>;
  applySelectedModel(): Promise<void>;
  refreshCatalogFromSidecar(): Promise<void>;
  bootstrapFromShell(): Promise<void>;
  selectionContext(): LocalAsrSetupSelectionContext;
  selectionReady(): boolean;
  refreshAsrModelCacheInfo(): Promise<void>;
  clearAsrModelCache(): Promise<void>;
  clearOrphanWaveformPeaksCache(): Promise<void>;
  runOneClickAsrPrepare(): Promise<void>;
  /** Use the service found on 8741 as the companion. */
  acceptForeignPortService(): Promise<void>;
  /** Development aids: the companion's set-up hint, and its manual commands on the clipboard. */
  installFunasrDepsInteractive(): Promise<void>;
  copyFunasrManualCommands(): Promise<void>;
  refreshSetupDiagnose(o?: SetupDiagnoseOptions): Promise<AsrSetupReport | null>;
  /** The open file changed: after 3 s without work the companion unloads its model. */
  noteOpenFileChanged(fileId: string | null): void;
  capabilityDeps(): EnvironmentCapabilityDeps;
  /** The GPU build's banner. */
  cuda: AsrCudaController;
  /**
   * The settings page "本机 ASR" opened: its reads (cache figures, GPU status,
   * set-up diagnosis) go out together once it has painted. The returned
   * function is its closing.
   */
  openSettingsPage(): () => void;
  mount(): () => void;
}

export interface AsrCudaController {
  store: AsrCudaStore;
  refresh(): Promise<AsrCudaSidecarStatus | null>;
  startDownload(): Promise<void>;
  cancelDownload(): Promise<void>;
  /** Follows a running job while the page shows; the returned function (closing) ends a download's wait and forgets the status. */
  mount(): () => void;
}

export type LocalRuntimeEnsureMode = 'missing' | 'repair';

export interface LocalRuntimeController {
  refreshLocalRuntimeDiagnose(): Promise<LocalRuntimeDiagnose | null>;
  waitForLocalRuntimeInstall(): Promise<LocalRuntimeDiagnose | null>;
  downloadLocalRuntime(): Promise<void>;
  cancelLocalRuntime(): Promise<void>;
  revalidateLocalRuntime(): Promise<void>;
  clearLocalRuntime(): Promise<void>;
  restorePreviousLocalRuntime(): Promise<void>;
  ensureLocalRuntimeInstalled(mode: LocalRuntimeEnsureMode): Promise<boolean>;
  dispose(): void;
}

export interface PrepareModelController {
  prepareDefaultFunasrModel(o?: { force?: boolean; skipAutoResume?: boolean }): Promise<void>;
  cancelPrepareModel(): Promise<void>;
  /** Leaving the page ends the wait (the companion keeps what it downloaded). */
  abort(): void;
}

export interface LocalAsrSetupSelectionContext {
  selectedHubModelId: string;
  catalogStatus: readonly LocalAsrCatalogStatusItem[] | null;
  recognitionLanguage: LocalAsrRecognitionLanguage;
  /** false when the companion's directory says it lacks the asynchronous route. */
  asyncTranscribeCapable: boolean;
  /** The application starts and supervises the companion itself. */
  managed: boolean;
  /** The installation's model pack is the model's source (default address, pack not known absent). */
  packTarget: boolean;
}

export interface SetupDiagnoseOptions {
  resetSteps?: boolean;
  touchUi?: boolean;
  skipLocalRuntimeDiagnose?: boolean;
  /** Not asked for by the user (start-up, focus): a wizard action's answer on the message line stays. */
  background?: boolean;
}
