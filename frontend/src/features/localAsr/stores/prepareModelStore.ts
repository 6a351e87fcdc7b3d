// A model preparation's progress, and the one-click preparation's steps.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AsrSetupReport } from '../ipc/types/asr';
import type { PrepareModelFailureCopy } from '../services/prepareJobPresentation';
import { initialSetupSteps, type AsrSetupOutcome, type AsrSetupStep } from '../services/asrSetupSteps';

export { ASR_SETUP_STEP_LABELS, initialSetupSteps, type AsrSetupOutcome, type AsrSetupStep, type AsrSetupStepId, type AsrSetupStepStatus } from '../services/asrSetupSteps';

export interface PrepareModelStoreState {
  prepareModelBusy: boolean;
  prepareModelCancelling: boolean;
  prepareModelProgress: number;
  prepareModelFailure: PrepareModelFailureCopy | null;
  funasrInstallMessage: string;
  /** The running job copies the installation's pack rather than downloading. */
  copyingPack: boolean;
  /** The installation was found to carry no model pack. */
  bundledPackAbsent: boolean;
  /** The job's label while it runs ("下载中… 40%"). */
  jobLabel: string;
  setupBusy: boolean;
  setupMessage: string;
  /** The line a diagnosis the user did not ask for wrote last: shown in the wizard, never toasted. */
  quietSetupMessage: string | null;
  setupOutcome: AsrSetupOutcome;
  setupSteps: AsrSetupStep[];
  setupReport: AsrSetupReport | null;
  diagnoseBusy: boolean;
  /** The user chose to use the foreign service found on 8741. */
  portConflictAcknowledged: boolean;
}

export type PrepareModelStore = StoreApi<PrepareModelStoreState>;

export function createPrepareModelStore(): PrepareModelStore {
  return createStore<PrepareModelStoreState>()(() => ({
    prepareModelBusy: false,
    prepareModelCancelling: false,
    prepareModelProgress: 0,
    prepareModelFailure: null,
    funasrInstallMessage: '',
    copyingPack: false,
    bundledPackAbsent: false,
    jobLabel: '',
    setupBusy: false,
    setupMessage: '',
    quietSetupMessage: null,
    setupOutcome: 'idle',
    setupSteps: initialSetupSteps(),
    setupReport: null,
    diagnoseBusy: false,
    portConflictAcknowledged: false,
  }));
}

/** A foreign listener holds 8741 and the user has not chosen to use it. */
export function hasPortConflict(s: Pick<PrepareModelStoreState, 'setupReport' | 'portConflictAcknowledged'>): boolean {
  return s.setupReport?.portStatus === 'foreign' && !s.portConflictAcknowledged;
}
