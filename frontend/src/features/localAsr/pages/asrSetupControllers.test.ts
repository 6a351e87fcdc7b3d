import { afterEach, describe, expect, it } from 'vitest';
import type { LocalRuntimeDiagnose } from '../ipc/types/localRuntime';
import { runtimeDiagnose, setupReport } from '../../../testing/localRuntimeFixtures';
import { createAsrCatalogStore } from '../stores/asrCatalogStore';
import { createAsrHealthStore } from '../stores/asrHealthStore';
import { createAsrRuntimeInstallStore } from '../stores/asrRuntimeInstallStore';
import { createPrepareModelStore } from '../stores/prepareModelStore';
import { installFakeShell, type FakeCommand, type FakeShell } from '../../../testing/fakeShell';
import { createLocalRuntimeController } from './asrLocalRuntime';
import { createOneClickPrepare } from './asrOneClickPrepare';
import { createSetupDiagnose } from './asrSetupDiagnose';
import { cudaDownloadEndText } from './asrCudaController';
import { NO_SETUP_OVERLAY, type SetupStepsOverlay } from '../services/asrSetupContract';

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

function runtimeDiag(phase: string, status: string, extra: Partial<LocalRuntimeDiagnose> = {}): LocalRuntimeDiagnose {
  return runtimeDiagnose({ ...extra, install: { phase }, installed: { status } });
}

/** Answers in turn, the last answer repeating. */
function inTurn(...answers: unknown[]): FakeCommand {
  let i = 0;
  return () => answers[Math.min(i++, answers.length - 1)];
}

function runtimeController(commands: Record<string, FakeCommand>) {
  shell = installFakeShell(commands);
  const setup = createPrepareModelStore();
  const health = createAsrHealthStore();
  const refreshes: number[] = [];
  const c = createLocalRuntimeController({
    store: createAsrRuntimeInstallStore(),
    setup,
    health,
    refreshRuntimeInfo: async () => {
      refreshes.push(1);
    },
    sleep: async () => undefined,
  });
  const sidecar = () => setup.getState().setupSteps.find((s) => s.id === 'sidecar')!;
  return { c, setup, health, refreshes, sidecar, done: () => c.dispose() };
}

