// One picture of the local engine, read by the chips, the banners, the
// settings page and the transcription preflight.
import type { AsrSupervisorSnapshot } from '../ipc/types/asr';
import {
  ffmpegBannerDetailDev,
  ffmpegBannerDetailPackaged,
  ffmpegBlockReasonDev,
  ffmpegBlockReasonPackaged,
  ffmpegMissingDev,
  ffmpegMissingPackaged,
  modelsPathMismatchDev,
  modelsPathMismatchPackaged,
  packagedOrDev,
  sidecarAsyncTranscribeBlockReasonDev,
  sidecarAsyncTranscribeBlockReasonManaged,
} from '../../../services/packagedUserHints';
import type { AsrHealthCapabilities, AsrHealthState } from './asrHealthCapabilities';
import { isIdleStopped } from './asrLaunchReport';
import { computeLocalAsrTranscribeReady } from './asrReadiness';
import { deriveLocalAsrReadiness, localAsrEngineName, localAsrEngineText, type LocalAsrReadiness } from './localAsrReadiness';
import type { LocalAsrCatalogStatusItem } from './localAsrModelCatalog';

export type AsrTone = 'ok' | 'warn' | 'error' | 'idle';

export interface AsrEnvStatusRow {
  id: 'env' | 'ffmpeg' | 'runtime' | 'transcribe' | 'device' | 'queue' | 'memory';
  label: string;
  ok: boolean;
  text: string;
  warn: boolean;
}

export interface AsrEnvPresentation {
  health: AsrHealthState;
  transcribeReady: boolean;
  sidecarMatchesSelection: boolean;
  ffmpegOk: boolean;
  envOk: boolean;
  runtimeReady: boolean;
  tone: AsrTone;
  chipLabel: string;
  chipOk: boolean;
  chipTitle: string;
  ffmpegChipOk: boolean;
  ffmpegChipTitle: string;
  statusRows: AsrEnvStatusRow[];
  bannerTitle: string;
  bannerDetail: string;
  blockReason: string | null;
  errorDetail: string | null;
  errorBannerMessage: string;
  connectedGuidance: string | null;
  ffmpegWarning: string | null;
  cachePathMismatch: boolean;
  cachePathMismatchDetail: string | null;
  modelsOnDiskButSidecarBlind: boolean;
  modelsOnDiskButSidecarBlindDetail: string | null;
  sidecarIdleSleeping: boolean;
  /** The one readiness of the selected model every other view reads. */
  readiness: LocalAsrReadiness;
}

export interface BuildAsrEnvPresentationInput {
  health: AsrHealthState;
  healthDetail: string;
  caps: AsrHealthCapabilities | null;
  selectedHubModelId: string;
  catalogStatus: readonly LocalAsrCatalogStatusItem[] | null;
  /** The desktop's model cache root (from the cache scan), null when unread. */
  desktopModelsRoot: string | null;
  modelCacheBytes: number;
  asyncTranscribeCapable: boolean;
  /** The target is the installation's companion at its default address. */
  defaultTarget: boolean;
  seedingActive: boolean;
  seedingPercent: number;
  runtimeInstalling: boolean;
  prepareBusy: boolean;
  prepareCancelling: boolean;
  /** The preparation is copying the installation's model pack (not downloading). */
  prepareCopyingPack: boolean;
  prepareProgress: number;
  /** The preparation's banner detail (download texts). */
  prepareBannerDetail: string;
  supervisor: AsrSupervisorSnapshot | null;
}

export const ASR_CHIP_TITLE = '本机 ASR 是否可转写（当前所选模型）';
export const FFMPEG_CHIP_TITLE = 'FFmpeg 是否可用';
export const ASR_DEFAULT_ERROR_BANNER = '无法连接本机 ASR，请检查服务是否在运行。';
export const ASR_NOT_READY_BLOCK =
  '本机 ASR 未就绪：请先在「环境 → 本机 ASR」完成侧车与模型准备。';
const ASR_NOT_READY_BLOCK_DEV = '本机 ASR 未就绪：请用开发脚本启动侧车并准备模型。';

