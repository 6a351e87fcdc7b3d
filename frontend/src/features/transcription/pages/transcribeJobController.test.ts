import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FileDetail, RawProjectDetail, SegmentDto } from '../../../ipc/types/project';
import { readOnboardingProgress } from '../../../services/onboarding/onboardingProgress';
import { resetEnvironmentCapabilityForTests } from '../../../services/environment/environmentCapability';
import { resetToastsForTests, toastStore } from '../../../services/ui/toast';
import { settle, type FakeCommand, type FakeShell } from '../../../testing/fakeShell';
import { makeFileDetail, makeFileSummary, makeProjectDetail, makeSegment } from '../../../testing/rows';
import { mountFakeWorkspace, type ProjectWorkspace } from '../../../testing/fakeWorkspace';

const PARAFORMER = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';
const project: RawProjectDetail = makeProjectDetail({ id: 'p1', name: '访谈', files: [makeFileSummary({ id: 'f1', name: '录音一' })] });
const before: SegmentDto[] = [0, 1].map((i) => makeSegment({ idx: i, start_sec: i, end_sec: i + 1, text: `原文${i}` }));
const file = (segments: SegmentDto[]): FileDetail => makeFileDetail({ id: 'f1', name: '录音一', duration_sec: 60, segments, audio_path: '/media/p1/f1.wav' });
const health = { status: 'ok', service: 'velto-asr', ffmpeg_ok: true, funasr_ready: true, funasr_model_id: PARAFORMER, selected_model_ready: true, funasr_required_models_cached: true };
const root = { transcribe_async: '/v1/transcribe/async', prepare_cancel: '/v1/models/prepare-cancel', model_catalog: '/v1/models/catalog' };

let shell: FakeShell;
let w: ProjectWorkspace;
let unmount: () => void;

async function openWorkspace(status: () => unknown, extra: Record<string, FakeCommand> = {}) {
  ({ shell, w, unmount } = mountFakeWorkspace({
    project_load: () => project,
    list_files: () => project.files,
    load_file: () => file(before),
    get_local_asr_hub_model_pref: () => null,
    get_local_asr_recognition_language_pref: () => 'zh',
    asr_app_manages_bundled_sidecar: () => true,
    seed_bundled_asr_models_if_needed: () => ({ status: 'skipped_no_bundle' }),
    asr_supervisor_snapshot: () => ({ phase: 'ready', executableSource: 'bundled', lastErrorCode: null }),
    asr_model_cache_info: () => ({ models_root: '/m', modelscope_cache: '/m/ms', huggingface_cache: '/m/hf', exists: true, total_bytes: 0, manifest_path: null, manifest_exists: false }),
    waveform_peaks_cache_info: () => ({ projects_root: '/p', total_bytes: 0, orphan_bytes: 0, orphan_file_sets: 0, orphan_project_dirs: 0 }),
    glossary_hotwords_preview: () => ({ enabledEntryCount: 0, termCount: 0, includedTermCount: 0, droppedTermCount: 0, joinedCharCount: 0, submittedCharCount: 0, maxChars: 12000, truncated: false, preview: '' }),
    project_transcribe_async_start: () => ({ jobId: 'j1' }),
    record_transcribe_timeline_poll_progress: () => null,
    record_transcribe_timeline_poll_failure: () => null,
    get_last_transcribe_timeline: () => null,
    asr_loopback_request: (a) => {
      const path = String(a.path);
      if (path === '/health') return { body: { status: 200, body: health } };
      if (path === '/') return { body: { status: 200, body: root } };
      if (path.startsWith('/v1/transcribe/status')) return { body: { status: 200, body: status() } };
      return { body: { status: 200, body: {} } };
    },
    ...extra,
  }));
  await w.gate.loadProject('p1');
  await w.gate.openFile('f1');
  await w.asr.refreshAsrHealth({ touchUi: false });
}

beforeEach(() => {
  localStorage.clear();
  resetToastsForTests();
  resetEnvironmentCapabilityForTests();
});
afterEach(() => {
  unmount?.();
  shell?.uninstall();
});

const loopback = (path: string) => shell.calls.filter((c) => c.cmd === 'asr_loopback_request' && String(c.args.path).startsWith(path));

