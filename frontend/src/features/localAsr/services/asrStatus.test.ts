import { describe, expect, it } from 'vitest';
import type { AsrSupervisorSnapshot } from '../ipc/types/asr';
import { buildAsrEnvPresentation, type BuildAsrEnvPresentationInput } from './asrEnvPresentation';
import { parseAsrHealthJson } from './asrHealthCapabilities';
import { launchReportFromSupervisor } from './asrLaunchReport';
import { computeLocalAsrTranscribeReady } from './asrReadiness';
import { resolveTranscribeSourceDescription } from '../../transcription';
import { buildAsrCatalogPresentation } from './asrCatalogPresentation';
import { buildSetupStepsFromReport } from './asrSetupContract';
import {
  buildLocalAsrCatalogView,
  catalogLabelFor,
  DEFAULT_LOCAL_ASR_HUB_MODEL_ID as PARAFORMER,
  parseCatalogStatusItems,
  resolveLocalAsrHubModelId,
} from './localAsrModelCatalog';
import { POCKETSPHINX_HUB_MODEL_ID as PS } from './localAsrReadiness';
import { languageForModel, normalizeLocalAsrRecognitionLanguage } from './localAsrRecognitionLanguage';

function health(over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    status: 'ok',
    service: 'velto-asr',
    ffmpeg_ok: true,
    funasr_ready: true,
    funasr_model_configured: true,
    funasr_model_id: PARAFORMER,
    funasr_loaded_model_id: '',
    funasr_language: 'zh',
    selected_model_ready: true,
    funasr_required_models_cached: true,
    model_memory_matches_config: true,
    ...over,
  };
}

const COMPANION_CATALOG = [
  { catalog_id: 'paraformer-long-vad-punc', label: 'Paraformer 长音频（推荐转写）', hub_model_id: PARAFORMER, cached: false, ready_for_transcribe: false },
  { catalog_id: 'pocketsphinx-en-us', label: 'PocketSphinx 英语（系统自带）', hub_model_id: PS, cached: true, ready_for_transcribe: true },
];

describe('health verdicts', () => {
  const verdict = (h: Record<string, unknown> | null, selection = PARAFORMER) =>
    computeLocalAsrTranscribeReady(h ? 'ok' : 'error', h ? parseAsrHealthJson(h) : null, selection, parseCatalogStatusItems(COMPANION_CATALOG));

  it.each([
    ['a ready companion running the selection', health(), { ready: true, matchesSelection: true }],
    ['no health', null, { ready: false, matchesSelection: false }],
    ['another model configured', health({ funasr_model_id: PS }), { ready: false, matchesSelection: false }],
    ['selected_model_ready false but the required models cached', health({ selected_model_ready: false }), { ready: true, matchesSelection: true }],
    [
      'selected_model_ready false and nothing cached',
      health({ selected_model_ready: false, funasr_required_models_cached: false }),
      { ready: false, matchesSelection: true },
    ],
    [
      'another model still loaded in memory',
      health({ model_memory_matches_config: false, funasr_loaded_model_id: PS }),
      { ready: false, matchesSelection: true },
    ],
    ['a deprecated id configured counts as the default', health({ funasr_model_id: 'iic/SenseVoiceSmall' }), { ready: true, matchesSelection: true }],
  ])('%s', (_name, h, expected) => {
    expect(verdict(h)).toEqual(expected);
  });

  it('an older companion without selected_model_ready follows the catalog row', () => {
    const h = health({ funasr_model_id: PS, selected_model_ready: undefined, funasr_required_models_cached: false });
    delete h.selected_model_ready;
    expect(verdict(h, PS)).toEqual({ ready: true, matchesSelection: true });
  });

  it('counts only a velto-asr reply with status ok', () => {
    expect(parseAsrHealthJson(health({ service: 'other' }))).toBeNull();
    expect(parseAsrHealthJson(health({ status: 'starting' }))).toBeNull();
    expect(parseAsrHealthJson('ok')).toBeNull();
    expect(parseAsrHealthJson(health({ ffmpeg_ok: 'yes' }))?.ffmpeg_ok).toBe(false);
  });
});

const snapshot = (over: Partial<AsrSupervisorSnapshot>): AsrSupervisorSnapshot => ({
  runtimeSessionId: 's',
  launchGeneration: 1,
  phase: 'ready',
  executableSource: 'bundled_media',
  managedChildPid: 1,
  loopbackPort: 8741,
  portStatus: 'velto_asr',
  healthFresh: true,
  localTokenManaged: true,
  lastTransitionMs: 0,
  lastErrorCode: null,
  activeExecutable: null,
  warmupCompleted: true,
  lastActivityMs: null,
  preparePhase: null,
  prepareJobId: null,
  lrcInstallPhase: null,
  ...over,
});