describe('runtime installer actions', () => {
  it('treats an "already_running" download as started and waits for it', async () => {
    const t = runtimeController({
      local_runtime_download_sidecar: () => ({ started: false, reason: 'already_running' }),
      local_runtime_diagnose: inTurn(runtimeDiag('downloading', 'missing'), runtimeDiag('verifying', 'missing'), runtimeDiag('installed', 'installed')),
    });
    await t.c.downloadLocalRuntime();
    t.done();
    expect(t.setup.getState()).toMatchObject({ setupOutcome: 'idle', setupMessage: '本机语音识别组件已安装完成。' });
    expect(shell!.calls.filter((c) => c.cmd === 'local_runtime_diagnose').length).toBeGreaterThanOrEqual(3);
    expect(t.refreshes).toHaveLength(1);
    expect(t.health.getState().runtimeInstalling).toBe(false);
  });

  it.each<[string, Record<string, FakeCommand>, string, string]>([
    [
      'an upgrade that failed but kept the old version',
      {
        local_runtime_download_sidecar: () => ({ started: true }),
        local_runtime_diagnose: () => runtimeDiagnose({ availableVersion: '1.3.0', install: { phase: 'error' }, installed: { status: 'installed', version: '1.2.0' } }),
      },
      'error',
      '升级到 1.3.0失败，已保留当前版本（1.2.0）。',
    ],
    [
      'a cancelled install',
      { local_runtime_download_sidecar: () => ({ started: true }), local_runtime_diagnose: () => runtimeDiag('cancelled', 'missing') },
      'blocked',
      '本机语音识别组件安装失败。',
    ],
    [
      'a refusal while the GPU build downloads',
      { local_runtime_download_sidecar: () => ({ started: false, reason: 'cuda_download_running' }), local_runtime_diagnose: () => runtimeDiag('idle', 'missing') },
      'blocked',
      'GPU 加速组件正在下载，请稍后再下载 / 修复语音识别组件。',
    ],
    [
      'an unknown refusal',
      { local_runtime_download_sidecar: () => ({ started: false, reason: 'disk_full' }), local_runtime_diagnose: () => runtimeDiag('idle', 'missing') },
      'error',
      '下载 / 修复语音识别组件失败：disk_full。',
    ],
  ])('download: %s', async (_name, commands, outcome, message) => {
    const t = runtimeController(commands);
    await t.c.downloadLocalRuntime();
    t.done();
    expect(t.setup.getState().setupOutcome).toBe(outcome);
    expect(t.setup.getState().setupMessage.startsWith(message)).toBe(true);
  });

  it('maps maintenance refusals to their texts', async () => {
    const t = runtimeController({
      local_runtime_revalidate_install: () => ({ ok: false, reason: 'not_revalidatable' }),
      local_runtime_clear_install: () => ({ ok: false, reason: 'already_running' }),
      local_runtime_restore_previous: () => ({ ok: false, reason: 'no_previous' }),
      local_runtime_cancel_download: () => false,
      local_runtime_diagnose: () => runtimeDiag('idle', 'installed'),
    });
    const seen: string[] = [];
    for (const act of [t.c.revalidateLocalRuntime, t.c.clearLocalRuntime, t.c.restorePreviousLocalRuntime, t.c.cancelLocalRuntime]) {
      await act();
      seen.push(`${t.setup.getState().setupOutcome} ${t.setup.getState().setupMessage}`);
    }
    t.done();
    expect(seen).toEqual([
      'blocked 当前安装元数据已损坏，无法直接重新验证。请先清除已安装组件后重新下载。',
      'blocked 组件正在下载或验证中，暂时不能清除。',
      'blocked 当前没有可恢复的上一版本侧车。',
      'blocked 当前没有正在进行的组件下载或验证任务。',
    ]);
  });

  it('ensure-installed: a refused manifest blocks without downloading; an installed runtime passes', async () => {
    const t = runtimeController({
      local_runtime_diagnose: inTurn(runtimeDiag('idle', 'missing', { manifestConfigured: false, manifestStatus: 'missing' }), runtimeDiag('idle', 'installed')),
    });
    expect(await t.c.ensureLocalRuntimeInstalled('missing')).toBe(false);
    expect(t.sidecar()).toMatchObject({ status: 'error', detail: '应用内侧车下载源当前不可用' });
    expect(t.setup.getState()).toMatchObject({ setupOutcome: 'blocked', setupMessage: '当前应用内侧车 manifest 暂不可用，无法自动下载或修复组件。' });
    expect(await t.c.ensureLocalRuntimeInstalled('repair')).toBe(true);
    expect(t.sidecar()).toMatchObject({ status: 'ok', detail: '已检测到应用数据中的侧车运行时' });
    t.done();
    expect(shell!.calls.some((c) => c.cmd === 'local_runtime_download_sidecar')).toBe(false);
  });

  it('ensure-installed: downloads a missing runtime and reports the failure of the job', async () => {
    const t = runtimeController({
      local_runtime_download_sidecar: () => ({ started: true }),
      local_runtime_diagnose: inTurn(runtimeDiag('idle', 'missing'), runtimeDiag('downloading', 'missing'), runtimeDiag('error', 'missing', { blockingIssue: '下载源返回 404。' })),
    });
    expect(await t.c.ensureLocalRuntimeInstalled('repair')).toBe(false);
    t.done();
    expect(t.sidecar()).toMatchObject({ status: 'error', detail: '下载源返回 404。' });
    expect(t.setup.getState()).toMatchObject({ setupOutcome: 'error', setupMessage: '下载源返回 404。' });
  });
});

