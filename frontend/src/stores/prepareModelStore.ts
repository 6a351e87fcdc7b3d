// A model preparation's progress, and the one-click preparation's steps.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { AsrSetupReport } from '../ipc/types/asr';
import type { PrepareModelFailureCopy } from '../services/asr/prepareJobPresentation';

export type AsrSetupStepStatus = 'pending' | 'running' | 'ok' | 'error' | 'skipped';
export type AsrSetupOutcome = 'idle' | 'running' | 'blocked' | 'ready' | 'error';
export type AsrSetupStepId = 'diagnose' | 'sidecar' | 'health' | 'model' | 'done';

export interface AsrSetupStep {
  id: AsrSetupStepId;
  label: string;
  status: AsrSetupStepStatus;
  detail: string;
}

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
  setupOutcome: AsrSetupOutcome;
  setupSteps: AsrSetupStep[];
  setupReport: AsrSetupReport | null;
  diagnoseBusy: boolean;
  /** The user chose to use the foreign service found on 8741. */
  portConflictAcknowledged: boolean;
}

export type PrepareModelStore = StoreApi<PrepareModelStoreState>;

export const ASR_SETUP_STEP_LABELS: Readonly<Record<AsrSetupStepId, string>> = {
  diagnose: '环境诊断',
  sidecar: '启动内置侧车',
  health: '检测 ASR 能力',
  model: '准备当前所选模型',
  done: '完成',
};

export function initialSetupSteps(): AsrSetupStep[] {
  return (Object.keys(ASR_SETUP_STEP_LABELS) as AsrSetupStepId[]).map((id) => ({
    id,
    label: ASR_SETUP_STEP_LABELS[id],
    status: 'pending',
    detail: '',
  }));
}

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
