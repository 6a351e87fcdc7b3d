// What the transcription runs need of the workspace that hosts them: the few
// readings and operations they use of its context, its project lifecycle,
// its segment publish boundary and its close gate. The workspace
// (pages/projectWorkspace.ts) implements it; the feature names nothing of it.
import type { RawProjectDetail, SegmentDto } from '../../../ipc/types/project';
import type { BusyReason } from '../../../services/closeGateDecision';

/** The workspace state a run reads. */
export interface TranscriptionHostState {
  current: RawProjectDetail | null;
  currentFileId: string | null;
  busy: boolean;
  busyReason: BusyReason | null;
  /** The error line shown now. */
  error: string;
  /** The open file's recording, null for a file without audio. */
  audioStoragePath: string | null;
}

export interface TranscriptionHostContext {
  get(): TranscriptionHostState;
  beginBusy(reason: BusyReason): void;
  endBusy(): void;
  /** The error line (toasted once per new text). */
  setError(value: string): void;
  /** The failure's text as the user reads it. */
  errorText(failure: unknown): string;
  editor(): {
    clearUndoHistory(): void;
    normalizeSegments(segments: readonly SegmentDto[]): SegmentDto[];
  };
}

/** The one boundary through which a run changes the open file's segment list. */
export interface TranscriptionHostPublish {
  getCurrentSegmentsSnapshot(): SegmentDto[];
  publishStructure(next: SegmentDto[]): SegmentDto[];
  publishTextBulk(next: SegmentDto[]): SegmentDto[];
  publishTranscribeClear(): void;
  publishTranscribeRestore(list: SegmentDto[]): void;
}

export interface TranscriptionHostGate {
  /** Opens a file without the transcription guard: the run holding the busy state opens it itself. */
  openFileNow(fileId: string): Promise<boolean>;
  refreshProjectHub(projectId: string): Promise<void>;
}

export interface TranscriptionHost {
  ctx: TranscriptionHostContext;
  lifecycle: { applyDetail(detail: RawProjectDetail): void };
  publish: TranscriptionHostPublish;
  /** The close gate, reached late: it is built after the runs. */
  gate(): TranscriptionHostGate;
}
