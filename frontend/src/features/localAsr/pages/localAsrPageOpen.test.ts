// The 本机 ASR page opening, seen from the local engine's controller: its
// reads wait for the first paint and then go out together, each section
// fills in as its own answer comes, and an answer that changes nothing the
// page shows does not render it again.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { runtimeDiagnose, setupReport } from '../../../testing/localRuntimeFixtures';
import { installFakeShell, settle, type FakeShell } from '../../../testing/fakeShell';
import { createAsrCudaController } from './asrCudaController';
import { createLocalAsrController } from './localAsrController';

const cacheInfo = { models_root: '/data/models', modelscope_cache: '/data/models/ms', huggingface_cache: '/data/models/hf', exists: true, total_bytes: 2048, manifest_path: null, manifest_exists: false };
const peaksInfo = { projects_root: '/data/projects', total_bytes: 10, orphan_bytes: 0, orphan_file_sets: 0, orphan_project_dirs: 0 };
const report = setupReport({
  portStatus: 'velto_asr',
  diskFreeBytes: 1,
  summaryLines: [],
  supervisor: { phase: 'ready', portStatus: 'velto_asr' },
  health: { healthReachable: true, funasrReady: true, funasrImportOk: true, selectedModelReady: true },
});
const cudaStatus = (phase: string) => ({
  platformSupported: true,
  nvidiaDetected: true,
  cudaInstalled: false,
  manifestConfigured: true,
  recommendDownload: true,
  manifestIssue: null,
  installedVersion: null,
  install: { ...runtimeDiagnose().install, phase },
});

const COMMANDS = ['asr_model_cache_info', 'waveform_peaks_cache_info', 'asr_cuda_sidecar_status', 'asr_setup_diagnose', 'local_runtime_diagnose'];

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
  vi.useRealTimers();
});

/** A page whose commands wait until released one by one; the paint is fired by hand. */
function page(answers: Record<string, unknown> = {}) {
  const held = new Map<string, () => void>();
  const answer = (cmd: string, value: unknown) => () => new Promise((r) => held.set(cmd, () => r(value)));
  shell = installFakeShell({
    asr_model_cache_info: answer('asr_model_cache_info', answers.asr_model_cache_info ?? cacheInfo),
    waveform_peaks_cache_info: answer('waveform_peaks_cache_info', peaksInfo),
    asr_cuda_sidecar_status: answer('asr_cuda_sidecar_status', answers.asr_cuda_sidecar_status ?? cudaStatus('idle')),
    asr_setup_diagnose: answer('asr_setup_diagnose', report),
    local_runtime_diagnose: answer('local_runtime_diagnose', runtimeDiagnose()),
  });
  let painted: (() => void) | null = null;
  const asr = createLocalAsrController({
    isTranscribing: () => false,
    isBusy: () => false,
    afterPaint: (task) => {
      painted = task;
      return () => (painted = null);
    },
    cuda: createAsrCudaController({ sleep: async () => undefined }),
  });
  const sent = () => shell!.calls.map((c) => c.cmd).filter((c) => COMMANDS.includes(c));
  const release = async (cmd: string) => {
    held.get(cmd)?.();
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await settle();
  };
  return { asr, sent, release, paint: () => painted?.() };
}

