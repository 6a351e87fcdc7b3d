// Where the open file's view state comes from: the editor screen registers a
// capture function while it is mounted, and the workspace asks it when it
// leaves the file (and every few seconds while it is open).
import { logDesktopUi } from '../desktopUiLog';

export interface FileViewStateCaptureValue {
  playheadSec: number;
  selectedSegmentUid: string | null;
  tierScrollLeftPx: number;
  layoutPxPerSec: number;
}

type Capture = () => FileViewStateCaptureValue | null;

let capture: Capture | null = null;

export function registerFileViewStateCapture(fn: Capture | null): () => void {
  capture = fn;
  return () => {
    if (capture === fn) capture = null;
  };
}

/** The current view state of the open file, or null (no editor, no file, or a failing capture). */
export function captureFileViewStateNow(): FileViewStateCaptureValue | null {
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
let writer: Writer | null = null;

/** The workspace registers where view states are stored. */
export function registerFileViewStateWriter(fn: Writer | null): () => void {
  writer = fn;
  return () => {
    if (writer === fn) writer = null;
  };
}

/** The editor's periodic save of the open file's view state. */
export function writeFileViewStateNow(fileId: string, state: FileViewStateCaptureValue): void {
  try {
    writer?.(fileId, state);
  } catch {
    // storage refused it: nothing to do
  }
}
