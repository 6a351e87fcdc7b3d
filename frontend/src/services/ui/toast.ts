// One toast at a time at the bottom centre. Success, warning and error toasts
// are mirrored into the activity feed unless the caller already recorded them.
// One without an action always goes away by itself.
import { createStore } from 'zustand/vanilla';
import { humanizeInvokeError } from './humanizeInvokeError';
import { pushActivityFeedItem } from './activityFeed';

export type ToastVariant = 'info' | 'warning' | 'error' | 'success';

export interface ToastItem {
  id: string;
  variant: ToastVariant;
  message: string;
  durationMs: number;
  exiting: boolean;
  actionLabel?: string;
}

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ShowToastOptions {
  durationMs?: number;
  skipFeedMirror?: boolean;
  action?: ToastAction;
}

export const TOAST_FADE_MS = 260;
export const TOAST_DEDUPE_MS = 2_500;
export const TOAST_DEFAULT_DURATION_MS: Readonly<Record<ToastVariant, number>> = {
  error: 8_000,
  warning: 6_000,
  success: 6_000,
  info: 6_000,
};

/**
 * A toast without an action goes away by itself within this long, whatever
 * it asked for: it sits over the rows (warnings, errors and successes stay
 * in the feed). Only one with an action may stay until dismissed (0 or
 * infinity).
 */
export const TOAST_PLAIN_MAX_DURATION_MS = 10_000;

function toastDuration(variant: ToastVariant, requested: number | undefined, hasAction: boolean): number {
  const d = requested ?? TOAST_DEFAULT_DURATION_MS[variant];
  if (hasAction) return d;
  return Number.isFinite(d) && d > 0 ? Math.min(d, TOAST_PLAIN_MAX_DURATION_MS) : TOAST_DEFAULT_DURATION_MS[variant];
}

export interface ToastState {
  current: ToastItem | null;
}

export const toastStore = createStore<ToastState>()(() => ({ current: null }));

// The page's one toast: its numbering, the last one shown (to drop repeats)
// and its fade and removal timers.
const toasts: {
  counter: number;
  lastAccepted: { message: string; variant: ToastVariant; at: number } | null;
  fadeTimer: ReturnType<typeof setTimeout> | null;
  removeTimer: ReturnType<typeof setTimeout> | null;
} = {
  counter: 0,
  lastAccepted: null,
  fadeTimer: null,
  removeTimer: null,
};
const actions = new Map<string, () => void>();

function clearTimers(): void {
  if (toasts.fadeTimer !== null) clearTimeout(toasts.fadeTimer);
  if (toasts.removeTimer !== null) clearTimeout(toasts.removeTimer);
  toasts.fadeTimer = null;
  toasts.removeTimer = null;
}

function removeCurrent(): void {
  clearTimers();
  const cur = toastStore.getState().current;
  if (cur) actions.delete(cur.id);
  toastStore.setState({ current: null });
}

/** Shows a toast; returns its id ("" for an empty message, the current id when de-duplicated). */
export function showToast(variant: ToastVariant, message: string, options: ShowToastOptions = {}): string {
  const text = message.trim();
  if (text === '') return '';
  const now = Date.now();
  const cur = toastStore.getState().current;
  if (
    toasts.lastAccepted &&
    toasts.lastAccepted.message === text &&
    toasts.lastAccepted.variant === variant &&
    now - toasts.lastAccepted.at < TOAST_DEDUPE_MS
  ) {
    return cur?.id ?? '';
  }
  clearTimers();
  if (cur) actions.delete(cur.id);
  toasts.counter += 1;
  const id = String(toasts.counter);
  const durationMs = toastDuration(variant, options.durationMs, options.action !== undefined);
  const item: ToastItem = { id, variant, message: text, durationMs, exiting: false };
  if (options.action) {
    item.actionLabel = options.action.label;
    actions.set(id, options.action.onClick);
  }
  toasts.lastAccepted = { message: text, variant, at: now };
  if (!options.skipFeedMirror && variant !== 'info') {
    pushActivityFeedItem({
      variant,
      message: text,
      ...(options.action ? { action: options.action } : {}),
    });
  }
  toastStore.setState({ current: item });
  if (Number.isFinite(durationMs) && durationMs > 0) {
    toasts.fadeTimer = setTimeout(
      () => {
        toasts.fadeTimer = null;
        const now2 = toastStore.getState().current;
        if (!now2 || now2.id !== id) return;
        toastStore.setState({ current: { ...now2, exiting: true } });
        toasts.removeTimer = setTimeout(() => {
          toasts.removeTimer = null;
          if (toastStore.getState().current?.id === id) removeCurrent();
        }, TOAST_FADE_MS);
      },
      Math.max(0, durationMs - TOAST_FADE_MS),
    );
  }
  return id;
}

/** Removes the current toast (only when it has `id`, if given) and forgets the de-duplication memory. */
export function dismissToast(id?: string): void {
  const cur = toastStore.getState().current;
  if (id !== undefined && cur?.id !== id) return;
  toasts.lastAccepted = null;
  removeCurrent();
}

/** Runs the toast's action without dismissing it. */
export function runToastAction(id: string): void {
  actions.get(id)?.();
}

export const toast = {
  info: (message: string, durationMs?: number) =>
    showToast('info', message, durationMs === undefined ? {} : { durationMs }),
  success: (message: string, durationMs?: number) =>
    showToast('success', message, durationMs === undefined ? {} : { durationMs }),
  warning: (message: string, durationMs?: number) =>
    showToast('warning', message, durationMs === undefined ? {} : { durationMs }),
  error: (message: string, durationMs?: number) =>
    showToast('error', message, durationMs === undefined ? {} : { durationMs }),
  errorFromUnknown: (failure: unknown) => showToast('error', humanizeInvokeError(failure)),
  dismiss: dismissToast,
};

/** Hint lines of a transcription as one toast: an error when any line reports a failure. */
export function pushTranscribeHintsToToast(lines: readonly string[]): string {
  const kept = lines.map((l) => l.trim()).filter((l) => l !== '');
  if (kept.length === 0) return '';
  const failed = kept.some((l) => l.includes('失败') || l.includes('错误'));
  return showToast(failed ? 'error' : 'warning', kept.join(' · '));
}

export function pushTranscribeResultToast(summary: string, action?: ToastAction): string {
  return showToast('success', summary, { durationMs: 6_000, ...(action ? { action } : {}) });
}

/** For tests: no toast, no memory, counters kept. */
export function resetToastsForTests(): void {
  toasts.lastAccepted = null;
  actions.clear();
  removeCurrent();
}