describe('set-up diagnosis', () => {
  const okReport = setupReport({
    portStatus: 'foreign',
    diskFreeBytes: 1,
    supervisor: { portStatus: 'foreign' },
    summaryLines: ['8741 被其他程序占用'],
    blockingIssue: '8741 已被其他程序占用。',
  });

  function diagnose(answer: FakeCommand, overlay: () => SetupStepsOverlay = () => NO_SETUP_OVERLAY) {
    shell = installFakeShell({ asr_setup_diagnose: answer, local_runtime_diagnose: () => runtimeDiag('idle', 'missing') });
    const store = createPrepareModelStore();
    const runtimeReads: number[] = [];
    const run = createSetupDiagnose({
      store,
      refreshLocalRuntimeDiagnose: async () => {
        runtimeReads.push(1);
      },
      overlay,
    });
    return { store, run, runtimeReads };
  }

  it('its steps and outcome follow a change the report does not see; the list of a wizard action stays', async () => {
    const warmReport = { ...okReport, portStatus: 'velto_asr', supervisor: { phase: 'ready', portStatus: 'velto_asr' }, blockingIssue: null, health: { healthReachable: true, funasrReady: true, funasrImportOk: true, selectedModelReady: false } };
    let overlay: SetupStepsOverlay = { ...NO_SETUP_OVERLAY, packTarget: false, selectedModelReady: false };
    const d = diagnose(() => warmReport, () => overlay);
    await d.run();
    const model = () => d.store.getState().setupSteps.find((s) => s.id === 'model');
    expect(model()).toMatchObject({ status: 'pending', detail: '待下载模型' });
    overlay = { ...overlay, selectionCachedNotApplied: true };
    d.run.restyle();
    expect(model()).toMatchObject({ status: 'pending', detail: '已缓存，待「应用并重启侧车」' });
    overlay = { ...overlay, selectionCachedNotApplied: false, selectedModelReady: true };
    d.run.restyle();
    expect(model()).toMatchObject({ status: 'ok', detail: '当前所选模型已就绪' });
    expect(d.store.getState().setupOutcome).toBe('ready');
    const action = [{ id: 'model', label: '准备当前所选模型', status: 'error', detail: '侧车模型切换失败' }] as never;
    d.store.setState({ setupSteps: action });
    overlay = { ...overlay, selectedModelReady: false };
    d.run.restyle();
    expect(d.store.getState().setupSteps).toBe(action);
  });

  it('shares one command between two callers and merges their options', async () => {
    let release: (v: unknown) => void = () => undefined;
    const d = diagnose(() => new Promise((r) => (release = r)));
    d.store.setState({ portConflictAcknowledged: true });
    const a = d.run();
    const b = d.run({ touchUi: false, skipLocalRuntimeDiagnose: true });
    expect(d.store.getState().setupSteps[0]).toMatchObject({ status: 'running', detail: '正在读取本机环境…' });
    await new Promise((r) => setTimeout(r, 0));
    release(okReport);
    const [ra, rb] = await Promise.all([a, b]);
    expect(ra).toBe(rb);
    expect(shell!.calls.filter((c) => c.cmd === 'asr_setup_diagnose')).toHaveLength(1);
    // The first caller touched the UI before the second arrived: the acknowledgement is cleared.
    expect(d.store.getState().portConflictAcknowledged).toBe(false);
    // The line this diagnosis cleared is its own: its answer fills it, merged options or not.
    expect(d.store.getState().setupMessage).toBe('8741 已被其他程序占用。');
    expect(d.store.getState().setupSteps.find((s) => s.id === 'sidecar')).toMatchObject({ status: 'error', detail: '8741 端口冲突' });
  });

  it('a background diagnosis replaces what an earlier diagnosis wrote once the engine is ready', async () => {
    const ready = {
      ...okReport,
      portStatus: 'velto_asr',
      supervisor: { phase: 'ready', portStatus: 'velto_asr', lastErrorCode: null },
      health: { healthReachable: true, funasrReady: true, funasrImportOk: true, selectedModelReady: true },
      blockingIssue: null,
    };
    const answers = [okReport, ready];
    const d = diagnose(() => answers.shift());
    await d.run();
    expect(d.store.getState()).toMatchObject({ setupOutcome: 'blocked', setupMessage: '8741 已被其他程序占用。' });
    await d.run({ touchUi: false, resetSteps: false });
    const s = d.store.getState();
    expect([s.setupOutcome, s.setupMessage]).toEqual(['ready', '']);
    expect(s.setupSteps.find((x) => x.id === 'done')).toMatchObject({ status: 'ok', detail: '可开始转写' });
  });

  it('a start-up diagnosis leaves the message line to a wizard action that runs or ends meanwhile', async () => {
    let release: (v: unknown) => void = () => undefined;
    const d = diagnose(() => new Promise((r) => (release = r)));
    d.store.setState({ setupBusy: true, setupOutcome: 'running', setupMessage: '' });
    const pending = d.run();
    expect(d.store.getState().setupOutcome).toBe('running');
    d.store.setState({ setupBusy: false, setupOutcome: 'error', setupMessage: '8741 上的服务无法按 velto-asr 解析，无法继续使用。' });
    await new Promise((r) => setTimeout(r, 0));
    release(okReport);
    await pending;
    expect(d.store.getState()).toMatchObject({ setupOutcome: 'error', setupMessage: '8741 上的服务无法按 velto-asr 解析，无法继续使用。' });
    // Alone, it writes the report's blocking issue.
    const alone = diagnose(() => okReport);
    await alone.run();
    expect(alone.store.getState().setupMessage).toBe('8741 已被其他程序占用。');
  });

  it('a start-up diagnosis that begins after a wizard action answered keeps the answer; one the user asks for replaces it', async () => {
    const answer = { setupOutcome: 'error', setupMessage: '8741 上的服务无法按 velto-asr 解析，无法继续使用。' } as const;
    const d = diagnose(() => okReport);
    d.store.setState(answer);
    await d.run({ touchUi: true, background: true });
    expect(d.store.getState()).toMatchObject(answer);
    await d.run();
    expect(d.store.getState()).toMatchObject({ setupOutcome: 'blocked', setupMessage: '8741 已被其他程序占用。' });
    // Its own line it does replace.
    await d.run({ touchUi: true, background: true });
    expect(d.store.getState().setupMessage).toBe('8741 已被其他程序占用。');
  });

  it('a failed diagnosis clears the report and cuts the error to 120 characters in the step', async () => {
    const long = '诊'.repeat(200);
    const d = diagnose(() => ({ status: 500, body: long }));
    d.store.setState({ setupReport: okReport as never });
    expect(await d.run()).toBeNull();
    const s = d.store.getState();
    expect(s.setupReport).toBeNull();
    expect(s.setupOutcome).toBe('error');
    expect(s.setupMessage.startsWith(`诊断失败：${long}。`)).toBe(true);
    expect(s.setupSteps[0]).toMatchObject({ status: 'error', detail: '诊'.repeat(120) });
    expect(d.runtimeReads).toHaveLength(1);
  });
});

