// The runtime installer as the wizard drives it: its diagnosis (polled every
// 500 ms while a job runs), download, cancel and maintenance actions with
// their texts, and the "make sure it is installed" step of the one-click run.
import { isReleaseBuild, isShellRuntime } from '../../../config/env';
import {
  localRuntimeCancelDownload,
  localRuntimeClearInstall,
  localRuntimeDiagnose,
  localRuntimeDownloadSidecar,
  localRuntimeRestorePrevious,
  localRuntimeRevalidateInstall,
} from '../ipc/localRuntimeApi';
import type { LocalRuntimeActionResult, LocalRuntimeDiagnose } from '../ipc/types/localRuntime';
import {
  isFailedUpgradeKeptOld,
  isManifestInstallBlocked,
  isRuntimeInstallRunning,
  LOCAL_RUNTIME_POLL_MS,
  LOCAL_RUNTIME_WAIT_ROUNDS,
} from '../services/localRuntimeContract';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import type { AsrHealthStore } from '../stores/asrHealthStore';
import type { AsrRuntimeInstallStore } from '../stores/asrRuntimeInstallStore';
import type { AsrSetupOutcome, AsrSetupStepStatus, PrepareModelStore } from '../stores/prepareModelStore';
import type { LocalRuntimeController } from '../contracts/asr';
import { sleep } from '../../../utils/sleep';

export interface LocalRuntimeControllerDeps {
  store: AsrRuntimeInstallStore;
  setup: PrepareModelStore;
  health: AsrHealthStore;
  /** The ASR runtime information refresh every action ends with. */
  refreshRuntimeInfo(): Promise<void>;
  sleep?: (ms: number) => Promise<void>;
}

const CUDA_RUNNING_TEXT = 'GPU 加速组件正在下载，请稍后再下载 / 修复语音识别组件。';

function actionFailure(action: string, err: unknown): string {
  const tail = isReleaseBuild() ? '若刚更新应用，请完全退出后重新打开；仍失败请重新安装最新版本。' : '若刚改动后端，请重启开发外壳后重试。';
  return `${action}失败：${failureText(err)}。${tail}`;
}

function keptOldText(d: LocalRuntimeDiagnose): string {
  const to = d.availableVersion ? `到 ${d.availableVersion}` : '到新版本';
  const kept = d.installed.version ? `（${d.installed.version}）` : '';
  return d.blockingIssue || `升级${to}失败，已保留当前版本${kept}。`;
}

