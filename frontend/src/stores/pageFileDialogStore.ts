// The page's file dialogs waiting for the user, one shown at a time, and the
// running upload's progress (which changes many times a second, so it lives
// here and not in the workspace store).
import { createStore } from 'zustand/vanilla';
import type { PageDialogRequest } from '../ipc/pageDialogs';

export type PageDialogPhase = 'choose' | 'uploading' | 'failed';

export interface PageFileDialogState {
  queue: PageDialogRequest[];
  phase: PageDialogPhase;
  loaded: number;
  total: number;
  error: string | null;
}

export const pageFileDialogStore = createStore<PageFileDialogState>()(() => ({
  queue: [],
  phase: 'choose',
  loaded: 0,
  total: 0,
  error: null,
}));

/** Adds a dialog unless it is already waiting (the push and the pending list may both bring it). */
export function enqueuePageDialog(request: PageDialogRequest): void {
  pageFileDialogStore.setState((s) => (s.queue.some((q) => q.id === request.id) ? s : { queue: [...s.queue, request] }));
}

/** After a reconnect: the dialogs that ended meanwhile (their end was missed) go. */
export function keepOnlyPageDialogs(ids: ReadonlySet<string>): void {
  const { queue } = pageFileDialogStore.getState();
  for (const q of queue) if (!ids.has(q.id)) finishPageDialog(q.id);
}

/** The ids of the dialogs this page shows (the first is in front). */
export function shownPageDialogIds(s: PageFileDialogState = pageFileDialogStore.getState()): string[] {
  return s.queue.map((q) => q.id);
}

/** The shown dialog is done: the next one shows, fresh. */
export function finishPageDialog(id: string): void {
  pageFileDialogStore.setState((s) => ({
    queue: s.queue.filter((q) => q.id !== id),
    ...(s.queue[0]?.id === id ? { phase: 'choose' as const, loaded: 0, total: 0, error: null } : {}),
  }));
}

export function setPageDialogUploading(total: number): void {
  pageFileDialogStore.setState({ phase: 'uploading', loaded: 0, total, error: null });
}

export function setPageDialogProgress(loaded: number, total: number): void {
  pageFileDialogStore.setState({ loaded, total });
}

export function setPageDialogFailed(error: string): void {
  pageFileDialogStore.setState({ phase: 'failed', error });
}

export function setPageDialogChoosing(error: string | null = null): void {
  pageFileDialogStore.setState({ phase: 'choose', loaded: 0, total: 0, error });
}
