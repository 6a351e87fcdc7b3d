// One toast at a time at the bottom centre. Success, warning and error toasts
// are mirrored into the activity feed unless the caller already recorded them.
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

export interface ToastState {
  current: ToastItem | null;
}

export const toastStore = createStore<ToastState>()(() => ({ current: null }));

let counter = 0;
let lastAccepted: { message: string; variant: ToastVariant; at: number } | null = null;
let fadeTimer: ReturnType<typeof setTimeout> | null = null;
let removeTimer: ReturnType<typeof setTimeout> | null = null;
const actions = new Map<string, () => void>();

function clearTimers(): void {
  if (fadeTimer !== null) clearTimeout(fadeTimer);
  if (removeTimer !== null) clearTimeout(removeTimer);
  fadeTimer = null;
  removeTimer = null;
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
    lastAccepted &&
    lastAccepted.message === text &&
    lastAccepted.variant === variant &&
    now - lastAccepted.at < TOAST_DEDUPE_MS
  ) {
    return cur?.id ?? '';
  }
  clearTimers();
  if (cur) actions.delete(cur.id);
  counter += 1;
  const id = String(counter);
  const durationMs = options.durationMs ?? TOAST_DEFAULT_DURATION_MS[variant];
  const item: ToastItem = { id, variant, message: text, durationMs, exiting: false };
  if (options.action) {
    item.actionLabel = options.action.label;
    actions.set(id, options.action.onClick);
  }
  lastAccepted = { message: text, variant, at: now };
  if (!options.skipFeedMirror && variant !== 'info') {
    pushActivityFeedItem({
      variant,
      message: text,
      ...(options.action ? { action: options.action } : {}),
    });
  }
  toastStore.setState({ current: item });
  if (Number.isFinite(durationMs) && durationMs > 0) {
    fadeTimer = setTimeout(
      () => {
        fadeTimer = null;
        const now2 = toastStore.getState().current;
        if (!now2 || now2.id !== id) return;
        toastStore.setState({ current: { ...now2, exiting: true } });
        removeTimer = setTimeout(() => {
          removeTimer = null;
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
  lastAccepted = null;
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
  lastAccepted = null;
  actions.clear();
  removeCurrent();
}
