// The activity bell: pending onboarding steps and the recent notices.
import { IconBell } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import {
  ACTIVITY_FEED_MAX_ITEMS,
  ACTIVITY_INBOX_CLOSE_EVENT,
  ACTIVITY_INBOX_TOGGLE_EVENT,
  ACTIVITY_KIND_LABELS,
  activityContextLabel,
  clearActivityFeedHistory,
  formatActivityRelativeTime,
  getActivityFeedSnapshot,
  getRegisteredActivityNavigation,
  markActivityFeedRead,
  runActivityFeedItemAction,
  subscribeActivityFeed,
  type ActivityFeedItem,
} from '../../services/ui/activityFeed';
import { activityBellHasDot, ONBOARDING_STEPS, onboardingStepsFor, pendingOnboardingSteps } from '../../services/onboarding/onboardingProgress';
import type { OnboardingChecklistController } from './useOnboardingChecklistController';

export interface WelcomeActivityBellProps {
  controller: OnboardingChecklistController;
  disabled?: boolean;
  online: boolean;
  onOpenAsrSettings: () => void;
  onOpenOnlineSttSettings: () => void;
  onCreateProject?: () => void;
  onStartTranscribe?: () => void;
  onOpenDeliveryMode?: () => void;
  onOpenLastEditor: () => void;
  inEditorFile?: boolean;
  panelId?: string;
  variant?: 'welcome' | 'toolbar';
  onPanelOpen?: () => void;
  shortcutHint?: string | null;
}

function useFeed(): readonly ActivityFeedItem[] {
  return useSyncExternalStore(subscribeActivityFeed, getActivityFeedSnapshot);
}

function FeedRow({ item, onRun }: { item: ActivityFeedItem; onRun: (i: ActivityFeedItem) => void }) {
  const context = activityContextLabel(item);
  const kind = item.kind ? ACTIVITY_KIND_LABELS[item.kind] : null;
  const meta = [kind, context, formatActivityRelativeTime(item.at)].filter((x): x is string => !!x);
  return (
    <li className={`activity-row activity-row--${item.variant}${item.read ? '' : ' activity-row--unread'}`}>
      <span className={`activity-row__dot activity-row__dot--${item.variant}`} aria-hidden />
      <div className="activity-row__body">
        <div className="activity-row__message">{item.message}</div>
        <div className="activity-row__meta">
          {meta.join(' · ')}
          {item.actionLabel ? (
            <>
              {' · '}
              <button type="button" className="link-button" onClick={() => onRun(item)}>
                {item.actionLabel}
              </button>
            </>
          ) : null}
        </div>
      </div>
      {item.read ? <span className="activity-row__read" aria-hidden>✓</span> : <span className="activity-row__unread" aria-label="未读" />}
    </li>
  );
}

