// One local run: the asynchronous job with its live preview, or the
// synchronous command when the companion has no asynchronous route.
import {
  projectRunTranscribe,
  projectTranscribeAsyncFinalize,
  projectTranscribeAsyncStart,
  recordTranscribeTimelinePollFailure,
  recordTranscribeTimelinePollProgress,
} from '../ipc/transcribeApi';
import type { RunTranscribeOutcome } from '../ipc/types/transcribe';
import { logDesktopUi } from '../../../services/desktopUiLog';
import type { TranscriptionHostPublish } from '../contracts/transcriptionHost';
import { pollTranscribeJob, postTranscribeCancel, type PollTiming } from './transcribeAsyncPoll';
import {
  isSidecarCancellableTranscribeJobId,
  isTranscribeAsyncUnavailable,
  isTranscribeUserCancellation,
  mergeTranscribeStatusSegments,
  TRANSCRIBE_PENDING_JOB_ID,
  transcribeProgressFromStatus,
  TranscribeUserCancelledError,
  type TranscribeProgress,
  type TranscribeStatusPayload,
} from '../services/transcribePreviewState';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import type { TranscribeRunRefs } from '../contracts/transcription';

export function newTranscribeRunRefs(): TranscribeRunRefs {
  return {
    activeJobId: null,
    userCancelRequested: false,
    transcribeStartedAtMs: 0,
    firstSegmentsLogged: false,
    pollAbort: new AbortController(),
    appliedSegmentCount: 0,
  };
}


/** One status reply: the first-rows log line, the merge, the progress and its record. */
export function applyTranscribeStatusTick(
  status: TranscribeStatusPayload,
  publish: Pick<TranscriptionHostPublish, 'getCurrentSegmentsSnapshot' | 'publishStructure'>,
  refs: TranscribeRunRefs,
  setProgress: (p: TranscribeProgress | null) => void,
): void {
  const delta = status.segments_delta;
  if (!refs.firstSegmentsLogged && Array.isArray(delta) && delta.length > 0) {
    refs.firstSegmentsLogged = true;
    logDesktopUi('INFO', `parity transcribe: first_segments_visible_ms=${Date.now() - refs.transcribeStartedAtMs}`);
  }
  if (Array.isArray(delta) && delta.length > 0) {
    const current = publish.getCurrentSegmentsSnapshot();
    const merged = mergeTranscribeStatusSegments(current, status, refs.appliedSegmentCount);
    refs.appliedSegmentCount = merged.appliedSegmentCount;
    if (merged.segments.length !== current.length) publish.publishStructure(merged.segments);
  }
  const progress = transcribeProgressFromStatus(status);
  setProgress(progress);
  const job = refs.activeJobId;
  if (isSidecarCancellableTranscribeJobId(job)) {
    recordTranscribeTimelinePollProgress(job, progress?.windowIndex ?? 0, progress?.windowCount ?? 0).catch(() => undefined);
  }
}

export async function runLocalTranscribeJob(
  fileId: string,
  base: string,
  publish: Pick<TranscriptionHostPublish, 'getCurrentSegmentsSnapshot' | 'publishStructure'>,
  refs: TranscribeRunRefs,
  setTranscribeProgress: (p: TranscribeProgress | null) => void,
  timing: PollTiming = {},
): Promise<{ out: RunTranscribeOutcome; usedAsyncFallback: boolean }> {
  refs.activeJobId = TRANSCRIBE_PENDING_JOB_ID;
  try {
    if (refs.userCancelRequested) throw new TranscribeUserCancelledError();
    try {
      const { jobId } = await projectTranscribeAsyncStart(fileId, base);
      refs.activeJobId = jobId;
      if (refs.userCancelRequested) {
        await postTranscribeCancel(base, jobId).catch(() => undefined);
        throw new TranscribeUserCancelledError();
      }
      await pollTranscribeJob(
        jobId,
        base,
        (s) => applyTranscribeStatusTick(s, publish, refs, setTranscribeProgress),
        () => refs.userCancelRequested,
        { signal: refs.pollAbort.signal, ...timing },
      );
      const out = await projectTranscribeAsyncFinalize(fileId, jobId, base);
      return { out, usedAsyncFallback: false };
    } catch (err) {
      if (isTranscribeUserCancellation(err)) throw err;
      if (!isTranscribeAsyncUnavailable(err)) {
        const job = refs.activeJobId;
        if (isSidecarCancellableTranscribeJobId(job)) {
          await recordTranscribeTimelinePollFailure(job, failureText(err)).catch(() => undefined);
        }
        throw err;
      }
      if (refs.userCancelRequested) throw new TranscribeUserCancelledError();
      const out = await projectRunTranscribe({ fileId, asrBaseUrl: base, online: null, requestId: null });
      return { out, usedAsyncFallback: true };
    }
  } finally {
    refs.activeJobId = null;
  }
}
