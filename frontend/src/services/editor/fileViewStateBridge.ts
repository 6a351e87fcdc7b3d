// Where the open file's view state comes from: the editor screen registers a
// capture function while it is mounted, and the workspace asks it when it
// leaves the file (and every few seconds while it is open).
import { logDesktopUi } from '../desktopUiLog';
import { fillPageSlot, pageSlot, type FileViewStateCaptureValue } from '../pageSlots';

export type { FileViewStateCaptureValue };

type Capture = () => FileViewStateCaptureValue | null;

export function registerFileViewStateCapture(fn: Capture): () => void {
  return fillPageSlot('fileViewStateCapture', fn);
}

/** The current view state of the open file, or null (no editor, no file, or a failing capture). */
export function captureFileViewStateNow(): FileViewStateCaptureValue | null {
  const capture = pageSlot('fileViewStateCapture');
  if (!capture) {
    logDesktopUi('WARN', '[fvsr] capture skipped: no capture function');
    return null;
  }
  try {
    return capture();
  } catch (err) {
    logDesktopUi('ERROR', `[fvsr] capture failed: ${err instanceof Error ? err.message : String(err)}`);
    return null;
  }
}

type Writer = (fileId: string, state: FileViewStateCaptureValue) => void;

/** The workspace registers where view states are stored. */
export function registerFileViewStateWriter(fn: Writer): () => void {
  return fillPageSlot('fileViewStateWriter', fn);
}

/** The editor's periodic save of the open file's view state. */
export function writeFileViewStateNow(fileId: string, state: FileViewStateCaptureValue): void {
  try {
    pageSlot('fileViewStateWriter')?.(fileId, state);
  } catch {
    // storage refused it: nothing to do
  }
}

// ---- the pending restore of the opened file -------------------------------------------

export const FILE_VIEW_RESTORE_SETTLE_MS = 1000;
export const FILE_VIEW_RESTORE_SELECT_SEEK_SUPPRESS_MS = 2500;
export const FILE_VIEW_RESTORE_RETRY_MS = 50;
export const FILE_VIEW_RESTORE_MAX_RETRIES = 40;

/** What a restore brings back; a search hit may arm one with a segment only. */
export interface FileViewRestoreState {
  playheadSec: number;
  selectedSegmentUid: string | null;
  /** Absent: the zoom is left as it is. */
  layoutPxPerSec: number | null;
}

export interface FileViewRestorePending {
  fileId: string;
  state: FileViewRestoreState;
  zoomApplied: boolean;
  zoomLayoutSeen: boolean;
  scrollApplied: boolean;
  scrollRetryCount: number;
  selectionApplied: boolean;
  selectionRetryCount: number;
  seekApplied: boolean;
}

// The opened file's one pending restore, its settle timer, and until when
// the selection's seek is held back.
const restore: {
  pending: FileViewRestorePending | null;
  settleTimer: ReturnType<typeof setTimeout> | null;
  suppressUntil: number;
} = {
  pending: null,
  settleTimer: null,
  suppressUntil: 0,
};
const listeners = new Set<() => void>();

const notify = () => {
  for (const l of listeners) l();
};

/** Called whenever a restore is armed or cleared. */
export function subscribeFileViewRestore(fn: () => void): () => void {
  listeners.add(fn);
  return () => void listeners.delete(fn);
}

export function cancelScheduledFileViewRestoreClear(): void {
  if (restore.settleTimer !== null) clearTimeout(restore.settleTimer);
  restore.settleTimer = null;
}

export function armFileViewRestore(fileId: string, state: FileViewRestoreState): void {
  cancelScheduledFileViewRestoreClear();
  restore.suppressUntil = 0;
  restore.pending = {
    fileId,
    state,
    zoomApplied: state.layoutPxPerSec === null,
    zoomLayoutSeen: false,
    scrollApplied: false,
    scrollRetryCount: 0,
    selectionApplied: false,
    selectionRetryCount: 0,
    seekApplied: false,
  };
  notify();
}

export function peekFileViewRestoreForFile(fileId: string | null): FileViewRestorePending | null {
  return restore.pending && fileId !== null && restore.pending.fileId === fileId ? restore.pending : null;
}

/** Clears the pending restore; an optional suppress window outlives it. */
export function clearFileViewRestore(): void {
  cancelScheduledFileViewRestoreClear();
  if (restore.pending === null) return;
  restore.pending = null;
  notify();
}

/** Once scroll and seek are applied and stay so for `settleMs`, the restore is over. */
export function scheduleClearFileViewRestoreWhenSettled(fileId: string, settleMs = FILE_VIEW_RESTORE_SETTLE_MS): void {
  const p = restore.pending;
  if (!p || p.fileId !== fileId || !p.scrollApplied || !p.seekApplied) return;
  cancelScheduledFileViewRestoreClear();
  restore.settleTimer = setTimeout(() => {
    restore.settleTimer = null;
    if (restore.pending === p && p.scrollApplied && p.seekApplied) clearFileViewRestore();
  }, settleMs);
}

export function markFileViewRestorePlayheadApplied(suppressMs = FILE_VIEW_RESTORE_SELECT_SEEK_SUPPRESS_MS, now = Date.now()): void {
  restore.suppressUntil = now + suppressMs;
}

/** Competing select-then-seek and reveals stand back while a restore runs (and shortly after its seek). */
export function shouldSuppressSegmentSelectSeekForFileViewRestore(now = Date.now()): boolean {
  return restore.pending !== null || now < restore.suppressUntil;
}

export function shouldSkipMediaResetForFileViewRestore(p: FileViewRestorePending | null, fileId: string | null): boolean {
  return p !== null && fileId !== null && p.fileId === fileId;
}