const PARAFORMER = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';

function oneClick(o: { diagnose?: () => Promise<unknown>; ensure?: (mode: 'missing' | 'repair') => Promise<boolean> } = {}) {
  const store = createPrepareModelStore();
  const prepared: number[] = [];
  const ensured: string[] = [];
  const run = createOneClickPrepare({
    store,
    catalog: createAsrCatalogStore({ selectedHubModelId: PARAFORMER, recognitionLanguage: 'zh' }),
    prepare: { prepareDefaultFunasrModel: async () => void prepared.push(1) } as never,
    selection: () => ({ selectedHubModelId: PARAFORMER, catalogStatus: [], recognitionLanguage: 'zh', asyncTranscribeCapable: true, managed: true, packTarget: true }),
    isSeedingActive: () => false,
    lightRefresh: async () => undefined,
    refreshHealth: async () => undefined,
    diagnose: (o.diagnose ?? (async () => null)) as never,
    ensureLocalRuntimeInstalled: async (mode) => {
      ensured.push(mode);
      return o.ensure ? o.ensure(mode) : true;
    },
    runtimeInstalled: () => false,
    refreshRuntimeInfo: async () => undefined,
    sleep: async () => undefined,
  });
  return { store, run, prepared, ensured };
}

describe('one-click preparation, the runtime steps', () => {
  const report = (p: Record<string, unknown>) => ({
    portStatus: 'free',
    portDetail: null,
    bundledAvailable: false,
    sidecarIntegrity: 'not_installed',
    summaryLines: [],
    blockingIssue: null,
    diskLow: false,
    health: { healthReachable: false },
    ...p,
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ['no companion at all installs the runtime', {}, ['missing']],
    ['a corrupt runtime without an installation companion is repaired', { sidecarIntegrity: 'corrupt' }, ['repair']],
  ])('%s; a failed installation ends the run there', async (_name, r, modes) => {
    shell = installFakeShell({ asr_loopback_request: () => ({ body: { status: 404, body: {} } }) });
    const t = oneClick({ diagnose: async () => report(r), ensure: async () => false });
    await t.run.runOneClickAsrPrepare();
    expect(t.ensured).toEqual(modes);
    expect(shell!.calls.some((c) => c.cmd === 'retry_bundled_asr_sidecar')).toBe(false);
    expect(t.prepared).toHaveLength(0);
    expect(t.store.getState().setupBusy).toBe(false);
  });

  it('a corrupt installation companion is restarted rather than repaired', async () => {
    shell = installFakeShell({ asr_loopback_request: () => ({ body: { status: 404, body: {} } }), retry_bundled_asr_sidecar: () => null });
    const t = oneClick({ diagnose: async () => report({ sidecarIntegrity: 'corrupt', bundledAvailable: true }) });
    await t.run.runOneClickAsrPrepare();
    expect(t.ensured).toEqual([]);
    expect(shell!.calls.filter((c) => c.cmd === 'retry_bundled_asr_sidecar')).toHaveLength(1);
    expect(t.store.getState()).toMatchObject({
      setupOutcome: 'error',
      setupMessage: '侧车已尝试启动，但 FunASR 运行时仍未就绪。请查看「ASR 状态」或导出诊断包。',
    });
    expect(t.store.getState().setupSteps.find((s) => s.id === 'health')).toMatchObject({ status: 'error', detail: '超时：FunASR 运行时未就绪' });
  });
});

