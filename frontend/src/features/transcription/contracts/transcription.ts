// The transcription run and the batch queue as the views drive them.
import type { TranscribeTimelineSnapshot } from '../ipc/types/transcribe';
import type { TranscribeSource } from '../services/transcribeSource';
import type { BatchQueueStore } from '../stores/batchQueueStore';
import type { TranscribeRunStore } from '../stores/transcribeRunStore';

export interface ExecuteTranscribeOptions {
  batchChild?: boolean;
  fileId?: string;
  suppressUserToasts?: boolean;
}

export type ExecuteTranscribeResult = { ok: true } | { ok: false; message: string };

export interface TranscribeJobController {
  store: TranscribeRunStore;
  refs: TranscribeRunRefs;
  requestTranscribe(): Promise<void>;
  confirmTranscribeStart(): Promise<void>;
  cancelTranscribeStart(): void;
  /** The stop; resolves when the run has ended. */
  cancelTranscribe(): Promise<void>;
  executeTranscribeForBatch(o: ExecuteTranscribeOptions): Promise<ExecuteTranscribeResult>;
  setTranscribeSource(source: TranscribeSource): void;
  setTranscribeHints(lines: string[]): void;
  setTranscribeWarnings(codes: string[]): void;
  setTranscribeFailureDiag(d: TranscribeTimelineSnapshot | null): void;
  applyDetailClearTranscribe(): void;
  refreshVocabularyLines(): Promise<void>;
  mount(): () => void;
}

/** The references one run shares between the runner and the stop. */
export interface TranscribeRunRefs {
  activeJobId: string | null;
  userCancelRequested: boolean;
  transcribeStartedAtMs: number;
  firstSegmentsLogged: boolean;
  pollAbort: AbortController;
  appliedSegmentCount: number;
}

export interface BatchTranscribeQueueController {
  store: BatchQueueStore;
  batchTranscribableCount(): number;
  canStartBatchTranscribe(): boolean;
  startBatchTranscribe(): Promise<void>;
  cancelBatchTranscribe(): Promise<void>;
  closeBatchQueueDialog(): void;
}
