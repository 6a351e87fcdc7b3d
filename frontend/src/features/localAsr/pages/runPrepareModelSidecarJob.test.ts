import { afterEach, describe, expect, it } from 'vitest';
import {
  computePrepareModelProgress,
  normalizePrepareErrorCode,
  parseSidecarPrepareStatus,
  stageEstimatePercent,
} from '../services/prepareJobPresentation';
import { createAsrCatalogStore } from '../stores/asrCatalogStore';
import { createPrepareModelStore, type PrepareModelStore } from '../stores/prepareModelStore';
import { installFakeShell, type FakeShell } from '../../../testing/fakeShell';
import { createPrepareModelController } from './prepareModelController';
import { runPrepareModelSidecarJob } from './runPrepareModelSidecarJob';

const PARAFORMER = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';
let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

type Reply = { status: number; body: unknown };
/** The companion's routes; a list is answered in turn, its last entry repeating. */
function companion(routes: Record<string, Reply | Reply[] | (() => Reply)>) {
  const used: Record<string, number> = {};
  shell = installFakeShell({
    asr_loopback_request: (a) => {
      const key = `${String(a.method)} ${String(a.path).split('?')[0]}`;
      const r = routes[key];
      if (!r) return { body: { status: 404, body: { detail: 'Not Found' } } };
      if (typeof r === 'function') return { body: r() };
      if (!Array.isArray(r)) return { body: r };
      const i = Math.min(used[key] ?? 0, r.length - 1);
      used[key] = (used[key] ?? 0) + 1;
      return { body: r[i] };
    },
  });
}
const requests = (route: string) =>
  shell!.calls.filter((c) => c.cmd === 'asr_loopback_request' && `${String(c.args.method)} ${String(c.args.path)}` === route).map((c) => c.args.body);

function run(store: PrepareModelStore, o: { allowResume?: boolean; stopRequested?: () => boolean; modelCacheBytes?: () => number | null } = {}) {
  let clock = 1_000_000;
  const sleeps: number[] = [];
  const toasts: string[] = [];
  const done = runPrepareModelSidecarJob({
    store,
    base: 'http://127.0.0.1:8741',
    hubModelId: PARAFORMER,
    label: 'Paraformer 长音频（推荐转写）',
    force: false,
    allowResume: o.allowResume ?? true,
    pack: false,
    signal: new AbortController().signal,
    stopRequested: o.stopRequested ?? (() => false),
    clearStopRequest: () => undefined,
    lightRefresh: async () => undefined,
    toast: (_k, m) => toasts.push(m),
    modelCacheBytes: o.modelCacheBytes,
    now: () => clock,
    sleep: async (ms) => {
      sleeps.push(ms);
      clock += ms;
    },
  });
  return { done, sleeps, toasts };
}

const running = (percent: number | null, message = 'downloading_recognizer'): Reply => ({
  status: 200,
  body: { phase: 'running', message, ...(percent === null ? {} : { progress_percent: percent }) },
});
const doneReply: Reply = { status: 200, body: { phase: 'done', result: { warnings: [], path: '/m/p', punc_path: '/m/punc' } } };
const started: Reply = { status: 200, body: { started: true, job_id: 'j1' } };