describe('transcription job', () => {
  it('a stop while polling restores the list exactly as it was, unsaved edits included', async () => {
    await openWorkspace(() => ({ phase: 'running', window_index: 1, window_count: 3, segments_total: 1, segments_delta: [{ start_sec: 0, end_sec: 2, text: '预览' }] }));
    w.editing.publish.publishTextBulk((list) => list.map((s, i) => (i === 1 ? { ...s, text: '未保存的手改' } : s)));
    const edited = w.ctx.get().segments;
    await w.transcribe.requestTranscribe();
    expect(w.transcribe.store.getState().transcribeStartDialogOpen).toBe(true);
    const run = w.transcribe.confirmTranscribeStart();
    await expect.poll(() => w.ctx.get().segments.map((s) => s.text)).toEqual(['预览']);
    expect(w.ctx.get().busyReason).toBe('transcribe');
    await w.transcribe.cancelTranscribe();
    await run;
    expect(w.ctx.get().segments).toEqual(edited);
    expect(w.ctx.get().busy).toBe(false);
    expect(toastStore.getState().current?.message).toBe('已停止转写，语段已恢复。');
    expect(loopback('/v1/transcribe/cancel').map((c) => c.args.body)).toEqual([{ job_id: 'j1' }]);
    expect(shell.calls.filter((c) => c.cmd === 'record_transcribe_timeline_poll_failure')).toHaveLength(0);
  });

  it('a finished run loads the saved result as the saved state, summarises it and ticks the onboarding step', async () => {
    const saved = [0, 1, 2].map((i) => makeSegment({ idx: i, start_sec: i, end_sec: i + 1, text: `识别${i}。` }));
    let stored = before;
    await openWorkspace(() => ({ phase: 'done', window_index: 1, window_count: 1 }), {
      load_file: () => file(stored),
      project_transcribe_async_finalize: () => {
        stored = saved;
        return { detail: file(saved), engine: 'funasr', warnings: ['transcribe_windowed', 'funasr_whole_track_fallback'] };
      },
    });
    shell.calls.length = 0;
    await w.transcribe.confirmTranscribeStart();
    await settle();
    expect(w.ctx.get().segments.map((s) => [s.text, s.text_stage])).toEqual([
      ['识别0。', 'auto_transcribe'],
      ['识别1。', 'auto_transcribe'],
      ['识别2。', 'auto_transcribe'],
    ]);
    expect(w.ctx.editor().hasUnsavedEdits()).toBe(false);
    expect(toastStore.getState().current?.message).toMatch(/^转写完成：用时 \d+ 秒，3 条语段，9 字$/);
    expect(w.transcribe.store.getState().transcribeHints).toEqual([
      '识别完成，但模型未返回分句时间戳：已用整轨单语段承载全文。可在波形上拖选拆分，或换用带分句时间戳的 FunASR 模型后重新拉取。',
    ]);
    expect(readOnboardingProgress().completed.transcribe).toBe(true);
  });

  it('a run with nothing to note shows no notice, though its timeline carries the companion\'s progress codes', async () => {
    const saved = [makeSegment({ idx: 0, start_sec: 0, end_sec: 30, text: 'one two three' })];
    const codes = ['transcribe_windowed:windows=1', 'segmentation_mode:transcribe_windowed'];
    await openWorkspace(() => ({ phase: 'done', window_index: 1, window_count: 1 }), {
      load_file: () => file(saved),
      project_transcribe_async_finalize: () => ({
        detail: file(saved),
        engine: 'pocketsphinx',
        warnings: codes,
        transcribe_timeline: { schemaVersion: 1, fileId: 'f1', source: 'local', outcome: 'success', warnings: codes, windowIndex: 1, windowCount: 1 },
      }),
    });
    await w.transcribe.confirmTranscribeStart();
    await settle();
    expect(w.transcribe.store.getState().transcribeHints).toEqual([]);
    expect(w.transcribe.store.getState().transcribeFailureDiag).toBeNull();
  });

  it('an empty result reports "转写未产出可用语段。" and keeps the diagnosis', async () => {
    await openWorkspace(() => ({ phase: 'done' }), {
      project_transcribe_async_finalize: () => ({ detail: file([]), engine: 'stub', warnings: [] }),
    });
    await w.transcribe.confirmTranscribeStart();
    expect(w.ctx.get().error).toBe('转写未产出可用语段。');
    expect(w.transcribe.store.getState().transcribeFailureDiag).toMatchObject({ errorCode: 'transcribe_stub_no_output', failedStage: 'transcribe' });
  });

  it('a companion on another model blocks the start with the presentation text; no job is started', async () => {
    await openWorkspace(() => ({ phase: 'done' }));
    w.asr.setSelectedHubModelId('velto/pocketsphinx-en-us');
    await w.transcribe.confirmTranscribeStart();
    expect(w.ctx.get().error).toBe('所选模型与侧车不一致：请先「应用并重启侧车」。');
    expect(shell.calls.filter((c) => c.cmd === 'project_transcribe_async_start')).toHaveLength(0);
    expect(w.ctx.get().segments).toEqual(before);
  });

  it('the line of a refused start follows its cause: gone once the companion matches the selection again', async () => {
    await openWorkspace(() => ({ phase: 'done' }));
    w.asr.setSelectedHubModelId('velto/pocketsphinx-en-us');
    await w.transcribe.confirmTranscribeStart();
    expect(w.ctx.get().error).toBe('所选模型与侧车不一致：请先「应用并重启侧车」。');
    w.asr.setSelectedHubModelId(PARAFORMER);
    await settle();
    expect(w.ctx.get().error).toBe('');
    // Another error is not the refusal's: it stays.
    w.ctx.setError('保存失败');
    w.asr.setSelectedHubModelId('velto/pocketsphinx-en-us');
    await settle();
    expect(w.ctx.get().error).toBe('保存失败');
  });

  it('a file without a recording is never transcribed', async () => {
    await openWorkspace(() => ({ phase: 'done' }), { load_file: () => ({ ...file(before), audio_path: null }) });
    await w.transcribe.confirmTranscribeStart();
    expect(w.ctx.get().error).toBe('当前文件不包含音频轨道，无法转写。');
    expect(shell.calls.filter((c) => c.cmd === 'project_transcribe_async_start')).toHaveLength(0);
    expect(w.ctx.get().segments).toEqual(before);
  });
});
