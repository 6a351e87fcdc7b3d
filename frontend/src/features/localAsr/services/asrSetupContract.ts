// The set-up wizard's step list and outcome as a diagnosis report reads,
// with the running model preparation and the selection's readiness laid over.
import type { AsrSetupReport } from '../ipc/types/asr';
import type { AsrSetupOutcome, AsrSetupStep, AsrSetupStepId, AsrSetupStepStatus } from './asrSetupSteps';
import { ASR_SETUP_STEP_LABELS } from './asrSetupSteps';
import { launchErrorText } from './asrLaunchReport';
import { localAsrEngineText, type LocalAsrEngineName } from './localAsrReadiness';

export const SUPERVISOR_PHASE_LABELS: Readonly<Record<string, string>> = {
  idle: '侧车未启动',
  unmanaged: '外置 / 开发侧车',
  probing: '正在探测端口',
  stopping: '正在停止侧车',
  spawning: '正在启动侧车',
  warming: '侧车预热中',
  ready: '侧车已就绪',
  degraded: '侧车降级',
  stopped: '侧车已停止',
};

export function supervisorPhaseLabel(phase: string | null | undefined): string {
  return (phase && SUPERVISOR_PHASE_LABELS[phase]) || '侧车状态未知';
}

export interface SetupStepsOverlay {
  /** The page's model preparation runs, with its wizard detail. */
  prepareBusy: boolean;
  prepareCancelling: boolean;
  prepareWizardDetail: string;
  /** The selected model is ready and the companion matches it (fresh verdict); null: take the report's. */
  selectedModelReady: boolean | null;
  /** The companion is the installation's at the default address. */
  packTarget: boolean;
  /** The recogniser of the selected model, as the steps name it. */
  engine?: LocalAsrEngineName;
  /** The selected model is cached, but the companion runs another one: only 「应用并重启侧车」 is missing. */
  selectionCachedNotApplied?: boolean;
}

export const NO_SETUP_OVERLAY: SetupStepsOverlay = {
  prepareBusy: false,
  prepareCancelling: false,
  prepareWizardDetail: '',
  selectedModelReady: null,
  packTarget: true,
};

type StepState = { status: AsrSetupStepStatus; detail: string };

function diagnoseStep(r: AsrSetupReport, o: SetupStepsOverlay): StepState {
  const sup = r.supervisor;
  const job = sup?.prepareJobId ?? null;
  let detail: string;
  if (sup?.lrcInstallPhase) detail = `LRC 安装中：${sup.lrcInstallPhase}`;
  else if (sup?.preparePhase === 'stale') detail = o.packTarget ? '内置模型复制可能卡住' : job ? `模型下载可能卡住（${job}）` : '模型下载可能卡住';
  else if (sup?.preparePhase === 'running') detail = o.packTarget ? '正在从安装包复制内置模型' : job ? `模型下载中（${job}）` : '模型下载中';
  else if (sup?.preparePhase && sup.preparePhase !== 'idle') detail = `模型准备：${sup.preparePhase}`;
  else detail = r.summaryLines[0] ?? '诊断完成';
  return { status: 'ok', detail };
}

function sidecarStep(r: AsrSetupReport): StepState {
  const phase = r.supervisor?.phase ?? '';
  const label = supervisorPhaseLabel(phase);
  if (r.sidecarIntegrity === 'corrupt') return { status: 'error', detail: '内置侧车包损坏' };
  if (r.portStatus === 'foreign' || r.supervisor?.portStatus === 'foreign') {
    return r.blockingIssue ? { status: 'error', detail: r.portDetail || '8741 端口冲突' } : { status: 'pending', detail: r.portDetail || '待启动或端口占用' };
  }
  if (r.health.healthReachable || phase === 'ready') return { status: 'skipped', detail: r.bundledAvailable ? '侧车进程已连接' : 'ASR 服务已连接' };
  if (['spawning', 'warming', 'probing', 'stopping'].includes(phase)) return { status: 'running', detail: label };
  if (phase === 'degraded' || (phase === 'stopped' && r.supervisor?.lastErrorCode)) {
    return { status: 'error', detail: launchErrorText(r.supervisor?.lastErrorCode) ?? label };
  }
  if (phase === 'unmanaged') return { status: 'skipped', detail: label };
  if (r.bundledAvailable) return { status: 'pending', detail: label };
  return { status: 'skipped', detail: '无内置侧车包' };
}

