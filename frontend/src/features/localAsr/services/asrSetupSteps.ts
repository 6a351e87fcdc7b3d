// The one-click preparation's step list: ids, states, labels and a fresh list.
export type AsrSetupStepStatus = 'pending' | 'running' | 'ok' | 'error' | 'skipped';
export type AsrSetupOutcome = 'idle' | 'running' | 'blocked' | 'ready' | 'error';
export type AsrSetupStepId = 'diagnose' | 'sidecar' | 'health' | 'model' | 'done';

export interface AsrSetupStep {
  id: AsrSetupStepId;
  label: string;
  status: AsrSetupStepStatus;
  detail: string;
}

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