describe('the 本机 ASR page opening', () => {
  it('sends no read before its first paint, then all of them together', async () => {
    const p = page();
    const close = p.asr.openSettingsPage();
    await settle();
    expect(p.sent()).toEqual([]);
    p.paint();
    await settle();
    expect([...p.sent()].sort()).toEqual([...COMMANDS].sort());
    close();
  });

  it('sends nothing when the page closes before it painted', async () => {
    const p = page();
    p.asr.openSettingsPage()();
    p.paint();
    await settle();
    expect(p.sent()).toEqual([]);
  });

  it('fills each section as its own answer comes', async () => {
    const p = page();
    const close = p.asr.openSettingsPage();
    p.paint();
    await settle();
    await p.release('asr_cuda_sidecar_status');
    expect(p.asr.cuda.store.getState().status?.recommendDownload).toBe(true);
    expect(p.asr.cache.getState().asrModelCacheInfo).toBeNull();
    expect(p.asr.prepare.getState().diagnoseBusy).toBe(true);
    await p.release('asr_model_cache_info');
    // The cache figures come with both answers, as they always did.
    expect(p.asr.cache.getState().asrModelCacheInfo).toBeNull();
    await p.release('waveform_peaks_cache_info');
    expect(p.asr.cache.getState()).toMatchObject({ asrModelCacheInfo: cacheInfo, waveformPeaksCacheInfo: peaksInfo });
    await p.release('asr_setup_diagnose');
    await p.release('local_runtime_diagnose');
    expect(p.asr.prepare.getState()).toMatchObject({ diagnoseBusy: false, setupReport: report });
    close();
  });

  it('renders the page again only for an answer that changes what it shows', async () => {
    const p = page();
    const unmount = p.asr.mount();
    // A reachable companion that names no models folder: the desktop cache's root then shows as a mismatch.
    p.asr.health.setState({ health: 'ok', caps: null });
    const close = p.asr.openSettingsPage();
    const notes: unknown[] = [];
    p.asr.presentation.subscribe((s) => notes.push(s.presentation));
    p.paint();
    await settle();
    // The diagnosis's busy flag and the GPU status are not in the presentation.
    await p.release('asr_cuda_sidecar_status');
    await p.release('asr_setup_diagnose');
    await p.release('local_runtime_diagnose');
    expect(notes).toHaveLength(0);
    // The cache root is.
    await p.release('asr_model_cache_info');
    await p.release('waveform_peaks_cache_info');
    expect(notes).toHaveLength(1);
    expect(p.asr.presentation.getState().presentation.cachePathMismatch).toBe(true);
    close();
    unmount();
  });

  it('follows a running GPU download while the page shows, and forgets its status when it closes', async () => {
    vi.useFakeTimers();
    const p = page({ asr_cuda_sidecar_status: cudaStatus('downloading') });
    const close = p.asr.openSettingsPage();
    p.paint();
    await vi.advanceTimersByTimeAsync(0);
    await p.release('asr_cuda_sidecar_status');
    const reads = () => shell!.calls.filter((c) => c.cmd === 'asr_cuda_sidecar_status').length;
    expect(reads()).toBe(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(reads()).toBe(2);
    close();
    expect(p.asr.cuda.store.getState().status).toBeNull();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(reads()).toBe(2);
  });
});

describe('the companion stopped by its idle time', () => {
  it('shows asleep at the next read of the supervisor, without any action of the user', async () => {
    vi.useFakeTimers();
    const ready = setupReport({ supervisor: { phase: 'ready', executableSource: 'bundled_media' } }).supervisor;
    let snapshot = ready;
    let up = true;
    const readyHealth = { service: 'velto-asr', status: 'ok', ffmpeg_ok: true, funasr_import_ok: true, funasr_ready: true };
    shell = installFakeShell({
      asr_supervisor_snapshot: () => snapshot,
      asr_loopback_request: () => (up ? { body: { status: 200, body: readyHealth } } : Promise.reject('connection refused')),
      asr_setup_diagnose: () => setupReport({ supervisor: snapshot }),
      get_local_asr_hub_model_pref: () => null,
      get_local_asr_recognition_language_pref: () => 'zh',
      asr_app_manages_bundled_sidecar: () => true,
    });
    const asr = createLocalAsrController({ isTranscribing: () => false, isBusy: () => false, supervisorPollMs: 5_000 });
    const unmount = asr.mount();
    await asr.refreshAsrHealth({ touchUi: false });
    expect(asr.presentation.getState().presentation.bannerTitle).not.toBe('本机 ASR · 已休眠');

    up = false;
    snapshot = { ...ready, phase: 'stopped' };
    await vi.advanceTimersByTimeAsync(5_000);
    const p = asr.presentation.getState().presentation;
    expect(p.chipLabel).toBe('ASR 已休眠');
    expect(p.bannerTitle).toBe('本机 ASR · 已休眠');
    expect(asr.prepare.getState().setupReport?.supervisor.phase).toBe('stopped');

    // Unchanged phase: no further health request.
    const healthReads = () => shell!.calls.filter((c) => c.cmd === 'asr_loopback_request').length;
    const before = healthReads();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(healthReads()).toBe(before);
    unmount();
  });
});
