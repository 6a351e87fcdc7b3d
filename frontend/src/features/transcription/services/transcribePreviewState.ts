// The local job's status replies: progress, the live preview rows merged by
// position, terminal phases, stop markers and the texts of failures.
import type { SegmentDto } from '../../../ipc/types/project';
import { failureText } from '../../../services/ui/humanizeInvokeError';

export const TRANSCRIBE_POLL_MS = 800;
export const TRANSCRIBE_ASYNC_MAX_WAIT_MS = 7_200_000;
export const TRANSCRIBE_PENDING_JOB_ID = '__transcribe_pending__';
export const TRANSCRIBE_PREVIEW_BLOCK_REASON = '转写预览中，请等待完成或停止转写。';
export const TRANSCRIBE_CANCELLED_TEXT = '转写已取消';
export const TRANSCRIBE_TIMEOUT_TEXT = '转写超时，请稍后重试或缩短音频后再试。';
export const TRANSCRIBE_JOB_UNKNOWN_TEXT = '转写任务不存在（侧车可能已重启）';

export interface TranscribeStatusPayload {
  phase?: string;
  window_index?: number;
  window_count?: number;
  segments_total?: number;
  segments_delta?: unknown[];
  error?: { code?: string; message?: string } | null;
  message?: string;
}

export interface TranscribeProgress {
  windowIndex: number;
  windowCount: number;
  segmentsTotal: number;
}

/** The stop the user asked for; its text is what a stopped run reports. */
export class TranscribeUserCancelledError extends Error {
  constructor() {
    super(TRANSCRIBE_CANCELLED_TEXT);
    this.name = 'TranscribeUserCancelledError';
  }
}

export function isTranscribeUserCancellation(err: unknown): boolean {
  return err instanceof TranscribeUserCancelledError;
}


/** An online run stopped through `project_cancel_transcribe` rejects with this text. */
export function isTranscribeInvokeCancelled(err: unknown): boolean {
  return failureText(err).includes(TRANSCRIBE_CANCELLED_TEXT);
}

export function isOnlineTranscribeJobId(id: string | null | undefined): boolean {
  return typeof id === 'string' && id.startsWith('online-stt-');
}

export function isSidecarCancellableTranscribeJobId(id: string | null | undefined): id is string {
  return typeof id === 'string' && id !== '' && id !== TRANSCRIBE_PENDING_JOB_ID && !isOnlineTranscribeJobId(id);
}

export function newOnlineTranscribeJobId(now: number = Date.now()): string {
  return `online-stt-${now}`;
}

const TERMINAL = new Set(['done', 'error', 'cancelled', 'unknown']);

export function isTerminalTranscribePhase(phase: string | undefined): boolean {
  return phase !== undefined && TERMINAL.has(phase);
}

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function transcribeProgressFromStatus(s: TranscribeStatusPayload): TranscribeProgress | null {
  const p = { windowIndex: num(s.window_index), windowCount: num(s.window_count), segmentsTotal: num(s.segments_total) };
  if (p.windowCount <= 0 && p.segmentsTotal <= 0) return null;
  return p;
}

/** The companion's status as a record; anything else is an empty one. */
export function asStatusPayload(json: unknown): TranscribeStatusPayload {
  return json !== null && typeof json === 'object' && !Array.isArray(json) ? (json as TranscribeStatusPayload) : {};
}

export function describeTranscribeStatusError(s: TranscribeStatusPayload): string {
  const errMsg = typeof s.error?.message === 'string' ? s.error.message.trim() : '';
  if (errMsg !== '') return errMsg;
  const msg = typeof s.message === 'string' ? s.message.trim() : '';
  if (msg !== '' && msg !== 'ok') return msg;
  if (s.phase === 'cancelled') return TRANSCRIBE_CANCELLED_TEXT;
  if (s.phase === 'unknown') return TRANSCRIBE_JOB_UNKNOWN_TEXT;
  return '转写失败';
}

// Numbers this page's preview rows.
let previewCounter = 0;

/** One delta row as a preview segment; a row without numeric times is dropped. */
export function previewSegmentFromRow(row: unknown, idx: number): SegmentDto | null {
  if (row === null || typeof row !== 'object') return null;
  const r = row as Record<string, unknown>;
  if (typeof r.start_sec !== 'number' || typeof r.end_sec !== 'number') return null;
  if (!Number.isFinite(r.start_sec) || !Number.isFinite(r.end_sec)) return null;
  previewCounter += 1;
  const text = typeof r.text === 'string' ? r.text : '';
  const detail = typeof r.detail === 'string' && r.detail.trim() !== '' ? r.detail : null;
  return {
    uid: `preview-${previewCounter}`,
    idx,
    start_sec: r.start_sec,
    end_sec: r.end_sec,
    text,
    confidence: typeof r.confidence === 'number' ? r.confidence : null,
    low_confidence: r.low_confidence === true,
    detail,
    kind: r.kind === 'placeholder' ? 'placeholder' : 'speech',
  };
}

export interface DeltaMergeResult {
  segments: SegmentDto[];
  appliedSegmentCount: number;
  /** Rows appended by this reply. */
  appended: number;
}

/**
 * Appends the rows of a cumulative delta from `applied` up to the reply's
 * total. Rows are keyed by position only; rows already taken are never read
 * again, and dropped rows count as taken.
 */
export function mergeTranscribeStatusSegments(
  current: readonly SegmentDto[],
  status: TranscribeStatusPayload,
  applied: number,
): DeltaMergeResult {
  const delta = Array.isArray(status.segments_delta) ? status.segments_delta : [];
  const total = num(status.segments_total);
  if (delta.length === 0 || total <= applied) return { segments: current as SegmentDto[], appliedSegmentCount: applied, appended: 0 };
  const end = Math.min(total, delta.length);
  if (end <= applied) return { segments: current as SegmentDto[], appliedSegmentCount: applied, appended: 0 };
  const next = current.slice();
  for (let i = applied; i < end; i += 1) {
    const seg = previewSegmentFromRow(delta[i], next.length);
    if (seg) next.push(seg);
  }
  return { segments: next, appliedSegmentCount: end, appended: next.length - current.length };
}

/** The start, status or finalize failed because the companion has no asynchronous route. */
export function isTranscribeAsyncUnavailable(err: unknown): boolean {
  const t = failureText(err);
  if (!/\b404\b/.test(t)) return false;
  return /transcribe\/async|not found|transcribe_async/i.test(t) || t.includes('detail');
}