export function createLocalRuntimeController(deps: LocalRuntimeControllerDeps): LocalRuntimeController {
  const pause = deps.sleep ?? sleep;
  const finish = (outcome: AsrSetupOutcome, message: string) => deps.setup.setState({ setupOutcome: outcome, setupMessage: message });
  const step = (status: AsrSetupStepStatus, detail: string) =>
    deps.setup.setState((s) => ({ setupSteps: s.setupSteps.map((x) => (x.id === 'sidecar' ? { ...x, status, detail } : x)) }));
  let timer: ReturnType<typeof setTimeout> | null = null;
  let disposed = false;

  const mirror = (d: LocalRuntimeDiagnose | null) => {
    deps.store.setState({ localRuntimeDiag: d });
    const running = isRuntimeInstallRunning(d?.install);
    if (deps.health.getState().runtimeInstalling !== running) deps.health.setState({ runtimeInstalling: running });
    if (timer !== null) clearTimeout(timer);
    timer = null;
    // The view stays current exactly while a job runs.
    if (running && !disposed) timer = setTimeout(() => void refresh(), LOCAL_RUNTIME_POLL_MS);
  };

  const refresh = async (): Promise<LocalRuntimeDiagnose | null> => {
    if (!isShellRuntime()) return null;
    try {
      const d = await localRuntimeDiagnose();
      mirror(d);
      return d;
    } catch {
      mirror(null);
      return null;
    }
  };

  const wait = async (): Promise<LocalRuntimeDiagnose | null> => {
    for (let i = 0; i < LOCAL_RUNTIME_WAIT_ROUNDS; i += 1) {
      const d = await refresh();
      if (!d || !isRuntimeInstallRunning(d.install)) return d;
      await pause(1_000);
    }
    return refresh();
  };

  /** Runs an action; a thrown error becomes the action's failure text. Always ends with the runtime refresh. */
  const guarded = async (action: string, body: () => Promise<void>) => {
    try {
      await body();
    } catch (err) {
      finish('error', actionFailure(action, err));
    } finally {
      await deps.refreshRuntimeInfo();
    }
  };

  const running = () => deps.setup.setState({ setupOutcome: 'running', setupMessage: '' });

  const afterMaintenance = async (r: LocalRuntimeActionResult, refusals: Record<string, string>, fallback: string, done: (d: LocalRuntimeDiagnose | null) => void, waits: boolean) => {
    const reason = r.reason ?? '';
    if (!r.ok && !(waits && reason === 'already_running')) {
      finish('blocked', refusals[reason] ?? (reason || fallback));
      return;
    }
    done(waits ? await wait() : await refresh());
  };

  return {
    refreshLocalRuntimeDiagnose: refresh,
    waitForLocalRuntimeInstall: wait,
    downloadLocalRuntime: () =>
      guarded('下载 / 修复语音识别组件', async () => {
        running();
        const r = await localRuntimeDownloadSidecar();
        if (!r.started && r.reason === 'cuda_download_running') {
          finish('blocked', CUDA_RUNNING_TEXT);
          return;
        }
        if (!r.started && r.reason !== 'already_running') throw new Error(r.reason || 'local_runtime_download_failed');
        const d = await wait();
        if (d && isFailedUpgradeKeptOld(d)) finish('error', keptOldText(d));
        else if (d?.installed.status === 'installed') finish('idle', '本机语音识别组件已安装完成。');
        else finish(d?.install.phase === 'cancelled' ? 'blocked' : 'error', d?.blockingIssue || '本机语音识别组件安装失败。');
      }),
    cancelLocalRuntime: () =>
      guarded('取消语音识别组件下载', async () => {
        const held = await localRuntimeCancelDownload();
        finish('blocked', held ? '已请求取消本机语音识别组件下载。' : '当前没有正在进行的组件下载或验证任务。');
        await refresh();
      }),
    revalidateLocalRuntime: () =>
      guarded('重新验证语音识别组件', async () => {
        running();
        const r = await localRuntimeRevalidateInstall();
        await afterMaintenance(
          r,
          {
            not_installed: '当前没有可验证的应用数据侧车。请先下载安装语音识别组件。',
            not_revalidatable: '当前安装元数据已损坏，无法直接重新验证。请先清除已安装组件后重新下载。',
          },
          '本机语音识别组件验证失败。',
          (d) =>
            d?.installed.status === 'installed'
              ? finish('idle', '本机语音识别组件验证通过。')
              : finish('error', d?.blockingIssue || '本机语音识别组件验证失败。'),
          true,
        );
      }),
    clearLocalRuntime: () =>
      guarded('清除语音识别组件', async () => {
        const r = await localRuntimeClearInstall();
        await afterMaintenance(
          r,
          { not_installed: '当前没有可清除的应用数据侧车。', already_running: '组件正在下载或验证中，暂时不能清除。' },
          '清除语音识别组件失败。',
          () => finish('idle', '已清除应用数据侧车，下次可重新下载安装或回退内置侧车。'),
          false,
        );
      }),
    restorePreviousLocalRuntime: () =>
      guarded('恢复上一版本语音识别组件', async () => {
        running();
        const r = await localRuntimeRestorePrevious();
        await afterMaintenance(
          r,
          { no_previous: '当前没有可恢复的上一版本侧车。' },
          '恢复上一版本的语音识别组件失败。',
          (d) =>
            d?.installed.status === 'installed'
              ? finish('idle', '已恢复上一版本的本机语音识别组件。')
              : finish('error', d?.blockingIssue || '恢复上一版本的本机语音识别组件失败。'),
          true,
        );
      }),
    async ensureLocalRuntimeInstalled(mode) {
      const d = await refresh();
      if (!d) {
        step('error', '读取应用内侧车状态失败');
        finish('error', '无法读取应用内侧车状态。若刚更新应用，请完全退出后重新打开；仍失败请重新安装最新版本。');
        return false;
      }
      if (isManifestInstallBlocked(d)) {
        step('error', d.manifestIssue || '应用内侧车下载源当前不可用');
        finish('blocked', d.manifestIssue || d.blockingIssue || '当前应用内侧车 manifest 暂不可用，无法自动下载或修复组件。');
        return false;
      }
      if (d.installed.status === 'installed') {
        step('ok', '已检测到应用数据中的侧车运行时');
        return true;
      }
      step('running', mode === 'repair' ? '正在下载修复侧车运行时…' : '正在下载本机语音识别组件…');
      let r;
      try {
        r = await localRuntimeDownloadSidecar();
      } catch (err) {
        step('error', '下载命令调用失败');
        finish('error', actionFailure('下载语音识别组件', err));
        return false;
      }
      if (!r.started && r.reason === 'cuda_download_running') {
        step('error', 'GPU 加速组件正在下载，请稍后再试');
        finish('blocked', CUDA_RUNNING_TEXT);
        return false;
      }
      if (!r.started && r.reason !== 'already_running') {
        step('error', r.reason || 'local_runtime_download_failed');
        finish('error', r.reason || '本机语音识别组件安装失败，请检查下载源后重试。');
        return false;
      }
      const after = await wait();
      if (after?.installed.status === 'installed') {
        step('ok', '应用内侧车运行时已安装完成');
        return true;
      }
      step('error', after?.blockingIssue || '本机语音识别组件安装失败');
      finish(after?.install.phase === 'cancelled' ? 'blocked' : 'error', after?.blockingIssue || '本机语音识别组件安装失败，请检查下载源后重试。');
      return false;
    },
    dispose() {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
