// 「一键准备」: diagnose, bring the companion up when it is down, point it at
// the chosen model and language, then copy or download that model, step by
// step in the wizard's list.
import { ASR_BASE_URL, isBundledAsrTarget, isShellRuntime } from '../../../config/env';
import { retryBundledAsrSidecarCommand } from '../ipc/asrApi';
import type { AsrSetupReport } from '../ipc/types/asr';
import { computeLocalAsrTranscribeReady } from '../services/asrReadiness';
import { catalogLabelFor, resolveLocalAsrHubModelId } from '../services/localAsrModelCatalog';
import { localAsrEngineName, localAsrEngineText } from '../services/localAsrReadiness';
import type { AsrCatalogStore } from '../stores/asrCatalogStore';
import { initialSetupSteps, type AsrSetupStepId, type AsrSetupStepStatus, type PrepareModelStore } from '../stores/prepareModelStore';
import { fetchAsrHealthCaps } from './asrHealthRefresh';
import type { LocalAsrSetupSelectionContext, PrepareModelController } from '../contracts/asr';
import { applyHubModelToSidecar, syncBundledSidecarToPreferredHub } from './localAsrSidecarSwitch';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import { sleep } from '../../../utils/sleep';


/**
 * The wizard's line when the model is still not there after its preparation:
 * a failure the preparation reported is stated as one (its headline and code
 * stand in the download area, so the line only points there); otherwise the
 * line says what is true, that the model is not complete.
 */
export function oneClickModelUnfinishedText(packTarget: boolean, failed: boolean): string {
  if (packTarget) return failed ? '内置模型复制失败，请重启应用或点「一键准备本机 ASR」重试。' : '内置模型复制未完成，请重启应用或点「一键准备本机 ASR」重试。';
  return failed ? '模型下载失败，请查看模型下载区的错误提示并重试。' : '模型下载未完成，请查看模型下载区的提示后重试。';
}

export const HEALTH_WAIT_ROUNDS = 45;

/**
 * The companion's runtime is up: it reports a warm engine, or (a companion
 * whose funasr_ready speaks of the configured model) that its recognition
 * runtime imports. A model still to be downloaded must not stall the wait.
 */
export function companionRuntimeUp(caps: { funasr_ready: boolean; funasr_import_ok: boolean } | null | undefined): boolean {
  return !!caps && (caps.funasr_ready || caps.funasr_import_ok);
}
const RESTART_PAUSE_MS = 1_500;

export interface OneClickDeps {
  store: PrepareModelStore;
  catalog: AsrCatalogStore;
  prepare: PrepareModelController;
  selection(): LocalAsrSetupSelectionContext;
  isSeedingActive(): boolean;
  lightRefresh(): Promise<void>;
  refreshHealth(): Promise<void>;
  /** A diagnosis that touches neither the message nor the steps, without the runtime installer's. */
  diagnose(): Promise<AsrSetupReport | null>;
  /** The runtime installer's "make sure it is installed"; it writes the sidecar step and the message. */
  ensureLocalRuntimeInstalled(mode: 'missing' | 'repair'): Promise<boolean>;
  /** The application-data runtime is installed. */
  runtimeInstalled(): boolean;
  refreshRuntimeInfo(): Promise<void>;
  sleep?: (ms: number) => Promise<void>;
}


