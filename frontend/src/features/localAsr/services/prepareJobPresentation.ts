// The model preparation as the user reads it: progress (never falling while
// a job runs), the stall rule, error codes and their failure texts.
import {
  packagedOrDevArray,
  prepareModelFunasrMissingTipsDev,
  prepareModelFunasrMissingTipsManaged,
  prepareModelScopeMissingTipsDev,
  prepareModelScopeMissingTipsManaged,
} from '../../../services/packagedUserHints';
import { formatMinutesClock } from '../../../utils/formatMediaTime';

export const PREPARE_STATUS_POLL_MS = 1_000;
export const PREPARE_STATUS_TIMEOUT_MS = 30_000;
export const PREPARE_STATUS_TRANSIENT_RETRIES = 5;
export const PREPARE_STATUS_RETRY_DELAY_MS = 2_000;
export const PREPARE_DEADLINE_MS = 900_000;
export const PREPARE_STALL_MS = 120_000;
export const PREPARE_INSTALL_MESSAGE_THROTTLE_MS = 4_000;
export const PREPARE_RESUME_PAUSE_MS = 1_500;

export type SidecarPreparePhase = 'idle' | 'running' | 'done' | 'cancelled' | 'error' | '?';

export interface SidecarPrepareStatus {
  phase: SidecarPreparePhase | string;
  message: string;
  progressPercent: number | null;
  updatedAtMs: number | null;
  stale: boolean;
  errorCode: string | null;
  jobId: string | null;
  /** Bytes of the model this job has written (the companion's `downloaded_bytes`), when reported. */
  downloadedBytes: number | null;
  result: { warnings: string[]; path: string | null; vad_path: string | null; punc_path: string | null } | null;
}

export interface PrepareModelFailureCopy {
  headline: string;
  tips: string[];
}