const input = (over: Partial<BuildAsrEnvPresentationInput>): BuildAsrEnvPresentationInput => ({
  health: 'ok',
  healthDetail: '',
  caps: parseAsrHealthJson(health()),
  selectedHubModelId: PARAFORMER,
  catalogStatus: parseCatalogStatusItems(COMPANION_CATALOG),
  desktopModelsRoot: null,
  modelCacheBytes: 0,
  asyncTranscribeCapable: true,
  defaultTarget: true,
  seedingActive: false,
  seedingPercent: 0,
  runtimeInstalling: false,
  prepareBusy: false,
  prepareCancelling: false,
  prepareCopyingPack: false,
  prepareProgress: 0,
  prepareBannerDetail: '',
  supervisor: null,
  ...over,
});

describe('presentation', () => {
  it('a ready companion: green chip, no block', () => {
    const p = buildAsrEnvPresentation(input({}));
    expect([p.chipLabel, p.tone, p.chipOk, p.blockReason]).toEqual(['ASR 就绪', 'ok', true, null]);
  });

  it('without the asynchronous route nothing counts as ready', () => {
    const p = buildAsrEnvPresentation(input({ asyncTranscribeCapable: false }));
    expect(p.chipOk).toBe(false);
    expect(p.statusRows.find((r) => r.id === 'transcribe')?.text).toBe('侧车需升级');
    expect(p.blockReason).toContain('侧车版本过旧');
  });

  it('an unreachable companion stopped by the idle timer sleeps rather than failing', () => {
    const idle = snapshot({ phase: 'stopped', lastErrorCode: null });
    const p = buildAsrEnvPresentation(input({ health: 'error', caps: null, supervisor: idle }));
    expect([p.chipLabel, p.tone, p.sidecarIdleSleeping]).toEqual(['ASR 已休眠', 'warn', true]);
    const failed = buildAsrEnvPresentation(input({ health: 'error', caps: null, healthDetail: '无法连接', supervisor: snapshot({ phase: 'stopped', lastErrorCode: 'health_lost' }) }));
    expect([failed.chipLabel, failed.tone, failed.bannerDetail]).toEqual(['ASR 未连接', 'error', '无法连接']);
  });

  it('a companion on another model names the switch', () => {
    const p = buildAsrEnvPresentation(input({ caps: parseAsrHealthJson(health({ funasr_model_id: PS })) }));
    expect(p.blockReason).toBe('所选模型与侧车不一致：请先「应用并重启侧车」。');
    expect(p.connectedGuidance).toBe('所选模型未应用到侧车，请先「应用并重启侧车」。');
  });

  it('a download in progress overrides readiness with its own texts', () => {
    const p = buildAsrEnvPresentation(input({ prepareBusy: true, prepareProgress: 40, prepareBannerDetail: '正在下载转写模型（40%）…' }));
    expect([p.chipOk, p.bannerTitle, p.blockReason]).toEqual([false, '本机 ASR · 正在下载模型', '所选模型正在下载，完成后方可转写。']);
  });

  it('launch report from the supervisor', () => {
    expect(launchReportFromSupervisor(snapshot({ phase: 'degraded', lastErrorCode: 'port_foreign' }))).toEqual({
      attempted: true,
      success: false,
      detail: '8741 端口被其他程序占用。',
    });
    expect(launchReportFromSupervisor(snapshot({ phase: 'stopped' }))).toEqual({ attempted: true, success: true, detail: null });
    expect(launchReportFromSupervisor(snapshot({ phase: 'idle', executableSource: 'none', lastErrorCode: 'x_new' })).detail).toBe('x_new');
  });
});

