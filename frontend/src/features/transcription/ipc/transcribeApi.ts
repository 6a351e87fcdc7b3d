// Transcription runs and their timeline.
import { invoke } from '../../../ipc/invoke';
import type {
  OnlineTranscribeBridgePayload,
  RunTranscribeOutcome,
  TranscribeTimelineSnapshot,
} from './types/transcribe';

export function projectRunTranscribe(args: {
  fileId: string;
  asrBaseUrl: string | null;
  online: OnlineTranscribeBridgePayload | null;
  requestId: string | null;
}): Promise<RunTranscribeOutcome> {
  return invoke<RunTranscribeOutcome>('project_run_transcribe', { ...args });
}

export function projectTranscribeAsyncStart(fileId: string, asrBaseUrl: string): Promise<{ jobId: string }> {
  return invoke<{ jobId: string }>('project_transcribe_async_start', { fileId, asrBaseUrl });
}

export function projectTranscribeAsyncFinalize(fileId: string, jobId: string, asrBaseUrl: string): Promise<RunTranscribeOutcome> {
  return invoke<RunTranscribeOutcome>('project_transcribe_async_finalize', { fileId, jobId, asrBaseUrl });
}

export function projectCancelTranscribe(requestId: string): Promise<boolean> {
  return invoke<boolean>('project_cancel_transcribe', { requestId });
}

export function getLastTranscribeTimeline(): Promise<TranscribeTimelineSnapshot | null> {
  return invoke<TranscribeTimelineSnapshot | null>('get_last_transcribe_timeline');
}

export function recordTranscribeTimelinePollProgress(jobId: string, windowIndex: number, windowCount: number): Promise<void> {
  return invoke<void>('record_transcribe_timeline_poll_progress', { jobId, windowIndex, windowCount });
}

export function recordTranscribeTimelinePollFailure(jobId: string, errorMessage: string): Promise<void> {
  return invoke<void>('record_transcribe_timeline_poll_failure', { jobId, errorMessage });
}
