// "上手清单": five steps from a working engine to the first delivery.
import { IconCircle, IconCircleCheck, IconX } from '@tabler/icons-react';
import { onboardingStepsFor } from '../../services/onboarding/onboardingProgress';
import type { OnboardingChecklistController } from './useOnboardingChecklistController';

export interface WelcomeOnboardingChecklistProps {
  controller: OnboardingChecklistController;
  online: boolean;
  onOpenAsrSettings: () => void;
  onOpenOnlineSttSettings: () => void;
  onCreateProject: () => void;
  onOpenLastEditor: () => void;
  disabled?: boolean;
}

export function WelcomeOnboardingChecklist(p: WelcomeOnboardingChecklistProps) {
  if (!p.controller.visible) return null;
  const steps = onboardingStepsFor(p.online);
  const done = p.controller.progress.completed;
  return (
    <section className="onboarding-checklist" aria-label="上手清单">
      <header className="onboarding-checklist__header">
        <div>
          <h2 className="onboarding-checklist__title">上手清单</h2>
          <p className="onboarding-checklist__lead">5 步完成首次转写与交付（可随时关闭，侧栏可恢复）</p>
        </div>
        <button type="button" className="icon-button" aria-label="关闭上手清单" title="关闭上手清单" onClick={p.controller.dismiss}>
          <IconX size={16} aria-hidden />
        </button>
      </header>
      <ol className="onboarding-checklist__steps">
        {steps.map((s, i) => (
          <li key={s.id} className={`onboarding-step${done[s.id] ? ' onboarding-step--done' : ''}`} data-step={s.id} data-done={done[s.id] ? '1' : '0'}>
            {done[s.id] ? <IconCircleCheck size={18} aria-label="已完成" /> : <IconCircle size={18} aria-label="未完成" />}
            <div className="onboarding-step__text">
              <div className="onboarding-step__title">
                {i + 1}. {s.title}
                {s.optional ? '（可选）' : ''}
              </div>
              <div className="onboarding-step__description">{s.description}</div>
              {s.id === 'asr_ready' ? (
                <button type="button" className="link-button" disabled={p.disabled} onClick={p.online ? p.onOpenOnlineSttSettings : p.onOpenAsrSettings}>
                  {p.online ? '打开环境 → 在线 STT' : '打开环境 → 本机 ASR'}
                </button>
              ) : null}
              {s.id === 'project_audio' ? (
                <button type="button" className="link-button" disabled={p.disabled} onClick={p.onCreateProject}>
                  新建项目
                </button>
              ) : null}
              {s.id === 'export' ? (
                <button type="button" className="link-button" disabled={p.disabled} onClick={p.onOpenLastEditor}>
                  打开上次编辑 → 定稿模式
                </button>
              ) : null}
            </div>
          </li>
        ))}
      </ol>
    </section>
  );
}