describe('catalog', () => {
  it.each([
    ['iic/SenseVoiceSmall', PARAFORMER],
    [PS, PS],
    ['pocketsphinx-en-us', PARAFORMER],
    ['ns/model.v2_large-1', 'ns/model.v2_large-1'],
    ['a/../b', PARAFORMER],
    ['has space/x', PARAFORMER],
    ['ns/..x', PARAFORMER],
    ['no-slash', PARAFORMER],
    ['a/b/c', PARAFORMER],
    ['', PARAFORMER],
  ])('stored hub id %j reads as %j', (raw, expected) => {
    expect(resolveLocalAsrHubModelId(raw)).toBe(expected);
  });

  it("a catalog id of the companion's catalog names its hub id", () => {
    expect(resolveLocalAsrHubModelId('pocketsphinx-en-us', parseCatalogStatusItems(COMPANION_CATALOG)!)).toBe(PS);
  });

  it.each([
    ['fr', 'zh'],
    ['EN', 'en'],
    [' yue ', 'yue'],
    [null, 'zh'],
  ])('language %j reads as %j', (raw, expected) => {
    expect(normalizeLocalAsrRecognitionLanguage(raw)).toBe(expected);
  });

  it.each([
    [PS, 'zh', 'en'],
    [PS, 'ja', 'en'],
    [PS, 'auto', 'auto'],
    [PARAFORMER, 'yue', 'yue'],
  ] as const)('model %s with %s is run in %s', (model, chosen, run) => {
    expect(languageForModel(model, chosen)).toBe(run);
  });

  it("offers the companion's entries with its labels, the built-in one only as a fallback", () => {
    const caps = parseAsrHealthJson(health({ funasr_model_id: PS }));
    const view = buildLocalAsrCatalogView(parseCatalogStatusItems(COMPANION_CATALOG), caps, PS);
    expect(view.map((i) => [i.label, i.active, i.readyForTranscribe])).toEqual([
      ['Paraformer 长音频（推荐转写）', false, false],
      ['PocketSphinx 英语（系统自带）', true, true],
    ]);
    expect(buildLocalAsrCatalogView(null, null, PARAFORMER).map((i) => i.label)).toEqual(['Paraformer 长音频（推荐转写）']);
    expect(parseCatalogStatusItems([{ label: 'no id' }])).toBeNull();
  });
});

// One readiness of the selected model, and every text that reads it: for each
// state of the companion, what the chip, the status rows, the model card, the
// model list and the start dialog say. No two of them may contradict.
const READINESS_CATALOG = parseCatalogStatusItems(COMPANION_CATALOG);

/** What the companion of this repository answers for the model it runs (its runtime loads whether or not the weights are there). */
function companion(model: string, servable: boolean) {
  return parseAsrHealthJson({
    status: 'ok',
    service: 'velto-asr',
    ffmpeg_ok: true,
    transcription_mode: servable ? 'funasr' : 'stub',
    funasr_model_configured: true,
    funasr_model_id: model,
    funasr_loaded_model_id: '',
    funasr_language: model === PS ? 'en' : 'zh',
    funasr_active_model_cached: servable,
    funasr_required_models_cached: servable,
    funasr_import_ok: true,
    funasr_ready: true,
    selected_model_ready: servable,
    model_memory_matches_config: true,
    funasr_device: 'cpu',
    funasr_device_source: 'auto',
    velto_models_root: '/data/models',
  });
}

/** Every text the user reads about the local engine, in one record. */
function shown(over: Partial<BuildAsrEnvPresentationInput>) {
  const p = buildAsrEnvPresentation(input({ caps: companion(PS, true), selectedHubModelId: PS, desktopModelsRoot: '/data/models', defaultTarget: false, ...over }));
  const r = p.readiness;
  const catalog = over.catalogStatus ?? READINESS_CATALOG;
  const card = buildAsrCatalogPresentation({
    view: buildLocalAsrCatalogView(catalog, p.envOk ? over.caps ?? companion(PS, true) : null, r.selectedHubModelId),
    readiness: r,
    caps: p.envOk ? over.caps ?? companion(PS, true) : null,
    jobRunning: false,
    jobLabel: '',
    jobProgress: 0,
    lastJobProgress: 0,
    defaultTarget: false,
    blockReason: p.blockReason,
  });
  return {
    state: r.state,
    chip: p.chipLabel,
    runtime: p.statusRows.find((x) => x.id === 'runtime')?.text,
    label: card.progressLabel,
    note: card.note,
    models: card.options.map((o) => o.label),
    start: resolveTranscribeSourceDescription('local', false, {
      engine: r.engine,
      modelLabel: catalogLabelFor(r.selectedHubModelId, catalog) ?? r.selectedHubModelId,
      ready: r.state === 'ready',
      sleeping: r.state === 'sleeping',
    }),
  };
}

const SLEEPING = '本机 ASR 已休眠：点「重试检测」或开始转写即可恢复，无需重装。';