describe('model preparation job', () => {
  it('a companion stuck at 40 % for over 120 s gets exactly one resume: cancel, 1.5 s, a forced start', async () => {
    let resumed = false;
    companion({
      'POST /v1/models/prepare/async': () => {
        if (requests('POST /v1/models/prepare/async').length > 1) resumed = true;
        return started;
      },
      'GET /v1/models/prepare-status': () => (resumed ? doneReply : running(40)),
      'POST /v1/models/prepare-cancel': { status: 200, body: { cancelled: true } },
    });
    const store = createPrepareModelStore();
    const r = run(store);
    await r.done;
    expect(requests('POST /v1/models/prepare/async')).toEqual([
      { model_id: PARAFORMER, force: false },
      { model_id: PARAFORMER, force: true },
    ]);
    expect(requests('POST /v1/models/prepare-cancel')).toHaveLength(1);
    expect(r.sleeps.filter((ms) => ms === 1_500)).toHaveLength(1);
    expect(r.sleeps.filter((ms) => ms === 1_000).length).toBeGreaterThan(120);
    const s = store.getState();
    expect([s.prepareModelProgress, s.prepareModelFailure]).toEqual([100, null]);
    expect(s.funasrInstallMessage).toContain('Paraformer 长音频（推荐转写） 与必需辅助模型已准备（或已在缓存中）。');
  });

  it('"connection reset" is a network error: resumed once, then reported with the network texts', async () => {
    companion({
      'POST /v1/models/prepare/async': started,
      'GET /v1/models/prepare-status': [running(10), { status: 200, body: { phase: 'error', error_code: 'ConnectionResetError: connection reset by peer' } }],
      'POST /v1/models/prepare-cancel': { status: 200, body: { cancelled: false } },
    });
    const store = createPrepareModelStore();
    await run(store).done;
    expect(requests('POST /v1/models/prepare/async')).toHaveLength(2);
    expect(store.getState().prepareModelFailure?.headline).toBe('模型下载因网络中断失败（已保留已下载部分，可续传）。');
  });

  it('offline with an empty cache: no resume, and no text speaks of a download interrupted or resumable', async () => {
    companion({
      'POST /v1/models/prepare/async': started,
      'GET /v1/models/prepare-status': [
        { status: 200, body: { phase: 'running', message: 'starting', progress_percent: 0, downloaded_bytes: 0 } },
        { status: 200, body: { phase: 'error', error_code: 'model_prepare_network_error', downloaded_bytes: 0 } },
      ],
    });
    const store = createPrepareModelStore();
    await run(store, { modelCacheBytes: () => 0 }).done;
    expect(requests('POST /v1/models/prepare/async')).toHaveLength(1);
    const f = store.getState().prepareModelFailure!;
    expect(f.headline).toBe('模型准备失败（model_prepare_network_error）。');
    expect([f.headline, ...f.tips, store.getState().funasrInstallMessage].join('\n')).not.toMatch(/续传|已下载部分|中断/);
    // Every button the tips name is on the page.
    expect(f.tips).toContain('点「刷新状态」确认侧车 /health 正常。');
    expect(f.tips.join('')).not.toContain('重新检测 ASR');

    // Bytes already in the cache: the same error is an interrupted download, resumed once.
    companion({
      'POST /v1/models/prepare/async': started,
      'GET /v1/models/prepare-status': { status: 200, body: { phase: 'error', error_code: 'model_prepare_network_error', downloaded_bytes: 0 } },
      'POST /v1/models/prepare-cancel': { status: 200, body: { cancelled: false } },
    });
    const again = createPrepareModelStore();
    await run(again, { modelCacheBytes: () => 4096 }).done;
    expect(requests('POST /v1/models/prepare/async')).toHaveLength(2);
    expect(again.getState().prepareModelFailure?.headline).toBe('模型下载因网络中断失败（已保留已下载部分，可续传）。');
  });

  it('HTTP 507 from the start shows the disk-full texts and polls nothing', async () => {
    companion({ 'POST /v1/models/prepare/async': { status: 507, body: { detail: 'Insufficient Storage' } } });
    const store = createPrepareModelStore();
    await run(store).done;
    expect(store.getState().prepareModelFailure?.headline).toBe('磁盘剩余空间不足，无法写入模型缓存。');
    expect(store.getState().prepareModelFailure?.tips[0]).toBe('清理系统盘或应用数据盘，至少留出数 GB 余量（策略建议预留约 5GB 总预算）。');
    expect(requests('GET /v1/models/prepare-status')).toHaveLength(0);
  });

  it('a status route that keeps failing ends as fetch_failed after the one resume', async () => {
    const store = createPrepareModelStore();
    // The proxy itself rejects the status reads (nothing listens any more).
    shell = installFakeShell({
      asr_loopback_request: (a) => (String(a.path).startsWith('/v1/models/prepare-status') ? { status: 400, body: 'connection refused' } : { body: started }),
    });
    await run(store).done;
    expect(store.getState().prepareModelFailure?.headline).toBe('无法连接本机 ASR 侧车（8741）。');
    // five tries per round, two rounds
    expect(shell!.calls.filter((c) => String(c.args.path).startsWith('/v1/models/prepare-status'))).toHaveLength(10);
  });

  it('a ready selection finishes at 100 % without asking the companion to prepare', async () => {
    companion({
      'GET /health': {
        status: 200,
        body: { status: 'ok', service: 'velto-asr', funasr_model_id: PARAFORMER, funasr_ready: true, selected_model_ready: true, funasr_required_models_cached: true },
      },
    });
    const store = createPrepareModelStore();
    store.setState({ bundledPackAbsent: true });
    const catalog = createAsrCatalogStore({ selectedHubModelId: PARAFORMER, recognitionLanguage: 'zh' });
    const ctl = createPrepareModelController({ store, catalog, isSeedingActive: () => false, lightRefresh: async () => undefined });
    await ctl.prepareDefaultFunasrModel();
    expect(store.getState()).toMatchObject({ prepareModelProgress: 100, prepareModelBusy: false });
    expect(store.getState().funasrInstallMessage).toBe('Paraformer 长音频（推荐转写） 与必需辅助模型已就绪，无需重复复制。');
    expect(requests('POST /v1/models/prepare/async')).toHaveLength(0);
  });
});

describe('preparation progress', () => {
  it('stage estimates never fall, and a server percentage is capped at 99 while running', () => {
    const seq: Array<[string, number, number | null]> = [
      ['starting', 10_000, null],
      ['downloading_recognizer', 0, null],
      ['downloading_recognizer', 450_000, null],
      ['downloading_vad', 0, null],
      ['downloading_vad', 60_000, null],
      ['downloading_punc', 0, 40],
      ['cancelling', 0, null],
      ['downloading_punc', 0, 120],
    ];
    let p = 0;
    const out: number[] = [];
    for (const [stage, t, server] of seq) {
      const status = parseSidecarPrepareStatus({ phase: 'running', message: stage, ...(server === null ? {} : { progress_percent: server }) });
      p = computePrepareModelProgress(status, t, p);
      out.push(p);
    }
    expect(out).toEqual([3, 3, 36, 72, 79, 79, 79, 99]);
    expect(stageEstimatePercent('downloading_recognizer', 2_000_000)).toBe(70);
  });

  it.each([
    ['', 'unknown'],
    ['model_prepare_disk_full', 'model_prepare_disk_full'],
    ['HTTPSConnectionPool(host=x): Max retries exceeded', 'model_prepare_network_error'],
    ['OSError: [Errno 28] No space left on device', 'model_prepare_disk_full'],
    ['model_id_invalid', 'model_id_invalid'],
  ])('error code %j normalises to %j', (raw, code) => {
    expect(normalizePrepareErrorCode(raw)).toBe(code);
  });
});