function text(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

export function parseSidecarPrepareStatus(json: Record<string, unknown>): SidecarPrepareStatus {
  const phase = text(json.phase) ?? '?';
  const raw = typeof json.progress_percent === 'number' && Number.isFinite(json.progress_percent) ? json.progress_percent : null;
  const progress = raw === null ? null : phase === 'running' ? Math.min(99, Math.max(0, raw)) : Math.min(100, Math.max(0, raw));
  let result: SidecarPrepareStatus['result'] = null;
  if (json.result && typeof json.result === 'object') {
    const r = json.result as Record<string, unknown>;
    result = {
      warnings: Array.isArray(r.warnings) ? r.warnings.filter((w): w is string => typeof w === 'string') : [],
      path: text(r.path),
      vad_path: text(r.vad_path),
      punc_path: text(r.punc_path),
    };
  }
  return {
    phase,
    message: text(json.message) ?? '',
    progressPercent: progress,
    updatedAtMs: typeof json.updated_at_ms === 'number' ? json.updated_at_ms : null,
    stale: json.stale === true,
    errorCode: text(json.error_code),
    jobId: text(json.job_id),
    downloadedBytes: typeof json.downloaded_bytes === 'number' && Number.isFinite(json.downloaded_bytes) ? json.downloaded_bytes : null,
    result,
  };
}

/** Time-based estimate per stage, for a companion that reports no percentage. */
export function stageEstimatePercent(stage: string, elapsedMs: number): number {
  const t = Math.max(0, elapsedMs);
  switch (stage) {
    case 'downloading_recognizer':
      return Math.min(70, 2 + Math.floor((Math.min(t, 900_000) / 900_000) * 68));
    case 'downloading_vad':
      return Math.min(87, 72 + Math.floor((Math.min(t, 120_000) / 120_000) * 15));
    case 'downloading_punc':
      return Math.min(98, 88 + Math.floor((Math.min(t, 180_000) / 180_000) * 10));
    case 'starting':
      return Math.min(8, 1 + Math.floor((Math.min(t, 30_000) / 30_000) * 7));
    case 'cancelling':
      return 0;
    default:
      return Math.min(5, Math.floor(t / 3_000));
  }
}

/**
 * The progress of a running job: the server's percentage when it gives one,
 * else the stage estimate; never below `previous`, at most 99.
 */
export function computePrepareModelProgress(status: SidecarPrepareStatus, stageElapsedMs: number, previous: number): number {
  let value: number;
  if (status.progressPercent !== null) value = status.progressPercent;
  else if (status.phase === 'running' && status.message !== '') value = stageEstimatePercent(status.message, stageElapsedMs);
  else value = previous;
  return Math.min(99, Math.max(previous, Math.max(0, Math.round(value))));
}

export interface StallInput {
  cancelling: boolean;
  phase: string;
  percentChangedAtMs: number;
  nowMs: number;
  serverReportsPercent: boolean;
  progress: number;
}

/** A running job whose percentage has not moved for more than 120 s. */
export function isPrepareStalled(s: StallInput): boolean {
  if (s.cancelling || s.phase !== 'running') return false;
  if (!(s.serverReportsPercent || s.progress > 0)) return false;
  return s.nowMs - s.percentChangedAtMs > PREPARE_STALL_MS;
}

export const RESUMABLE_PREPARE_CODES = new Set(['model_prepare_network_error', 'model_prepare_failed', 'fetch_failed']);
export const STABLE_PREPARE_CODES = new Set([
  'client_timeout',
  'model_prepare_disk_full',
  'model_prepare_incomplete',
  'vad_prepare_incomplete',
  'model_manifest_path_missing',
  'funasr_not_installed',
  'modelscope_not_installed',
  'unknown',
]);

const NETWORK_MARKS = [
  'httpsconnectionpool',
  'max retries exceeded',
  'connection refused',
  'connection reset',
  'connection aborted',
  'timed out',
  'timeout',
  'network',
  'temporary failure',
  'name or service not known',
];
const DISK_MARKS = ['no space left', 'disk full', 'errno 28', 'not enough space'];

export function normalizePrepareErrorCode(raw: string | null | undefined): string {
  const code = (raw ?? '').trim();
  if (code === '') return 'unknown';
  if (RESUMABLE_PREPARE_CODES.has(code) || STABLE_PREPARE_CODES.has(code)) return code;
  const lower = code.toLowerCase();
  if (NETWORK_MARKS.some((m) => lower.includes(m))) return 'model_prepare_network_error';
  if (DISK_MARKS.some((m) => lower.includes(m))) return 'model_prepare_disk_full';
  return code;
}

export function isResumablePrepareCode(code: string): boolean {
  if (RESUMABLE_PREPARE_CODES.has(code)) return true;
  if (STABLE_PREPARE_CODES.has(code)) return false;
  const lower = code.toLowerCase();
  return lower.includes('timeout') || lower.includes('connection') || lower.includes('network');
}

// The page's check of the companion is its button 「刷新状态」.
const CHECK_COMPANION_TIP = '点「刷新状态」确认侧车 /health 正常。';

function commonTips(pack: boolean): string[] {
  return pack
    ? ['重启应用以重新从安装包复制内置模型。', CHECK_COMPANION_TIP, '若多次失败：点「清除模型缓存」后重启应用（会重新复制）。']
    : ['在「环境 → 本机 ASR」点「一键准备」重试。', CHECK_COMPANION_TIP, '若多次失败：检查网络/代理/VPN，或更换网络后再试。'];
}

const FETCH_FAILED_TIPS_MANAGED = [
  '请在「环境 → 本机 ASR」点「一键准备本机 ASR」或「重试内置侧车」。',
  '点「刷新状态」确认侧车 /health 正常。',
  '若磁盘已有模型但仍显示未缓存：请点「一键准备本机 ASR」后再「刷新状态」。',
];
const FETCH_FAILED_TIPS_DEV = [
  '请用开发脚本在 127.0.0.1:8741 启动侧车后重试。',
  '点「刷新状态」确认侧车 /health 正常。',
  '若磁盘已有模型但仍显示未缓存：请确认侧车的模型缓存变量指向应用缓存目录。',
];

/** `pack`: the default companion address, where the installation's pack is copied. */
/**
 * The failure texts of a code. `nothingDownloaded`: the job ended before any
 * byte of the model reached the disk, so no text may speak of a download
 * interrupted and resumable.
 */
export function describePrepareModelFailure(code: string, pack: boolean, o: { nothingDownloaded?: boolean } = {}): PrepareModelFailureCopy {
  const copy = failureCopy(code, pack, o.nothingDownloaded === true);
  return { headline: copy.headline, tips: [...new Set(copy.tips)] };
}

function failureCopy(code: string, pack: boolean, nothingDownloaded: boolean): PrepareModelFailureCopy {
  const common = commonTips(pack);
  switch (code) {
    case 'funasr_not_installed':
      return {
        headline: '当前 ASR 进程未加载 FunASR（或缺少依赖）。',
        tips: [...packagedOrDevArray(prepareModelFunasrMissingTipsDev, prepareModelFunasrMissingTipsManaged)],
      };
    case 'modelscope_not_installed':
      return {
        headline: pack ? '内置模型复制环境异常（不应出现 ModelScope 下载）。' : '缺少 ModelScope 客户端，无法拉取模型权重。',
        tips: [...packagedOrDevArray(prepareModelScopeMissingTipsDev, prepareModelScopeMissingTipsManaged), ...common],
      };
    case 'model_prepare_disk_full':
      return {
        headline: pack ? '磁盘剩余空间不足，无法复制内置模型。' : '磁盘剩余空间不足，无法写入模型缓存。',
        tips: [
          '清理系统盘或应用数据盘，至少留出数 GB 余量（策略建议预留约 5GB 总预算）。',
          '点「打开数据目录」查看 models 占用，必要时删除旧缓存后再试。',
          ...common,
        ],
      };
    case 'model_prepare_incomplete':
      return pack
        ? {
            headline: '内置模型复制未完整落盘，缓存目录里仍是半成品。',
            tips: ['点「清除模型缓存」后完全退出并重新打开应用（会重新从安装包复制）。', '若仍复现：确认安装包内 bundled-asr-models 约 1.1 GB。', ...common],
          }
        : {
            headline: '模型下载未完整落盘，缓存目录里仍是半成品。',
            tips: [
              '先结束当前转写，再删除对应模型缓存目录后重新点「一键准备」。',
              '若仍复现：检查网络/VPN，避免在下载过程中中断 velto-asr 进程。',
              ...common,
            ],
          };
    case 'vad_prepare_incomplete':
      return pack
        ? { headline: '辅助 VAD 模型未完整复制，当前仍不能稳定转写。', tips: ['点「清除模型缓存」后重启应用，让主模型与 VAD/标点一起重新复制。', ...common] }
        : {
            headline: '辅助 VAD 模型未完整落盘，当前仍不能稳定转写。',
            tips: [
              '删除对应 VAD 缓存目录后重新点「一键准备」，让主模型与辅助模型一起补齐。',
              '若多次复现：检查网络/VPN，避免在下载过程中中断 velto-asr 进程。',
              ...common,
            ],
          };
    case 'model_manifest_path_missing':
      return {
        headline: '已启用模型清单校验，但找不到校验清单文件。',
        tips: ['若设置了 VELTO_MODEL_VERIFY_MANIFEST，请确认路径正确且进程可读。', '不需要校验时，可在启动 ASR 的环境中移除此变量。'],
      };
    case 'client_timeout':
      return pack
        ? { headline: '内置模型复制等待超过 15 分钟仍未完成。', tips: ['复制大文件在磁盘较慢时可能耗时较久；请确认未休眠并保持应用前台。', ...common] }
        : {
            headline: '下载等待超过 15 分钟仍未完成。',
            tips: ['大文件在网络较慢时可能超时；请换更稳定网络后重试（支持断点续传）。', '确认未休眠/断网；必要时在终端直接观察 ASR 日志。', ...common],
          };
    case 'model_prepare_network_error':
      if (pack) return { headline: '内置模型复制中断（不应依赖网络）。', tips: common };
      if (nothingDownloaded) break;
      return {
        headline: '模型下载因网络中断失败（已保留已下载部分，可续传）。',
        tips: [
          '请先稳定 VPN/代理（建议全程保持同一网络），再点「一键准备」。',
          '若进度长时间不动：稍候后重新点「一键准备」。',
          'ModelScope 会跳过已落盘文件，不会从零开始。',
          ...common,
        ],
      };
    case 'fetch_failed':
      return {
        headline: '无法连接本机 ASR 侧车（8741）。',
        tips: [...packagedOrDevArray(FETCH_FAILED_TIPS_DEV, FETCH_FAILED_TIPS_MANAGED), ...common],
      };
    default:
      break;
  }
  if (code.includes('sha256_mismatch') || code.includes('manifest_')) {
    return {
      headline: '模型文件与清单校验不一致。',
      tips: ['若使用固定清单发布，请核对 SHA256 是否与当前缓存文件一致。', '开发环境可删除对应缓存目录后重新下载，或更新校验清单。'],
    };
  }
  if (code.startsWith('http_')) return { headline: `请求失败（${code}）。`, tips: common };
  const shown = Array.from(code).length > 120 ? `${Array.from(code).slice(0, 120).join('')}…` : code;
  return { headline: pack ? `内置模型准备失败（${shown}）。` : `模型准备失败（${shown}）。`, tips: common };
}

export function prepareStageTitle(stage: string, label: string): string {
  if (stage === 'downloading_vad') return '正在下载必需辅助模型（VAD）…';
  if (stage === 'downloading_punc') return '正在下载标点模型（ct-punc）…';
  return `正在下载主模型（${label}）…`;
}

export function prepareInstallMessage(stage: string, label: string, stageElapsedMs: number): string {
  return `${prepareStageTitle(stage, label)} 已等待 ${formatMinutesClock(stageElapsedMs / 1000)}。请保持应用开启并联网，尽量不要关闭当前窗口。`;
}

export interface PrepareJobPresentation {
  label: string;
  wizardDetail: string;
  bannerDetail: string;
}

/** Texts of a running (or cancelling) job at `progress`. */
export function buildPrepareJobPresentation(progress: number, cancelling: boolean, copyingPack: boolean): PrepareJobPresentation {
  const p = Math.round(progress);
  if (cancelling) {
    return {
      label: p > 0 ? `正在取消… ${p}%` : '正在取消下载…',
      wizardDetail: '正在取消下载…',
      bannerDetail: '侧车将在当前文件传完后停止；已完成部分保留在磁盘，可重新点「一键准备」续传。',
    };
  }
  if (copyingPack) {
    return {
      label: p > 0 ? `复制中… ${p}%` : '准备中…',
      wizardDetail: p > 0 ? `正在复制内置模型（${p}%）` : '正在复制内置模型',
      bannerDetail: p > 0 ? `正在准备内置语音模型（${p}%），完成后方可转写。无需联网。` : '正在准备内置语音模型，完成后方可转写。无需联网。',
    };
  }
  return {
    label: `下载中… ${p}%`,
    wizardDetail: p > 0 ? `正在下载模型（${p}%）` : '正在下载模型',
    bannerDetail: p > 0 ? `正在下载转写模型（${p}%），完成后方可转写。请保持应用开启并联网。` : '正在下载转写模型，完成后方可转写。请保持应用开启并联网。',
  };
}

/** A model that needs a punctuation model of its own. */
export function modelNeedsPunctuation(hubModelId: string): boolean {
  const id = hubModelId.toLowerCase();
  if (id.includes('sensevoice') || id.includes('fun-asr-nano') || id.includes('qwen')) return false;
  return id.includes('paraformer') || id.includes('vad-punc') || id.includes('vad_punc');
}