describe('one readiness of the selected model', () => {
  it.each<[string, Partial<BuildAsrEnvPresentationInput>, ReturnType<typeof shown>]>([
    [
      'the English model running and ready',
      {},
      {
        state: 'ready',
        chip: 'ASR 就绪',
        runtime: 'PocketSphinx 就绪',
        label: '已缓存 · 100%',
        note: '当前模型已就绪，可直接转写。',
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 已缓存 · 运行中'],
        start: '本机 PocketSphinx 英语（系统自带）已就绪，可直接转写。',
      },
    ],
    [
      'the English model after the idle stop',
      { health: 'error', caps: null, supervisor: snapshot({ phase: 'stopped', managedChildPid: null, portStatus: 'free', healthFresh: false }) },
      {
        state: 'sleeping',
        chip: 'ASR 已休眠',
        runtime: '待侧车恢复后检测',
        label: '已缓存 · 100%',
        note: SLEEPING,
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 已缓存'],
        start: '本机 PocketSphinx 已休眠，开始转录时会自动重新启动侧车。',
      },
    ],
    [
      'the companion gone (not asleep)',
      { health: 'error', caps: null, healthDetail: '无法连接' },
      {
        state: 'unreachable',
        chip: 'ASR 未连接',
        runtime: '未就绪',
        label: '已缓存 · 100%',
        note: null,
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 已缓存'],
        start: '本机 PocketSphinx；在环境页完成侧车与模型准备。',
      },
    ],
    [
      'English chosen, the companion still on Paraformer',
      { caps: companion(PARAFORMER, false) },
      {
        state: 'mismatch',
        chip: 'ASR 未就绪',
        runtime: 'FunASR 就绪',
        label: '已缓存 · 100%',
        note: null,
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 已缓存'],
        start: '本机 PocketSphinx；在环境页完成侧车与模型准备。',
      },
    ],
    [
      'Paraformer chosen and running, not downloaded',
      { caps: companion(PARAFORMER, false), selectedHubModelId: PARAFORMER },
      {
        state: 'not_ready',
        chip: 'ASR 未就绪',
        runtime: 'FunASR 就绪',
        label: '未准备',
        note: '所选模型尚未就绪：点「一键准备」由侧车下载模型（支持断点续传）。',
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 已缓存'],
        start: '本机 FunASR；在环境页完成侧车与模型准备。',
      },
    ],
    [
      "the English model without the system package's files",
      {
        caps: companion(PS, false),
        catalogStatus: READINESS_CATALOG!.map((e) => (e.hubModelId === PS ? { ...e, cached: false, readyForTranscribe: false } : e)),
      },
      {
        state: 'not_ready',
        chip: 'ASR 未就绪',
        runtime: 'PocketSphinx 就绪',
        label: '未准备',
        note: '所选模型尚未就绪：PocketSphinx 英语模型随系统软件包 pocketsphinx-en-us 提供，无需下载；请安装该软件包后点「刷新状态」。',
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 未就绪'],
        start: '本机 PocketSphinx；在环境页完成侧车与模型准备。',
      },
    ],
  ])('%s', (_name, over, expected) => {
    expect(shown(over)).toEqual(expected);
  });

  it('a ready selection leaves no text on the page that says it is not', () => {
    const p = buildAsrEnvPresentation(input({ caps: companion(PS, true), selectedHubModelId: PS }));
    const texts = [p.bannerTitle, p.bannerDetail, p.chipLabel, p.blockReason ?? '', ...p.statusRows.map((r) => r.text)].join('\n');
    expect(texts).not.toMatch(/未就绪|不可用|未连接|FunASR/);
    // The wizard's steps, built from a diagnosis of the same companion, agree.
    const steps = buildSetupStepsFromReport(
      {
        portStatus: 'velto_asr',
        portDetail: null,
        bundledAvailable: true,
        sidecarIntegrity: 'ok',
        bundledLaunch: { attempted: true, success: true, detail: null },
        supervisor: snapshot({}),
        health: { healthReachable: true, ffmpegOk: true, funasrImportOk: true, funasrReady: true, selectedModelReady: true },
        diskFreeBytes: 1,
        diskLow: false,
        summaryLines: [],
        blockingIssue: null,
      } as never,
      { prepareBusy: false, prepareCancelling: false, prepareWizardDetail: '', selectedModelReady: true, packTarget: false, engine: p.readiness.engine },
    );
    expect(steps.map((s) => s.detail)).toEqual(['诊断完成', '侧车进程已连接', 'PocketSphinx 运行时已加载（不含模型权重）', '当前所选模型已就绪', '可开始转写']);
  });
});
