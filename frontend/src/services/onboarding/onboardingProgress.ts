// The five onboarding steps and their stored progress.
import { readStoredString, writeStoredString } from '../../utils/safeStorage';

export type OnboardingStepId = 'asr_ready' | 'project_audio' | 'transcribe' | 'metadata' | 'export';

export interface OnboardingStep {
  id: OnboardingStepId;
  title: string;
  description: string;
  optional: boolean;
}

export const ONBOARDING_STEPS: readonly OnboardingStep[] = [
  { id: 'asr_ready', title: '准备本机 ASR', description: '在环境页完成侧车与模型准备，确保可以转写。', optional: false },
  { id: 'project_audio', title: '创建项目并导入音频', description: '新建项目或导入音频文件，打开编辑器。', optional: false },
  { id: 'transcribe', title: '自动转录', description: '对音频执行一次自动转录，生成语段。', optional: false },
  { id: 'metadata', title: '填写场次信息', description: '讲者、录制时间、地点等（可选，便于导出抬头）。', optional: true },
  { id: 'export', title: '导出 / 定稿', description: '导出交付 Word、文本或内容包，或进入定稿模式。', optional: false },
];

const ONLINE_FIRST_STEP = { title: '配置在线 STT', description: '在环境页选择服务商、保存密钥并探测连接。' };

export const ONBOARDING_STORAGE_KEY = 'velto.onboarding.v1';
export const ONBOARDING_PROGRESS_CHANGED_EVENT = 'velto:onboarding-progress-changed';

export interface OnboardingProgress {
  dismissed: boolean;
  completed: Partial<Record<OnboardingStepId, true>>;
}

const STEP_IDS = new Set<string>(ONBOARDING_STEPS.map((s) => s.id));

/** The steps as shown: with an online source the first step names the online setup. */
export function onboardingStepsFor(online: boolean): OnboardingStep[] {
  return ONBOARDING_STEPS.map((s) => (online && s.id === 'asr_ready' ? { ...s, ...ONLINE_FIRST_STEP } : s));
}

export function readOnboardingProgress(): OnboardingProgress {
  const raw = readStoredString(ONBOARDING_STORAGE_KEY);
  if (!raw) return { dismissed: false, completed: {} };
  try {
    const v = JSON.parse(raw) as unknown;
    if (!v || typeof v !== 'object') return { dismissed: false, completed: {} };
    const r = v as Record<string, unknown>;
    const completed: OnboardingProgress['completed'] = {};
    if (r.completed && typeof r.completed === 'object') {
      for (const [k, val] of Object.entries(r.completed as Record<string, unknown>)) {
        if (val === true && STEP_IDS.has(k)) completed[k as OnboardingStepId] = true;
      }
    }
    return { dismissed: r.dismissed === true, completed };
  } catch {
    return { dismissed: false, completed: {} };
  }
}

function write(p: OnboardingProgress): OnboardingProgress {
  writeStoredString(ONBOARDING_STORAGE_KEY, JSON.stringify(p));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(ONBOARDING_PROGRESS_CHANGED_EVENT));
  return p;
}

export function dismissOnboardingChecklist(): OnboardingProgress {
  return write({ ...readOnboardingProgress(), dismissed: true });
}

export function restoreOnboardingChecklist(): OnboardingProgress {
  return write({ ...readOnboardingProgress(), dismissed: false });
}

export function markOnboardingStepComplete(step: OnboardingStepId): OnboardingProgress {
  const p = readOnboardingProgress();
  return write({ ...p, completed: { ...p.completed, [step]: true } });
}

/** Writes only when the step is not yet completed. */
export function completeOnboardingStepIfNeeded(step: OnboardingStepId): OnboardingProgress {
  const p = readOnboardingProgress();
  return p.completed[step] ? p : markOnboardingStepComplete(step);
}

export function syncOnboardingAsrReady(ready: boolean): void {
  if (ready) completeOnboardingStepIfNeeded('asr_ready');
}

export function syncOnboardingProjectAudio(hasAudio: boolean): void {
  if (hasAudio) completeOnboardingStepIfNeeded('project_audio');
}

export function syncOnboardingMetadata(hasMetadata: boolean): void {
  if (hasMetadata) completeOnboardingStepIfNeeded('metadata');
}

export function syncOnboardingTranscribe(): void {
  completeOnboardingStepIfNeeded('transcribe');
}

export function syncOnboardingExport(): void {
  completeOnboardingStepIfNeeded('export');
}

/** Steps still to do: none once dismissed; the optional step never counts. */
export function pendingOnboardingSteps(p: OnboardingProgress): OnboardingStep[] {
  if (p.dismissed) return [];
  return ONBOARDING_STEPS.filter((s) => !s.optional && !p.completed[s.id]);
}

/** The bell's dot: unread notices or a pending step. */
export function activityBellHasDot(p: OnboardingProgress, unreadCount: number): boolean {
  return unreadCount > 0 || pendingOnboardingSteps(p).length > 0;
}
