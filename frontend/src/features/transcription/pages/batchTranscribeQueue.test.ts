import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FileDetail, RawProjectDetail, SegmentDto } from '../../../ipc/types/project';
import { buildBatchQueue, markBatchStopped } from '../services/batchTranscribeQueue';
import { environmentCapabilityStore, resetEnvironmentCapabilityForTests } from '../../../services/environment/environmentCapability';
import { clearActivityFeedHistory, getActivityFeedSnapshot } from '../../../services/ui/activityFeed';
import { resetToastsForTests } from '../../../services/ui/toast';
import type { FakeShell } from '../../../testing/fakeShell';
import { makeFileDetail, makeFileSummary, makeProjectDetail, makeSegment } from '../../../testing/rows';
import { mountFakeWorkspace, type ProjectWorkspace } from '../../../testing/fakeWorkspace';

const PARAFORMER = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';
const files = [
  makeFileSummary({ id: 'text', file_type: 'text', updated_at_ms: 9 }),
  makeFileSummary({ id: 'old', name: '旧录音', file_type: 'audio_only', updated_at_ms: 1 }),
  makeFileSummary({ id: 'new', name: '新录音', file_type: 'paired', updated_at_ms: 5 }),
];
const project: RawProjectDetail = makeProjectDetail({ id: 'p1', name: '口述史', files });
const withText = [makeSegment({ idx: 0, start_sec: 0, end_sec: 1, text: '已有正文' })];
const detail = (id: string, segments: SegmentDto[]): FileDetail => makeFileDetail({ id, duration_sec: 5, segments });

let shell: FakeShell;
let w: ProjectWorkspace;
let unmount: () => void;

beforeEach(async () => {
  localStorage.clear();
  resetToastsForTests();
  resetEnvironmentCapabilityForTests();
  clearActivityFeedHistory();
  const stored: Record<string, SegmentDto[]> = { new: withText, old: [] };
  ({ shell, w, unmount } = mountFakeWorkspace({
    project_load: () => project,
    list_files: () => files,
    load_file: (a) => detail(String(a.fileId), stored[String(a.fileId)] ?? []),
    project_transcribe_async_start: () => ({ jobId: 'j1' }),
    project_transcribe_async_finalize: (a) => {
      stored[String(a.fileId)] = [makeSegment({ idx: 0, start_sec: 0, end_sec: 1, text: '识别结果' })];
      return { detail: detail(String(a.fileId), stored[String(a.fileId)]!), engine: 'funasr', warnings: [] };
    },
    record_transcribe_timeline_poll_progress: () => null,
    get_last_transcribe_timeline: () => null,
    asr_loopback_request: (a) => {
      const path = String(a.path);
      if (path === '/health')
        return { body: { status: 200, body: { status: 'ok', service: 'velto-asr', ffmpeg_ok: true, funasr_ready: true, funasr_model_id: PARAFORMER, selected_model_ready: true } } };
      if (path === '/') return { body: { status: 200, body: { transcribe_async: '/v1/transcribe/async' } } };
      if (path.startsWith('/v1/transcribe/status')) return { body: { status: 200, body: { phase: 'done' } } };
      return { body: { status: 200, body: {} } };
    },
  }));
  await w.gate.loadProject('p1');
  await w.asr.refreshAsrHealth({ touchUi: false });
});
afterEach(() => {
  unmount();
  shell.uninstall();
});

describe('batch queue', () => {
  it('queues the recordings newest first, skips the one with text and reports the summary', async () => {
    expect(buildBatchQueue(files).map((i) => i.fileId)).toEqual(['new', 'old']);
    expect(w.batch.batchTranscribableCount()).toBe(2);
    expect(w.batch.canStartBatchTranscribe()).toBe(true);
    await w.batch.startBatchTranscribe();
    expect(w.batch.store.getState().batchQueueItems.map((i) => [i.fileId, i.status, i.detail])).toEqual([
      ['new', 'skipped', '已有语段，已跳过'],
      ['old', 'done', undefined],
    ]);
    expect(getActivityFeedSnapshot()[0]?.message).toBe('批量转写完成：1 成功，1 跳过，0 失败');
    expect(w.ctx.get().busy).toBe(false);
    expect(shell.calls.filter((c) => c.cmd === 'project_transcribe_async_start').map((c) => c.args.fileId)).toEqual(['old']);
  });

  it('judges readiness on a fresh snapshot, not on a stale one that still says the engine is missing', async () => {
    await new Promise((r) => setTimeout(r, 0));
    environmentCapabilityStore.setState({
      snapshot: { generation: 1, blockReason: '本机 ASR 未就绪', presentation: null, refreshedAtMs: Date.now() - 60_000 },
    });
    await w.batch.startBatchTranscribe();
    expect(w.ctx.get().error).toBe('');
    expect(w.batch.store.getState().batchQueueItems.map((i) => i.status)).toEqual(['skipped', 'done']);
  });

  it('a stop marks the running file failed and the rest not processed', () => {
    const items = markBatchStopped([
      { fileId: 'a', fileName: 'a', status: 'done' },
      { fileId: 'b', fileName: 'b', status: 'running' },
      { fileId: 'c', fileName: 'c', status: 'pending' },
    ]);
    expect(items.map((i) => [i.status, i.detail])).toEqual([
      ['done', undefined],
      ['failed', '已停止'],
      ['skipped', '未处理（已停止）'],
    ]);
  });
});
