// Polls a local job's status through the loopback client until it ends;
// each reply goes to the caller's tick first (preview rows, progress).
import { companionUrl, isAbortError, loopbackExchange, loopbackFetch } from '../../localAsr';
import {
  asStatusPayload,
  describeTranscribeStatusError,
  TRANSCRIBE_ASYNC_MAX_WAIT_MS,
  TRANSCRIBE_POLL_MS,
  TRANSCRIBE_TIMEOUT_TEXT,
  TranscribeUserCancelledError,
  type TranscribeStatusPayload,
} from '../services/transcribePreviewState';
import { sleep } from '../../../utils/sleep';

/**
 * User Timing of each status reply: the whole poll and the page's share
 * (from the reply to the next frame, after the rows were merged and drawn).
 * Only the newest entry stays in the buffer; an observer sees them all.
 */
function measurePoll(startedAt: number, arrivedAt: number): void {
  if (typeof performance === 'undefined' || typeof requestAnimationFrame !== 'function') return;
  requestAnimationFrame(() => {
    const end = performance.now();
    try {
      performance.clearMeasures('velto:transcribe-poll');
      performance.clearMeasures('velto:transcribe-poll-page');
      performance.measure('velto:transcribe-poll', { start: startedAt, end });
      performance.measure('velto:transcribe-poll-page', { start: arrivedAt, end });
    } catch {
      // timing is a diagnostic only
    }
  });
}

export interface PollTiming {
  now?: () => number;
  sleep?: (ms: number) => Promise<void>;
}

/** POST /v1/transcribe/cancel; any reply counts as sent. */
export async function postTranscribeCancel(base: string, jobId: string): Promise<void> {
  await loopbackFetch(companionUrl('/v1/transcribe/cancel', base), {
    method: 'POST',
    body: JSON.stringify({ job_id: jobId }),
    loopbackTimeoutMs: 60_000,
  });
}

function snippet(body: unknown): string {
  const text = typeof body === 'string' ? body : body === null || body === undefined ? '' : JSON.stringify(body);
  return Array.from(text.trim()).slice(0, 200).join('');
}

export async function pollTranscribeJob(
  jobId: string,
  base: string,
  onTick: (status: TranscribeStatusPayload) => void,
  shouldStop: () => boolean,
  o: { signal: AbortSignal } & PollTiming,
): Promise<void> {
  const now = o.now ?? Date.now;
  const pause = o.sleep ?? sleep;
  const deadline = now() + TRANSCRIBE_ASYNC_MAX_WAIT_MS;
  const url = companionUrl(`/v1/transcribe/status?job_id=${encodeURIComponent(jobId)}`, base);
  while (now() < deadline) {
    if (shouldStop()) throw new TranscribeUserCancelledError();
    let reply: { status: number; body: unknown };
    const startedAt = typeof performance === 'undefined' ? 0 : performance.now();
    try {
      reply = await loopbackExchange(url, { signal: o.signal, loopbackTimeoutMs: 8_000 });
    } catch (err) {
      // A status request cut off by the stop is the stop, not a failure.
      if (isAbortError(err) && (o.signal.aborted || shouldStop())) throw new TranscribeUserCancelledError();
      throw err;
    }
    if (reply.status < 200 || reply.status >= 300) {
      const s = snippet(reply.body);
      throw new Error(s === '' ? `转写状态查询失败（HTTP ${reply.status}）。` : `转写状态查询失败（HTTP ${reply.status}）：${s}`);
    }
    const arrivedAt = typeof performance === 'undefined' ? 0 : performance.now();
    const status = asStatusPayload(reply.body);
    onTick(status);
    measurePoll(startedAt, arrivedAt);
    if (status.phase === 'done') return;
    if (status.phase === 'cancelled') throw new TranscribeUserCancelledError();
    if (status.phase === 'error' || status.phase === 'unknown') throw new Error(describeTranscribeStatusError(status));
    if (shouldStop()) throw new TranscribeUserCancelledError();
    await pause(TRANSCRIBE_POLL_MS);
    if (shouldStop()) throw new TranscribeUserCancelledError();
  }
  try {
    await postTranscribeCancel(base, jobId);
  } catch {
    // the job is abandoned either way
  }
  throw new Error(TRANSCRIBE_TIMEOUT_TEXT);
}
