import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  activityBellHasDot,
  dismissOnboardingChecklist,
  markOnboardingStepComplete,
  onboardingStepsFor,
  pendingOnboardingSteps,
  readOnboardingProgress,
} from '../../services/onboarding/onboardingProgress';
import { clearActivityFeedHistory, getActivityFeedUnreadCount, pushActivityFeedItem } from '../../services/ui/activityFeed';
import { useOnboardingChecklistController } from './useOnboardingChecklistController';
import { WelcomeActivityBell } from './WelcomeActivityBell';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  localStorage.clear();
  clearActivityFeedHistory();
});

describe('onboarding progress', () => {
  it('the optional step never sets the dot; the other four do until done', () => {
    markOnboardingStepComplete('metadata');
    expect(activityBellHasDot(readOnboardingProgress(), 0)).toBe(true);
    for (const s of ['asr_ready', 'project_audio', 'transcribe'] as const) markOnboardingStepComplete(s);
    expect(pendingOnboardingSteps(readOnboardingProgress()).map((s) => s.id)).toEqual(['export']);
    markOnboardingStepComplete('export');
    const p = readOnboardingProgress();
    expect([activityBellHasDot(p, 0), activityBellHasDot(p, 1)]).toEqual([false, true]);
  });

  it('dismissal drops the pending steps from the inbox and their share of the dot', () => {
    expect(pendingOnboardingSteps(readOnboardingProgress())).toHaveLength(4);
    dismissOnboardingChecklist();
    expect(pendingOnboardingSteps(readOnboardingProgress())).toEqual([]);
    expect(activityBellHasDot(readOnboardingProgress(), 0)).toBe(false);
  });

  it('an online source renames the first step; unreadable storage is empty progress', () => {
    expect(onboardingStepsFor(true)[0]).toMatchObject({ id: 'asr_ready', title: '配置在线 STT' });
    expect(onboardingStepsFor(false)[0]?.title).toBe('准备本机 ASR');
    localStorage.setItem('velto.onboarding.v1', '{broken');
    expect(readOnboardingProgress()).toEqual({ dismissed: false, completed: {} });
  });
});

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

function Bell({ online }: { online: boolean }) {
  const c = useOnboardingChecklistController();
  const [opened, setOpened] = useState(0);
  return (
    <>
      <span data-opened={opened} />
      <WelcomeActivityBell
        controller={c}
        online={online}
        onOpenAsrSettings={() => undefined}
        onOpenOnlineSttSettings={() => undefined}
        onOpenLastEditor={() => undefined}
        onPanelOpen={() => setOpened((n) => n + 1)}
      />
    </>
  );
}

function render(online: boolean) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<Bell online={online} />));
}

const button = () => document.querySelector<HTMLButtonElement>('button[aria-label="活动与提醒"]')!;

describe('activity bell', () => {
  it('opening the inbox marks every notice read; the steps follow the source', () => {
    pushActivityFeedItem({ variant: 'success', message: '转写完成' });
    pushActivityFeedItem({ variant: 'error', message: '导出失败' });
    render(true);
    expect(document.querySelector('[data-activity-dot]')).not.toBeNull();
    act(() => button().click());
    expect(getActivityFeedUnreadCount()).toBe(0);
    expect(document.querySelector('[data-opened]')?.getAttribute('data-opened')).toBe('1');
    const text = document.querySelector('[aria-label="活动"]')?.textContent ?? '';
    expect(text).toContain('1. 配置在线 STT');
    expect(text).toContain('打开在线 STT');
    expect(text).toContain('保留最近 20 条 · 共 2 条');
    act(() => {
      document.querySelector<HTMLButtonElement>('[aria-label="上手待办"] button')!.click();
    });
    expect(readOnboardingProgress().dismissed).toBe(true);
  });
});