describe('using the service found on 8741', () => {
  const health = (p: Record<string, unknown>) => ({
    status: 200,
    body: { service: 'velto-asr', status: 'ok', ffmpeg_ok: true, funasr_import_ok: true, funasr_ready: true, funasr_model_id: PARAFORMER, funasr_language: 'zh', ...p },
  });

  it.each<[string, { status: number; body: unknown }, string, string, boolean]>([
    ['a web page', { status: 404, body: '<html>404</html>' }, 'error', '8741 上的服务无法按 velto-asr 解析，无法继续使用。', false],
    ['a companion without its runtime', health({ funasr_import_ok: false, funasr_ready: false }), 'blocked', '8741 上的当前服务可达，但 FunASR 运行时尚未就绪，无法继续使用。', false],
    ['a companion with the chosen model ready', health({ selected_model_ready: true }), 'ready', '当前 8741 服务已就绪，无需重复准备。', true],
    ['a companion running another model', health({ funasr_model_id: 'velto/pocketsphinx-en-us', selected_model_ready: true }), 'blocked', '8741 上的服务未加载所选模型（Paraformer 长音频（推荐转写））。请先在环境页应用所选模型，或改用内置侧车。', false],
  ])('%s', async (_name, reply, outcome, message, acknowledged) => {
    shell = installFakeShell({ asr_loopback_request: () => ({ body: reply }) });
    const { store, run, prepared } = oneClick();
    store.setState({ setupReport: { portStatus: 'foreign' } as never });
    await run.acceptForeignPortService();
    const s = store.getState();
    expect([s.setupOutcome, s.setupMessage, s.portConflictAcknowledged, s.setupBusy]).toEqual([outcome, message, acknowledged, false]);
    expect(s.setupSteps.find((x) => x.id === 'sidecar')).toMatchObject({ status: 'skipped', detail: '使用当前 8741 服务' });
    expect(prepared).toHaveLength(0);
  });
});

describe('GPU build download end texts', () => {
  const status = (phase: string, cudaInstalled = false, message = '') => ({
    platformSupported: true,
    nvidiaDetected: true,
    cudaInstalled,
    manifestConfigured: true,
    recommendDownload: false,
    manifestIssue: null,
    installedVersion: null,
    install: { ...runtimeDiagnose().install, phase, message },
  });
  it.each<[ReturnType<typeof status> | null, string]>([
    [status('installed'), 'GPU 加速组件已安装。请点击「重启侧车」以启用加速；失败时仍可使用 CPU。'],
    [status('idle', true), 'GPU 加速组件已安装。请点击「重启侧车」以启用加速；失败时仍可使用 CPU。'],
    [status('cancelled'), '已取消下载；不影响 CPU 转写。'],
    [status('error', false, '校验失败：sha256 不匹配'), '校验失败：sha256 不匹配'],
    [status('error'), 'GPU 组件安装失败；将继续使用 CPU 转写，不影响现有功能。'],
    [null, 'GPU 组件安装失败；将继续使用 CPU 转写，不影响现有功能。'],
  ])('%#', (s, text) => {
    expect(cudaDownloadEndText(s)).toBe(text);
  });
});