function stripRoot(p: string): string {
  return p.trim().replace(/\/+$/, '');
}

function deviceHint(caps: AsrHealthCapabilities | null): string {
  const device = caps?.funasr_device?.trim();
  if (!device) return '';
  const env = caps?.funasr_device_source === 'env';
  let text: string;
  if (device === 'mps') text = 'Apple 芯片加速（MPS）已启用';
  else if (device === 'cuda') text = 'NVIDIA GPU（CUDA）已启用';
  else if (device === 'cpu') text = '当前使用 CPU 推理';
  else return `推理设备：${device} · ${env ? '环境变量' : '自动'}`;
  return env ? `${text}（环境变量）` : text;
}

function row(id: AsrEnvStatusRow['id'], label: string, ok: boolean, text: string, warn = false): AsrEnvStatusRow {
  return { id, label, ok, text, warn };
}

export function buildAsrEnvPresentation(input: BuildAsrEnvPresentationInput): AsrEnvPresentation {
  const { health, caps } = input;
  const envOk = health === 'ok';
  const ffmpegOk = caps?.ffmpeg_ok === true;
  const runtimeReady = envOk && caps?.funasr_ready === true;
  const verdict = computeLocalAsrTranscribeReady(health, caps, input.selectedHubModelId, input.catalogStatus);
  const asyncOk = input.asyncTranscribeCapable;
  const ready = verdict.ready && asyncOk;

  const companionRoot = caps?.velto_models_root?.trim() ? stripRoot(caps.velto_models_root) : null;
  const desktopRoot = input.desktopModelsRoot?.trim() ? stripRoot(input.desktopModelsRoot) : null;
  const cachePathMismatch = envOk && desktopRoot !== null && desktopRoot !== companionRoot;
  const blind = envOk && input.modelCacheBytes > 0 && companionRoot === null;
  const rootDetail = packagedOrDev(modelsPathMismatchDev, modelsPathMismatchPackaged);

  const sleeping = health === 'error' && isIdleStopped(input.supervisor);
  const readiness = deriveLocalAsrReadiness({
    health,
    caps,
    selectedHubModelId: input.selectedHubModelId,
    catalogStatus: input.catalogStatus,
    asyncTranscribeCapable: asyncOk,
    sleeping,
    preparing: input.seedingActive || input.runtimeInstalling || input.prepareBusy || input.prepareCancelling,
  });
  // The runtime is the companion's: named after the model it runs.
  const runtimeSaid = (t: string) => localAsrEngineText(t, readiness.runningHubModelId ? localAsrEngineName(readiness.runningHubModelId) : readiness.engine);

  const base = {
    readiness,
    health,
    sidecarMatchesSelection: verdict.matchesSelection,
    ffmpegOk,
    envOk,
    runtimeReady,
    chipTitle: ASR_CHIP_TITLE,
    ffmpegChipOk: !envOk || ffmpegOk,
    ffmpegChipTitle: FFMPEG_CHIP_TITLE,
    cachePathMismatch,
    cachePathMismatchDetail: cachePathMismatch ? rootDetail : null,
    modelsOnDiskButSidecarBlind: blind,
    modelsOnDiskButSidecarBlindDetail: blind ? rootDetail : null,
  };

  if (sleeping) {
    const block = '本机 ASR 已休眠：点「重试检测」或开始转写即可恢复，无需重装。';
    const waiting = '待侧车恢复后检测';
    return {
      ...base,
      transcribeReady: false,
      tone: 'warn',
      chipLabel: 'ASR 已休眠',
      chipOk: false,
      statusRows: [
        row('env', '环境', false, '已休眠', true),
        row('ffmpeg', 'FFmpeg', false, waiting, true),
        row('runtime', '运行时', false, waiting, true),
        row('transcribe', '转写', false, waiting, true),
      ],
      bannerTitle: '本机 ASR · 已休眠',
      bannerDetail: '空闲约 15 分钟后已自动停止侧车以节省内存。点「重试检测」或开始转写会重新拉起；也可点「重试内置侧车」。',
      blockReason: block,
      errorDetail: null,
      errorBannerMessage: block,
      connectedGuidance: null,
      ffmpegWarning: null,
      sidecarIdleSleeping: true,
    };
  }

  const hint = deviceHint(caps);
  const withHint = (t: string) => (hint ? `${t} ${hint}` : t);

  let connectedGuidance: string | null = null;
  if (envOk && !ready && !cachePathMismatch && !blind) {
    if (!verdict.matchesSelection) connectedGuidance = '所选模型未应用到侧车，请先「应用并重启侧车」。';
    else
      connectedGuidance = `模型或 VAD/标点未齐备（mode: ${caps?.transcription_mode ?? 'stub'}）。${
        input.defaultTarget ? '请重启应用以重新复制内置模型，或点「一键准备」。' : '请准备当前模型或切换已缓存模型。'
      }`;
  }

  let chipLabel: string;
  let tone: AsrTone;
  let bannerTitle: string;
  if (health === 'checking') {
    chipLabel = 'ASR 检测中';
    tone = 'idle';
    bannerTitle = '本机 ASR · 检测中';
  } else if (health === 'error') {
    chipLabel = 'ASR 未连接';
    tone = 'error';
    bannerTitle = '本机 ASR · 环境异常';
  } else if (ready) {
    chipLabel = 'ASR 就绪';
    tone = 'ok';
    bannerTitle = '本机 ASR · 可直接转写';
  } else {
    chipLabel = 'ASR 未就绪';
    tone = 'warn';
    bannerTitle = '本机 ASR · 已连接';
  }

  let bannerDetail: string;
  if (health === 'checking') bannerDetail = '正在检测 127.0.0.1:8741…';
  else if (health === 'error') bannerDetail = input.healthDetail.trim() || '无法连接本机 ASR，请检查侧车是否在运行。';
  else if (ready) bannerDetail = withHint('侧车、FFmpeg 与模型已就绪，可直接转写。');
  else if (!ffmpegOk) bannerDetail = packagedOrDev(ffmpegBannerDetailDev, ffmpegBannerDetailPackaged);
  else if (!runtimeReady)
    bannerDetail = runtimeSaid(
      input.defaultTarget ? 'FunASR 未就绪，请完成侧车连接或等待内置模型复制完成。' : 'FunASR 未就绪，请准备模型或一键准备。',
    );
  else
    bannerDetail = withHint(
      connectedGuidance ?? (cachePathMismatch || blind ? rootDetail : input.defaultTarget ? '内置模型尚未复制完成。' : '所选模型尚未齐备。'),
    );

  const settingsText = <T,>(managed: T, dev: T) => packagedOrDev(dev, managed);
  let blockReason: string | null;
  if (!envOk) blockReason = settingsText(ASR_NOT_READY_BLOCK, ASR_NOT_READY_BLOCK_DEV);
  else if (!asyncOk) blockReason = settingsText(sidecarAsyncTranscribeBlockReasonManaged, sidecarAsyncTranscribeBlockReasonDev);
  else if (ready) blockReason = null;
  else if (!ffmpegOk) blockReason = settingsText(ffmpegBlockReasonPackaged, ffmpegBlockReasonDev);
  else if (!verdict.matchesSelection) blockReason = '所选模型与侧车不一致：请先「应用并重启侧车」。';
  else
    blockReason = input.defaultTarget
      ? '所选模型未就绪：请等待内置模型复制完成或点「一键准备」。'
      : '所选模型未就绪：请先完成模型准备。';

  const rows: AsrEnvStatusRow[] = [
    row('env', '环境', envOk, envOk ? '侧车已连接' : '连接失败'),
    row('ffmpeg', 'FFmpeg', ffmpegOk, ffmpegOk ? '可用' : '未检测到'),
    row('runtime', '运行时', runtimeReady, runtimeReady ? runtimeSaid('FunASR 就绪') : '未就绪'),
    row('transcribe', '转写', ready, ready ? '所选模型可转写' : envOk && !asyncOk ? '侧车需升级' : '不可用'),
  ];
  if (envOk && caps?.funasr_device?.trim()) {
    const source = caps.funasr_device_source === 'env' ? '环境变量' : '自动';
    const loaded = caps.funasr_loaded_device?.trim();
    const differs = !!loaded && loaded !== caps.funasr_device;
    rows.push(
      row(
        'device',
        '推理设备',
        true,
        differs ? `${caps.funasr_device} · ${source}（已加载 ${loaded}，下次推理将重载）` : `${caps.funasr_device} · ${source}`,
        differs,
      ),
    );
  }
  const pending = caps?.inference_queue_pending ?? 0;
  const running = caps?.inference_queue_running ?? 0;
  if (pending + running > 0) {
    const ahead = pending - running;
    rows.push(
      row('queue', '推理队列', true, `${ahead > 0 ? `前方 ${ahead} 个任务排队 · ` : ''}${running > 0 ? `正在推理 ${running} 个任务` : '推理空闲'}`),
    );
  }
  if (envOk && runtimeReady && caps?.funasr_loaded_model_id?.trim()) {
    rows.push(row('memory', '权重内存', true, '已加载 · 占 RAM', true));
  }

  let p: AsrEnvPresentation = {
    ...base,
    transcribeReady: ready,
    tone,
    chipLabel,
    chipOk: ready,
    statusRows: rows,
    bannerTitle,
    bannerDetail,
    blockReason,
    errorDetail: health === 'error' ? input.healthDetail : null,
    errorBannerMessage: health === 'error' ? (blockReason ?? ASR_DEFAULT_ERROR_BANNER) : ASR_DEFAULT_ERROR_BANNER,
    connectedGuidance,
    ffmpegWarning: envOk && !ffmpegOk ? packagedOrDev(ffmpegMissingDev, ffmpegMissingPackaged) : null,
    sidecarIdleSleeping: false,
  };

  const overlay = (o: { title: string; detail: string; block: string; runtime?: string; transcribe: string }) => {
    p = {
      ...p,
      transcribeReady: false,
      tone: 'warn',
      chipLabel: 'ASR 未就绪',
      chipOk: false,
      bannerTitle: o.title,
      bannerDetail: o.detail,
      blockReason: o.block,
      statusRows: p.statusRows.map((r) => {
        if (r.id === 'runtime' && o.runtime !== undefined) return { ...r, ok: false, text: o.runtime, warn: true };
        if (r.id === 'transcribe') return { ...r, ok: false, text: o.transcribe, warn: true };
        return r;
      }),
    };
  };
  const seedingTexts = (percent: number) => ({
    title: '本机 ASR · 正在准备内置模型',
    detail: percent > 0 ? `正在准备内置语音模型（${Math.round(percent)}%），完成后方可转写。无需联网。` : '正在准备内置语音模型，完成后方可转写。无需联网。',
    block: '正在从安装包复制内置语音模型，完成后方可转写。',
    runtime: '复制中',
    transcribe: '准备中',
  });

  if (input.seedingActive) overlay(seedingTexts(input.seedingPercent));
  else if (input.runtimeInstalling)
    overlay({
      title: '本机 ASR · 正在安装运行时',
      detail: '正在下载或安装本机 ASR 运行时组件，完成后方可转写。请保持应用开启并联网。',
      block: '本机 ASR 运行时安装中，暂不可转写。',
      runtime: '安装中',
      transcribe: '等待运行时',
    });
  else if (input.prepareCancelling)
    overlay(
      input.prepareCopyingPack
        ? seedingTexts(input.prepareProgress)
        : {
            title: '本机 ASR · 正在取消下载',
            detail: '侧车将在当前文件传完后停止；完成后可重新点「一键准备」。',
            block: '模型下载取消中，暂不可转写。',
            transcribe: '取消中',
          },
    );
  else if (input.prepareBusy && input.prepareCopyingPack) overlay(seedingTexts(input.prepareProgress));
  else if (input.prepareBusy)
    overlay({
      title: '本机 ASR · 正在下载模型',
      detail: input.prepareBannerDetail,
      block: '所选模型正在下载，完成后方可转写。',
      runtime: '下载中',
      transcribe: '下载中',
    });
  return p;
}