export function createOneClickPrepare(deps: OneClickDeps) {
  const { store } = deps;
  const pause = deps.sleep ?? sleep;
  // The steps' texts name the recogniser of the selected model.
  const said = (text: string) => localAsrEngineText(text, localAsrEngineName(deps.selection().selectedHubModelId));
  const step = (id: AsrSetupStepId, status: AsrSetupStepStatus, detail = '') =>
    store.setState((s) => ({ setupSteps: s.setupSteps.map((x) => (x.id === id ? { ...x, status, detail: said(detail) } : x)) }));
  const finish = (outcome: 'ready' | 'blocked' | 'error', message: string) => store.setState({ setupOutcome: outcome, setupMessage: said(message) });

  const snapshot = async () => {
    const sel = deps.selection();
    const hub = resolveLocalAsrHubModelId(sel.selectedHubModelId, sel.catalogStatus ?? []);
    const r = await fetchAsrHealthCaps();
    const v = computeLocalAsrTranscribeReady(r ? 'ok' : 'error', r?.caps ?? null, hub, sel.catalogStatus);
    const item = sel.catalogStatus?.find((i) => i.hubModelId === hub);
    return {
      hub,
      label: catalogLabelFor(hub, sel.catalogStatus) ?? '当前所选模型',
      ready: v.ready && v.matchesSelection,
      diskPrepared: (item?.cached ?? r?.caps?.funasr_required_models_cached ?? false) && v.matchesSelection,
      matches: v.matchesSelection,
      runtimeWarm: companionRuntimeUp(r?.caps),
      reachable: r !== null,
    };
  };

  const diagnose = deps.diagnose;

  /** Up to 45 reads of /health, one a second, until the runtime is warm. */
  const pollUntilHealth = async (): Promise<boolean> => {
    for (let i = 0; i < HEALTH_WAIT_ROUNDS; i += 1) {
      const r = await fetchAsrHealthCaps();
      if (companionRuntimeUp(r?.caps)) {
        await deps.refreshHealth();
        return true;
      }
      await pause(1_000);
    }
    await deps.refreshHealth();
    return companionRuntimeUp((await fetchAsrHealthCaps())?.caps);
  };

  const run = async () => {
    const pack = isBundledAsrTarget(ASR_BASE_URL) && !store.getState().bundledPackAbsent;
    const defaultAddress = isBundledAsrTarget(ASR_BASE_URL);
    // 1. diagnose
    step('diagnose', 'running', '正在读取本机环境…');
    let report = await diagnose();
    if (!report) {
      step('diagnose', 'error', '诊断失败');
      finish('error', '诊断失败：无法读取本机环境。请完全退出应用后重新打开；仍失败请重新安装最新版本。');
      return;
    }
    step('diagnose', 'ok', report.summaryLines[0] ?? '诊断完成');
    // 2. a damaged installation companion: restart it below, or repair the application-data runtime
    if (report.sidecarIntegrity === 'corrupt') {
      if (report.bundledAvailable) step('diagnose', 'ok', '将尝试重启内置侧车（不依赖应用数据 manifest）');
      else {
        if (!(await deps.ensureLocalRuntimeInstalled('repair'))) return;
        report = await diagnose();
        if (!report) {
          finish('error', '修复侧车后刷新诊断失败，请重试。');
          return;
        }
      }
    }
    // 3. a foreign listener that does not answer as the companion blocks
    if (report.portStatus === 'foreign' && !report.health.healthReachable && report.blockingIssue) {
      step('sidecar', 'error', report.portDetail || '8741 端口冲突');
      finish('blocked', report.portDetail || '8741 已被占用，请先结束其他 ASR 进程，或改用当前服务。');
      return;
    }
    // 4. nothing to do
    let snap = await snapshot();
    if ((snap.ready || snap.diskPrepared) && snap.matches) {
      if (defaultAddress) await syncBundledSidecarToPreferredHub(deps.selection());
      step('sidecar', 'skipped', report.bundledAvailable ? '侧车进程已连接' : '当前 ASR 服务已连接');
      step('health', 'ok', 'FunASR 运行时已加载（不含模型权重）');
      step('model', 'skipped', `${snap.label} 与辅助模型已在缓存中`);
      step('done', 'ok', '本机 ASR 已可用于转写');
      finish('ready', '本机 ASR 已就绪，无需重复准备；可直接开始转写。');
      return;
    }
    // 5. no companion at all: install the application-data runtime
    if (!report.health.healthReachable && !report.bundledAvailable) {
      if (!(await deps.ensureLocalRuntimeInstalled('missing'))) return;
      report = await diagnose();
      if (!report) {
        finish('error', '下载安装侧车后刷新诊断失败，请重试。');
        return;
      }
    }
    // 6. the companion's runtime
    const h = report.health;
    const needsStart = report.bundledAvailable
      ? !h.healthReachable || report.portStatus === 'free' || report.portStatus === 'foreign' || report.sidecarIntegrity === 'corrupt'
      : !h.healthReachable || report.portStatus === 'free';
    let started = false;
    if (defaultAddress && !snap.runtimeWarm && needsStart) {
      step('sidecar', 'running', '正在启动内置侧车…');
      try {
        await retryBundledAsrSidecarCommand();
      } catch {
        // the health wait below tells
      }
      started = true;
      await pause(RESTART_PAUSE_MS);
    } else {
      step('sidecar', 'skipped', report.bundledAvailable ? '侧车已在运行或无需启动' : '已使用应用数据侧车或当前服务');
    }
    step('health', 'running', '等待 /health…');
    if (!(await pollUntilHealth())) {
      step('health', 'error', '超时：FunASR 运行时未就绪');
      finish(
        'error',
        report.bundledAvailable
          ? '侧车已尝试启动，但 FunASR 运行时仍未就绪。请查看「ASR 状态」或导出诊断包。'
          : deps.runtimeInstalled()
            ? '已检测到应用数据侧车并已尝试启动，但 FunASR 运行时仍未就绪。请查看组件状态与诊断信息后重试。'
            : '未检测到可用侧车。请在「环境 → 本机 ASR」完成「一键准备本机 ASR」，或通过「下载 / 修复语音识别组件」安装应用数据侧车。',
      );
      return;
    }
    if (started) step('sidecar', 'ok', '内置侧车进程已连接');
    step('health', 'ok', 'FunASR 运行时已加载（不含模型权重）');
    // 7. align the companion with the chosen model
    if (isBundledAsrTarget(ASR_BASE_URL)) {
      step('model', 'running', '正在同步侧车所选模型…');
      try {
        const restarted = await syncBundledSidecarToPreferredHub(deps.selection());
        if (restarted) {
          await pause(RESTART_PAUSE_MS);
          if (!(await pollUntilHealth())) {
            step('model', 'error', '侧车模型同步后未就绪');
            finish('error', '已请求重启侧车以加载所选模型，但 FunASR 运行时尚未恢复。请稍候重试或查看 ASR 状态。');
            return;
          }
        } else step('model', 'skipped', '侧车已加载所选模型');
      } catch (err) {
        step('model', 'error', '侧车模型同步失败');
        finish('error', `无法将侧车切换到所选模型：${failureText(err)}`);
        return;
      }
    }
    // 8. still another model: the switch
    snap = await snapshot();
    if (!snap.matches) {
      step('model', 'running', `正在切换到 ${snap.label}…`);
      const r = await applyHubModelToSidecar(deps.selection(), () => undefined);
      if (!r.ok) {
        step('model', 'error', '侧车模型切换失败');
        finish(r.needsManualSidecarRestart ? 'blocked' : 'error', r.message);
        return;
      }
      await deps.lightRefresh();
      snap = await snapshot();
      if (!snap.matches) {
        step('model', 'error', `侧车未加载 ${snap.label}`);
        finish('blocked', `侧车仍未加载 ${snap.label}。请点「重试内置侧车」或「一键准备本机 ASR」后重试。`);
        return;
      }
    }
    // 9. the model's files
    const again = await diagnose();
    if (again) {
      report = again;
      // The first reading may predate the companion's start ("8741 端口空闲…"): the step says what is true now.
      step('diagnose', 'ok', report.summaryLines[0] ?? '诊断完成');
    }
    if (snap.ready || snap.diskPrepared) step('model', 'skipped', `${snap.label} 与辅助模型已在缓存中`);
    else if (report.diskLow) {
      step('model', 'error', '磁盘可用空间不足');
      finish('blocked', '磁盘空间不足，无法复制内置模型。请清理后重试。');
      return;
    } else {
      step('model', 'running', pack ? '正在从安装包复制内置语音模型…' : `正在下载 ${snap.label}…`);
      await deps.prepare.prepareDefaultFunasrModel({ force: false });
      await deps.lightRefresh();
      snap = await snapshot();
      if (snap.ready || snap.diskPrepared) step('model', 'ok', `${snap.label} 与辅助模型已就绪`);
      else {
        const packNow = isBundledAsrTarget(ASR_BASE_URL) && !store.getState().bundledPackAbsent;
        step('model', 'error', packNow ? '内置模型复制未完成' : '模型下载未完成');
        finish('error', oneClickModelUnfinishedText(packNow, store.getState().prepareModelFailure !== null));
        return;
      }
    }
    // 10. the final check
    snap = await snapshot();
    if (!(snap.ready || snap.diskPrepared) || !snap.matches) {
      step('model', 'error', '模型尚未完全就绪');
      const packNow = isBundledAsrTarget(ASR_BASE_URL) && !store.getState().bundledPackAbsent;
      finish(
        'blocked',
        packNow ? '模型或侧车尚未完全准备好，请等待内置模型复制完成或重试侧车同步。' : '模型或侧车尚未完全准备好，请完成模型下载或重试侧车同步。',
      );
      return;
    }
    step('done', 'ok', '本机 ASR 已可用于转写');
    finish('ready', '一键准备完成，可直接开始转写。');
  };

  /** Use the service found on 8741: only one that answers /health as the companion with its runtime loaded. */
  const useCurrentService = async () => {
    const pack = isBundledAsrTarget(ASR_BASE_URL) && !store.getState().bundledPackAbsent;
    step('sidecar', 'skipped', '使用当前 8741 服务');
    step('health', 'running', '检测当前 8741 服务…');
    const r = await fetchAsrHealthCaps();
    await deps.refreshHealth();
    if (!r) {
      step('health', 'error', '当前服务不是 velto-asr');
      finish('error', '8741 上的服务无法按 velto-asr 解析，无法继续使用。');
      return;
    }
    if (!companionRuntimeUp(r.caps)) {
      step('health', 'error', '当前服务未加载 FunASR 运行时');
      finish('blocked', '8741 上的当前服务可达，但 FunASR 运行时尚未就绪，无法继续使用。');
      return;
    }
    step('health', 'ok', '已连接当前 ASR 运行时');
    const acknowledge = () => store.setState({ portConflictAcknowledged: true });
    let snap = await snapshot();
    if ((snap.ready || snap.diskPrepared) && snap.matches) {
      acknowledge();
      step('model', 'skipped', `${snap.label} 与辅助模型已在缓存中`);
      step('done', 'ok', '当前 8741 服务已可用于转写');
      finish('ready', '当前 8741 服务已就绪，无需重复准备。');
      return;
    }
    if (!snap.matches) {
      step('model', 'error', `侧车未加载 ${snap.label}`);
      finish('blocked', `8741 上的服务未加载所选模型（${snap.label}）。请先在环境页应用所选模型，或改用内置侧车。`);
      return;
    }
    step('model', 'running', pack ? '正在从安装包复制内置语音模型…' : `正在补齐 ${snap.label} 与辅助模型…`);
    await deps.prepare.prepareDefaultFunasrModel({ force: false });
    await deps.refreshRuntimeInfo();
    snap = await snapshot();
    acknowledge();
    if ((snap.ready || snap.diskPrepared) && snap.matches) {
      step('done', 'ok', '当前 8741 服务已可用于转写');
      finish('ready', '已使用当前 8741 服务，可直接开始转写。');
      return;
    }
    const packNow = isBundledAsrTarget(ASR_BASE_URL) && !store.getState().bundledPackAbsent;
    finish(
      'blocked',
      packNow ? '已使用当前 8741 服务，但内置模型尚未完全复制完成，请重启应用或点「一键准备」。' : '已使用当前 8741 服务，但模型尚未完全准备好，请继续完成模型下载。',
    );
  };

  return {
    async runOneClickAsrPrepare(): Promise<void> {
      if (!isShellRuntime()) {
        store.setState({ setupOutcome: 'error', setupMessage: '浏览器预览无法一键准备本机 ASR，请在桌面应用中使用。' });
        return;
      }
      if (store.getState().setupBusy) return;
      if (deps.isSeedingActive()) {
        store.setState({ setupOutcome: 'blocked', setupMessage: '内置语音模型正在准备中，请等待完成后再一键准备。' });
        return;
      }
      store.setState({ setupBusy: true, portConflictAcknowledged: false, setupOutcome: 'running', setupMessage: '', setupSteps: initialSetupSteps() });
      try {
        await run();
      } catch (err) {
        step('done', 'error', '一键准备过程中出现未处理异常');
        finish('error', `一键准备失败：${failureText(err)}`);
      } finally {
        await deps.lightRefresh();
        store.setState({ setupBusy: false });
      }
    },
    async acceptForeignPortService(): Promise<void> {
      if (store.getState().setupBusy) return;
      store.setState({ setupBusy: true, setupOutcome: 'running', setupMessage: '' });
      try {
        await useCurrentService();
      } catch (err) {
        finish('error', `使用当前 8741 服务失败：${failureText(err)}`);
      } finally {
        store.setState({ setupBusy: false });
        await deps.refreshRuntimeInfo();
      }
    },
  };
}