export function WelcomeActivityBell(p: WelcomeActivityBellProps) {
  const feed = useFeed();
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const panelId = p.panelId ?? 'welcome-activity-panel';
  const pending = pendingOnboardingSteps(p.controller.progress);
  const unread = feed.filter((i) => !i.read).length;
  const dot = activityBellHasDot(p.controller.progress, unread);
  const steps = onboardingStepsFor(p.online);

  const openPanel = useCallback(() => {
    markActivityFeedRead();
    p.onPanelOpen?.();
    setOpen(true);
  }, [p]);
  const toggle = useCallback(() => {
    if (open) setOpen(false);
    else openPanel();
  }, [open, openPanel]);

  useEffect(() => {
    const onToggle = () => (open ? setOpen(false) : openPanel());
    const onClose = () => setOpen(false);
    window.addEventListener(ACTIVITY_INBOX_TOGGLE_EVENT, onToggle);
    window.addEventListener(ACTIVITY_INBOX_CLOSE_EVENT, onClose);
    return () => {
      window.removeEventListener(ACTIVITY_INBOX_TOGGLE_EVENT, onToggle);
      window.removeEventListener(ACTIVITY_INBOX_CLOSE_EVENT, onClose);
    };
  }, [open, openPanel]);

  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: PointerEvent) => {
      if (rootRef.current && e.target instanceof Node && !rootRef.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
  }, [open]);

  const act = (fn?: () => void) => {
    setOpen(false);
    fn?.();
  };
  const runItem = (item: ActivityFeedItem) => act(() => void runActivityFeedItemAction(item, getRegisteredActivityNavigation()));
  const hint = p.shortcutHint ? ` (${p.shortcutHint})` : '';
  const stepIndex = (id: string) => ONBOARDING_STEPS.findIndex((s) => s.id === id) + 1;

  return (
    <div className={`activity-bell activity-bell--${p.variant ?? 'welcome'}`} ref={rootRef}>
      <button
        type="button"
        className="icon-button activity-bell__button"
        aria-label="活动与提醒"
        title={`活动与提醒${hint}`}
        aria-expanded={open}
        aria-controls={panelId}
        disabled={p.disabled}
        onClick={toggle}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' && !open) {
            e.preventDefault();
            openPanel();
          } else if (e.key === 'Escape' && open) {
            e.preventDefault();
            setOpen(false);
          }
        }}
      >
        <IconBell size={18} aria-hidden />
        {dot ? <span className="activity-bell__dot" data-activity-dot aria-hidden /> : null}
        {p.variant === 'toolbar' ? <span className="visually-hidden">活动与提醒</span> : null}
      </button>
      {open ? (
        <div className="activity-panel" id={panelId} role="region" aria-label="活动">
          <header className="activity-panel__header">
            <span className="activity-panel__title">活动与提醒</span>
            {feed.length > 0 ? (
              <span className="activity-panel__header-actions">
                {unread > 0 ? (
                  <button type="button" className="link-button" onClick={markActivityFeedRead}>
                    全部标为已读
                  </button>
                ) : null}
                <button type="button" className="link-button" onClick={clearActivityFeedHistory}>
                  清空历史
                </button>
              </span>
            ) : null}
          </header>
          {pending.length === 0 && feed.length === 0 ? (
            <p className="activity-panel__empty">暂无新提醒</p>
          ) : (
            <div className="activity-panel__scroll">
              {pending.length > 0 ? (
                <section aria-label="上手待办" className="activity-panel__section">
                  <div className="activity-panel__section-head">
                    <span>上手待办</span>
                    <button type="button" className="link-button" onClick={() => act(p.controller.dismiss)}>
                      不再提示
                    </button>
                  </div>
                  <ul className="activity-panel__steps">
                    {pending.map((step) => {
                      const shown = steps.find((s) => s.id === step.id) ?? step;
                      let link: { label: string; run: () => void } | null = null;
                      if (step.id === 'asr_ready')
                        link = p.online
                          ? { label: '打开在线 STT', run: p.onOpenOnlineSttSettings }
                          : { label: '打开本机 ASR', run: p.onOpenAsrSettings };
                      else if (step.id === 'project_audio' && p.onCreateProject) link = { label: '新建项目', run: p.onCreateProject };
                      else if (step.id === 'transcribe' && p.inEditorFile && p.onStartTranscribe) link = { label: '开始转写', run: p.onStartTranscribe };
                      else if (step.id === 'export')
                        link =
                          p.inEditorFile && p.onOpenDeliveryMode
                            ? { label: '进入定稿模式', run: p.onOpenDeliveryMode }
                            : { label: '打开上次编辑', run: p.onOpenLastEditor };
                      return (
                        <li key={step.id} className="activity-step" data-step={step.id}>
                          <div className="activity-step__title">
                            {stepIndex(step.id)}. {shown.title}
                          </div>
                          <div className="activity-step__description">{shown.description}</div>
                          {link ? (
                            <button type="button" className="link-button" onClick={() => act(link!.run)}>
                              {link.label}
                            </button>
                          ) : null}
                        </li>
                      );
                    })}
                  </ul>
                </section>
              ) : null}
              {pending.length > 0 && feed.length > 0 ? <hr className="activity-panel__rule" /> : null}
              {feed.length > 0 ? (
                <section aria-label="最近提醒" className="activity-panel__section">
                  <div className="activity-panel__section-head">
                    <span>
                      最近提醒
                      {unread > 0 ? ` (${unread})` : ''}
                    </span>
                  </div>
                  <ul className="activity-panel__feed">
                    {feed.map((i) => (
                      <FeedRow key={i.id} item={i} onRun={runItem} />
                    ))}
                  </ul>
                </section>
              ) : null}
            </div>
          )}
          {pending.length > 0 || feed.length > 0 ? (
            <footer className="activity-panel__footer">
              {feed.length > 0 ? `保留最近 ${ACTIVITY_FEED_MAX_ITEMS} 条 · 共 ${feed.length} 条` : '完成上手步骤后可关闭此提示'}
              {p.shortcutHint ? ` · ${p.shortcutHint} 开关收件箱` : ''}
            </footer>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
