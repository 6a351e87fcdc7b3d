// Transcription runs: outcomes, the timeline and the online bridge.
import type { FileDetail } from '../../../../ipc/types/project';

export interface TranscribeTimelineEntry {
  stage: string;
  startedAtMs?: number;
  endedAtMs?: number;
  errorCode?: string | null;
  segmentIndex?: number | null;
  segmentTotal?: number | null;
}

export interface TranscribeTimelineSnapshot {
  schemaVersion: number;
  fileId: string;
  source: 'local' | 'online' | string;
  jobId?: string | null;
  startedAtMs: number;
  endedAtMs?: number | null;
  outcome: 'in_progress' | 'success' | 'failed' | 'cancelled' | string;
  failedStage?: string | null;
  errorCode?: string | null;
  errorMessage?: string | null;
  suggestedAction?: string | null;
  warnings?: string[];
  windowIndex?: number | null;
  windowCount?: number | null;
  transcribe_timeline?: TranscribeTimelineEntry[];
}

export interface RunTranscribeOutcome {
  detail: FileDetail;
  engine: string;
  warnings: string[];
  transcribe_timeline?: TranscribeTimelineSnapshot | null;
}

export interface OnlineTranscribeBridgePayload {
  transcribeUrl: string;
  authorization: string;
  timeoutSec: number;
  nativeAdapter?: string;
  appKey?: string;
  apiSecret?: string;
  accent?: string;
}

export type { GlossaryHotwordsPreview } from '../../../../ipc/types/stt';