function healthStep(r: AsrSetupReport, o: SetupStepsOverlay): StepState {
  if (!r.health.healthReachable) return { status: 'pending', detail: '待检测' };
  const engine = o.engine ?? 'FunASR';
  return r.health.funasrReady || r.health.funasrImportOk
    ? { status: 'ok', detail: localAsrEngineText('FunASR 运行时已加载（不含模型权重）', engine) }
    : { status: 'error', detail: localAsrEngineText('FunASR 未就绪', engine) };
}

function selectedReady(r: AsrSetupReport, o: SetupStepsOverlay): boolean {
  return o.selectedModelReady ?? r.health.selectedModelReady;
}

function runtimeReady(r: AsrSetupReport): boolean {
  return r.health.healthReachable && (r.health.funasrReady || r.health.funasrImportOk);
}

function modelStep(r: AsrSetupReport, o: SetupStepsOverlay): StepState {
  if (o.prepareBusy && !o.prepareCancelling) return { status: 'running', detail: o.prepareWizardDetail };
  if (o.prepareCancelling) return { status: 'running', detail: o.packTarget ? '正在复制内置模型…' : '正在取消下载…' };
  if (selectedReady(r, o)) return { status: 'ok', detail: '当前所选模型已就绪' };
  if (o.selectionCachedNotApplied && runtimeReady(r)) return { status: 'pending', detail: '已缓存，待「应用并重启侧车」' };
  if (r.health.funasrDefaultModelCached && !r.health.funasrVadModelCached) return { status: 'error', detail: 'VAD 模型未完成' };
  if (r.diskLow && runtimeReady(r)) return { status: 'error', detail: '磁盘空间不足' };
  if (runtimeReady(r)) return { status: 'pending', detail: o.packTarget ? '待从安装包复制' : '待下载模型' };
  return { status: 'pending', detail: localAsrEngineText('待 FunASR 就绪', o.engine ?? 'FunASR') };
}

function usable(r: AsrSetupReport, o: SetupStepsOverlay): boolean {
  return selectedReady(r, o) && !o.prepareBusy && !o.prepareCancelling;
}

export function buildSetupStepsFromReport(r: AsrSetupReport, o: SetupStepsOverlay = NO_SETUP_OVERLAY): AsrSetupStep[] {
  const states: Record<AsrSetupStepId, StepState> = {
    diagnose: diagnoseStep(r, o),
    sidecar: sidecarStep(r),
    health: healthStep(r, o),
    model: modelStep(r, o),
    done: usable(r, o) ? { status: 'ok', detail: '可开始转写' } : { status: 'pending', detail: '' },
  };
  return (Object.keys(ASR_SETUP_STEP_LABELS) as AsrSetupStepId[]).map((id) => ({ id, label: ASR_SETUP_STEP_LABELS[id], ...states[id] }));
}

export function setupOutcomeFromReport(r: AsrSetupReport, o: SetupStepsOverlay = NO_SETUP_OVERLAY): AsrSetupOutcome {
  if (usable(r, o)) return 'ready';
  if (r.blockingIssue) return 'blocked';
  if (r.sidecarIntegrity === 'corrupt') return 'error';
  if (r.health.healthReachable && !(r.health.funasrReady || r.health.funasrImportOk)) return 'error';
  return 'idle';
}

/** The wizard's disk line: "{x.x} GiB", "{x} MiB", "{x} KiB" or "未知" (binary units, labelled as such). */
export function formatSetupDiskBytes(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes)) return '未知';
  if (bytes >= 1024 ** 3) return `${(bytes / 1024 ** 3).toFixed(1)} GiB`;
  if (bytes >= 1024 ** 2) return `${Math.round(bytes / 1024 ** 2)} MiB`;
  return `${Math.round(bytes / 1024)} KiB`;
}
