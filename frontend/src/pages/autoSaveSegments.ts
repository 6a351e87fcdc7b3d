// Autosave: 1.5 s after the last change of the open file's list, a quiet
// save. Never while an input method composes, while busy, while another
// save runs, while the unsaved-changes dialog asks whether to keep the
// edits (its "discard" must find them unsaved; the gate resumes it) or while
// another page's save of the file waits for the user's choice. The footer
// leaves "saved" with the first keystroke, before the list has it.
import type { StoreApi } from 'zustand/vanilla';
import { AUTO_SAVE_DEBOUNCE_MS, type AutoSaveFooterStatus } from '../services/editor/segmentPersist';
import type { ProjectSaveController } from './projectSaveController';
import type { WorkspaceContext } from './workspaceCore';

export interface AutoSaveDeps {
  ctx: WorkspaceContext;
  save: ProjectSaveController;
  /** The close gate's store: its unsaved-changes dialog holds autosave. */
  closeGate: StoreApi<{ closeGateOpen: boolean }>;
  hasUnsavedSegmentChanges(): boolean;
  isComposing(): boolean;
  /** Calls back on every keystroke in the editor, before the typing reaches the list. */
  onTyping?: (listener: () => void) => () => void;
  debounceMs?: number;
}

export interface AutoSaveSegments {
  scheduleAutoSave(): void;
  cancel(): void;
  /** Starts following the workspace; returns the stop function. */
  mount(): () => void;
}

export function createAutoSaveSegments(deps: AutoSaveDeps): AutoSaveSegments {
  const { ctx, save } = deps;
  const debounceMs = deps.debounceMs ?? AUTO_SAVE_DEBOUNCE_MS;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const setStatus = (status: AutoSaveFooterStatus) => {
    if (ctx.get().autoSaveFooterStatus !== status) ctx.set({ autoSaveFooterStatus: status });
  };
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const blocked = () => {
    const s = ctx.get();
    return (
      deps.isComposing() ||
      s.currentFileId === null ||
      s.busy ||
      deps.closeGate.getState().closeGateOpen ||
      s.saveConflict !== null ||
      save.saveInFlightRef.current
    );
  };
  const startTimer = () => {
    cancel();
    setStatus('pending');
    timer = setTimeout(fire, debounceMs);
  };
  function fire() {
    timer = null;
    if (blocked()) return;
    if (!deps.hasUnsavedSegmentChanges()) {
      setStatus('saved');
      return;
    }
    setStatus('saving');
    void save.saveSegments({ quiet: true, countHits: true }).then((saved) => {
      // A save that failed (the application gone, a refusal) leaves the changes unsaved; the next change tries again.
      if (!saved && ctx.get().autoSaveFooterStatus === 'saving') setStatus('failed');
    });
  }
  const scheduleAutoSave = () => {
    if (blocked()) return;
    if (!deps.hasUnsavedSegmentChanges()) {
      cancel();
      setStatus('saved');
      return;
    }
    startTimer();
  };

  return {
    scheduleAutoSave,
    cancel,
    mount() {
      save.clearAutoSaveRef.current = cancel;
      // Changes that arrived while the save ran keep the file dirty: another round follows.
      save.notifySegmentsPersistedRef.current = () => {
        cancel();
        if (ctx.get().currentFileId === null) return;
        if (ctx.get().saveConflict !== null) setStatus('conflict');
        else if (deps.hasUnsavedSegmentChanges()) startTimer();
        else setStatus('saved');
      };
      const stopGate = deps.closeGate.subscribe((g, prev) => {
        if (g.closeGateOpen && !prev.closeGateOpen) cancel();
      });
      const stopTyping = deps.onTyping?.(() => {
        const s = ctx.get();
        if (s.currentFileId !== null && s.autoSaveFooterStatus === 'saved') setStatus('pending');
        // The note of a merged save is said once: the next keystroke ends it.
        if (s.saveMergedNote) ctx.set({ saveMergedNote: false });
      });
      const unsubscribe = ctx.store.subscribe((s, prev) => {
        if (s.saveConflict !== prev.saveConflict) {
          if (s.saveConflict !== null) {
            cancel();
            setStatus('conflict');
            return;
          }
          if (prev.saveConflict !== null && s.currentFileId !== null) {
            if (ctx.get().autoSaveFooterStatus === 'conflict') setStatus(deps.hasUnsavedSegmentChanges() ? 'pending' : 'saved');
            scheduleAutoSave();
          }
        }
        if (s.currentFileId !== prev.currentFileId || s.busy !== prev.busy) {
          if (s.currentFileId === null) {
            cancel();
            setStatus('idle');
            return;
          }
          if (s.busy) {
            cancel();
            return;
          }
          scheduleAutoSave();
          return;
        }
        if (s.segments !== prev.segments && s.currentFileId !== null) scheduleAutoSave();
      });
      return () => {
        stopGate();
        stopTyping?.();
        unsubscribe();
        cancel();
        if (save.clearAutoSaveRef.current === cancel) save.clearAutoSaveRef.current = null;
        save.notifySegmentsPersistedRef.current = null;
      };
    },
  };
}
