import { afterEach, describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../../ipc/types/project';
import { installFakeShell, settle, type FakeShell } from '../../../testing/fakeShell';
import { makeSegment } from '../../../testing/rows';
import { newTranscribeRunRefs, runLocalTranscribeJob } from './transcribeLocalJobRun';
import {
  describeTranscribeStatusError,
  isTranscribeAsyncUnavailable,
  mergeTranscribeStatusSegments,
  TRANSCRIBE_JOB_UNKNOWN_TEXT,
  TranscribeUserCancelledError,
  transcribeProgressFromStatus,
} from '../services/transcribePreviewState';

const row = (i: number) => ({ start_sec: i, end_sec: i + 1, text: `第${i + 1}句` });

describe('delta merge', () => {
  const existing = [0, 1, 2].map((i) => makeSegment({ idx: i, start_sec: i, end_sec: i + 1, text: `old${i}` }));

  it('takes only the rows past the applied count, up to the total; a repeat adds nothing', () => {
    const reply = { segments_total: 5, segments_delta: [0, 1, 2, 3, 4].map(row) };
    const first = mergeTranscribeStatusSegments(existing, reply, 3);
    expect(first.segments.slice(3).map((s) => [s.text, s.idx])).toEqual([
      ['第4句', 3],
      ['第5句', 4],
    ]);
    expect(first.segments.slice(0, 3)).toEqual(existing);
    expect(first.appliedSegmentCount).toBe(5);
    const again = mergeTranscribeStatusSegments(first.segments, reply, first.appliedSegmentCount);
    expect([again.appended, again.segments]).toEqual([0, first.segments]);
  });

  it('a row without numeric times is dropped but counted; a short list adds what exists', () => {
    const r = mergeTranscribeStatusSegments([], { segments_total: 4, segments_delta: [row(0), { start_sec: 1, text: 'x' }, row(2)] }, 0);
    expect(r.segments.map((s) => s.text)).toEqual(['第1句', '第3句']);
    expect(r.appliedSegmentCount).toBe(3);
    const preview = r.segments[0]!;
    expect(preview).toMatchObject({ kind: 'speech', low_confidence: false, confidence: null, detail: null });
    expect(preview.uid).toMatch(/^preview-\d+$/);
  });

  it('progress and the texts of a failed status', () => {
    expect(transcribeProgressFromStatus({ window_index: 2, window_count: 3, segments_total: 7 })).toEqual({ windowIndex: 2, windowCount: 3, segmentsTotal: 7 });
    expect(transcribeProgressFromStatus({ phase: 'running' })).toBeNull();
    expect(describeTranscribeStatusError({ phase: 'unknown' })).toBe(TRANSCRIBE_JOB_UNKNOWN_TEXT);
    expect(describeTranscribeStatusError({ phase: 'error', message: 'ok' })).toBe('转写失败');
    expect(describeTranscribeStatusError({ phase: 'error', error: { message: ' 解码失败 ' }, message: 'x' })).toBe('解码失败');
  });

  it.each([
    ['ASR HTTP 404: {"detail":"Not Found"}', true],
    ['POST /v1/transcribe/async 404', true],
    ['转写状态查询失败（HTTP 404）：{"detail":"Not Found"}', true],
    ['ASR HTTP 404: no route', false],
    ['ASR HTTP 4040: Not Found', false],
    ['ASR HTTP 500: {"detail":"boom"}', false],
  ])('async unavailable: %j → %s', (text, expected) => {
    expect(isTranscribeAsyncUnavailable(new Error(text))).toBe(expected);
  });
});

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

const outcome = { detail: { id: 'f1', project_id: 'p1', name: 'f', file_type: 'audio_only', duration_sec: 60, created_at_ms: 1, updated_at_ms: 1, segments: [] }, engine: 'funasr', warnings: [] };

function publisher() {
  let list: SegmentDto[] = [];
  const published: number[] = [];
  return {
    getCurrentSegmentsSnapshot: () => list,
    publishStructure: (next: SegmentDto[] | ((p: SegmentDto[]) => SegmentDto[])) => {
      list = typeof next === 'function' ? next(list) : next;
      published.push(list.length);
      return list;
    },
    published,
  };
}

function companionJob(statuses: unknown[], extra: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  let i = 0;
  shell = installFakeShell({
    project_transcribe_async_start: () => ({ jobId: 'job/1' }),
    project_transcribe_async_finalize: () => outcome,
    project_run_transcribe: () => outcome,
    record_transcribe_timeline_poll_progress: () => null,
    record_transcribe_timeline_poll_failure: () => null,
    asr_loopback_request: (a) => {
      if (String(a.path).startsWith('/v1/transcribe/status')) return { body: { status: 200, body: statuses[Math.min(i++, statuses.length - 1)] } };
      return { body: { status: 200, body: {} } };
    },
    ...extra,
  });
}
const calls = (cmd: string) => shell!.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const noSleep = { sleep: async () => undefined };

describe('local job run', () => {
  it('polls a three-window job: preview rows appear, progress is recorded, then the result is finalised', async () => {
    companionJob([
      { phase: 'running', window_index: 1, window_count: 3, segments_total: 2, segments_delta: [row(0), row(1)] },
      { phase: 'running', window_index: 2, window_count: 3, segments_total: 4, segments_delta: [0, 1, 2, 3].map(row) },
      { phase: 'done', window_index: 3, window_count: 3, segments_total: 4, segments_delta: [0, 1, 2, 3].map(row) },
    ]);
    const pub = publisher();
    const refs = newTranscribeRunRefs();
    refs.transcribeStartedAtMs = Date.now();
    const progress: unknown[] = [];
    const r = await runLocalTranscribeJob('f1', 'http://127.0.0.1:8741', pub, refs, (p) => progress.push(p), noSleep);
    await settle();
    expect(r.usedAsyncFallback).toBe(false);
    expect(pub.published).toEqual([2, 4]);
    expect(progress[1]).toEqual({ windowIndex: 2, windowCount: 3, segmentsTotal: 4 });
    expect(calls('record_transcribe_timeline_poll_progress').map((a) => [a.windowIndex, a.windowCount])).toEqual([
      [1, 3],
      [2, 3],
      [3, 3],
    ]);
    expect(calls('asr_loopback_request')[0]).toMatchObject({ path: '/v1/transcribe/status?job_id=job%2F1', timeoutMs: 8_000 });
    expect(calls('project_transcribe_async_finalize')).toEqual([{ fileId: 'f1', jobId: 'job/1', asrBaseUrl: 'http://127.0.0.1:8741' }]);
    expect(shell!.logLines().filter((l) => l.startsWith('INFO parity transcribe: first_segments_visible_ms='))).toHaveLength(1);
    expect(refs.activeJobId).toBeNull();
  });

  it('without the asynchronous route the run falls back to the synchronous command', async () => {
    companionJob([], { project_transcribe_async_start: () => ({ status: 400, body: 'ASR HTTP 404: {"detail":"Not Found"}' }) });
    const r = await runLocalTranscribeJob('f1', 'http://127.0.0.1:8741', publisher(), newTranscribeRunRefs(), () => undefined, noSleep);
    expect(r.usedAsyncFallback).toBe(true);
    expect(calls('project_run_transcribe')).toEqual([{ fileId: 'f1', asrBaseUrl: 'http://127.0.0.1:8741', online: null, requestId: null }]);
  });

  it('phase "unknown" fails with its text and is recorded in the timeline', async () => {
    companionJob([{ phase: 'unknown' }]);
    await expect(runLocalTranscribeJob('f1', 'http://127.0.0.1:8741', publisher(), newTranscribeRunRefs(), () => undefined, noSleep)).rejects.toThrow(
      TRANSCRIBE_JOB_UNKNOWN_TEXT,
    );
    expect(calls('record_transcribe_timeline_poll_failure')).toEqual([{ jobId: 'job/1', errorMessage: TRANSCRIBE_JOB_UNKNOWN_TEXT }]);
  });

  it('a stop during polling ends as a stop, with no failure record', async () => {
    companionJob([{ phase: 'running', window_index: 1, window_count: 3 }]);
    const refs = newTranscribeRunRefs();
    const run = runLocalTranscribeJob('f1', 'http://127.0.0.1:8741', publisher(), refs, () => undefined, {
      sleep: async () => {
        refs.userCancelRequested = true;
      },
    });
    await expect(run).rejects.toBeInstanceOf(TranscribeUserCancelledError);
    expect(calls('record_transcribe_timeline_poll_failure')).toHaveLength(0);
    expect(calls('project_transcribe_async_finalize')).toHaveLength(0);
  });
});
