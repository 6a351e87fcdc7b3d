// One readiness of the selected model, and every text that reads it: for each
// state of the companion, what the chip, the status rows, the model card, the
// model list and the start dialog say. No two of them may contradict.
import { describe, expect, it } from 'vitest';
import type { AsrSupervisorSnapshot } from '../../ipc/types/asr';
import { resolveTranscribeSourceDescription } from '../stt/transcribeSource';
import { buildAsrCatalogPresentation } from './asrCatalogPresentation';
import { buildAsrEnvPresentation, type BuildAsrEnvPresentationInput } from './asrEnvPresentation';
import { parseAsrHealthJson } from './asrHealthCapabilities';
import { buildSetupStepsFromReport } from './asrSetupContract';
import { buildLocalAsrCatalogView, catalogLabelFor, DEFAULT_LOCAL_ASR_HUB_MODEL_ID as PARAFORMER, parseCatalogStatusItems } from './localAsrModelCatalog';
import { POCKETSPHINX_HUB_MODEL_ID as PS } from './localAsrReadiness';

const CATALOG = parseCatalogStatusItems([
  { catalog_id: 'paraformer-long-vad-punc', label: 'Paraformer 长音频（推荐转写）', hub_model_id: PARAFORMER, cached: false, ready_for_transcribe: false },
  { catalog_id: 'pocketsphinx-en-us', label: 'PocketSphinx 英语（系统自带）', hub_model_id: PS, cached: true, ready_for_transcribe: true },
]);

/** What the companion of this repository answers for the model it runs. */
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
    funasr_ready: servable,
    selected_model_ready: servable,
    model_memory_matches_config: true,
    funasr_device: 'cpu',
    funasr_device_source: 'auto',
    velto_models_root: '/data/models',
  });
}

const idleStopped: AsrSupervisorSnapshot = {
  runtimeSessionId: 's',
  launchGeneration: 1,
  phase: 'stopped',
  executableSource: 'bundled_media',
  managedChildPid: null,
  loopbackPort: 8741,
  portStatus: 'free',
  healthFresh: false,
  localTokenManaged: true,
  lastTransitionMs: 0,
  lastErrorCode: null,
  activeExecutable: null,
  warmupCompleted: true,
  lastActivityMs: null,
  preparePhase: null,
  prepareJobId: null,
  lrcInstallPhase: null,
};

function input(over: Partial<BuildAsrEnvPresentationInput>): BuildAsrEnvPresentationInput {
  return {
    health: 'ok',
    healthDetail: '',
    caps: companion(PS, true),
    selectedHubModelId: PS,
    catalogStatus: CATALOG,
    desktopModelsRoot: '/data/models',
    modelCacheBytes: 0,
    asyncTranscribeCapable: true,
    // This build's installation carries no model pack.
    defaultTarget: false,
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
  };
}

/** Every text the user reads about the local engine, in one record. */
function shown(over: Partial<BuildAsrEnvPresentationInput>) {
  const p = buildAsrEnvPresentation(input(over));
  const r = p.readiness;
  const catalog = over.catalogStatus ?? CATALOG;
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
        start: '本机 PocketSphinx（PocketSphinx 英语（系统自带））已就绪，可直接转写。',
      },
    ],
    [
      'the English model after the idle stop',
      { health: 'error', caps: null, supervisor: idleStopped },
      {
        state: 'sleeping',
        chip: 'ASR 已休眠',
        runtime: '待侧车恢复后检测',
        label: '已缓存 · 100%',
        note: SLEEPING,
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 已缓存'],
        start: '本机 PocketSphinx；在环境页完成侧车与模型准备。',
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
        runtime: '未就绪',
        label: '已缓存 · 100%',
        note: null,
        models: ['Paraformer 长音频（推荐转写） · 未就绪 · 运行中', 'PocketSphinx 英语（系统自带） · 已缓存'],
        start: '本机 PocketSphinx；在环境页完成侧车与模型准备。',
      },
    ],
    [
      'Paraformer chosen and running, not downloaded',
      { caps: companion(PARAFORMER, false), selectedHubModelId: PARAFORMER },
      {
        state: 'not_ready',
        chip: 'ASR 未就绪',
        runtime: '未就绪',
        label: '未准备',
        note: '所选模型尚未就绪：点「一键准备」由侧车下载模型（支持断点续传）。',
        models: ['Paraformer 长音频（推荐转写） · 未就绪 · 运行中', 'PocketSphinx 英语（系统自带） · 已缓存'],
        start: '本机 FunASR；在环境页完成侧车与模型准备。',
      },
    ],
    [
      "the English model without the system package's files",
      {
        caps: companion(PS, false),
        catalogStatus: CATALOG!.map((e) => (e.hubModelId === PS ? { ...e, cached: false, readyForTranscribe: false } : e)),
      },
      {
        state: 'not_ready',
        chip: 'ASR 未就绪',
        runtime: '未就绪',
        label: '未准备',
        note: '所选模型尚未就绪：PocketSphinx 英语模型随系统软件包 pocketsphinx-en-us 提供，无需下载；请安装该软件包后点「刷新状态」。',
        models: ['Paraformer 长音频（推荐转写） · 未就绪', 'PocketSphinx 英语（系统自带） · 未就绪 · 运行中'],
        start: '本机 PocketSphinx；在环境页完成侧车与模型准备。',
      },
    ],
  ])('%s', (_name, over, expected) => {
    expect(shown(over)).toEqual(expected);
  });

  it('a ready selection leaves no text on the page that says it is not', () => {
    const p = buildAsrEnvPresentation(input({}));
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
        supervisor: { ...idleStopped, phase: 'ready' },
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
