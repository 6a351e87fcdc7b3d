// The GPU build banner's controller: the status (read when the page asks,
// and every 500 ms while a job runs), the download with its end texts, and
// the cancel. Mounted while the settings page shows.
import { isShellRuntime } from '../../../config/env';
import { asrCancelCudaSidecarDownload, asrCudaSidecarStatus, asrDownloadCudaSidecar } from '../ipc/asrCudaApi';
import type { AsrCudaSidecarStatus } from '../ipc/types/localRuntime';
import { ASR_CUDA_WAIT_ROUNDS, isRuntimeInstallRunning, LOCAL_RUNTIME_POLL_MS } from '../services/localRuntimeContract';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import type { AsrCudaController } from '../contracts/asr';
import { createAsrCudaStore } from '../stores/asrCudaStore';
import { sleep } from '../../../utils/sleep';

const REFUSALS: Readonly<Record<string, string>> = {
  already_running: 'GPU 组件下载已在进行中。',
  platform_unsupported: '当前平台不支持 GPU 加速组件下载。',
  lrc_download_running: '本机语音识别组件正在下载或修复，请稍后再下载 GPU 加速组件。',
};

export function cudaDownloadEndText(s: AsrCudaSidecarStatus | null): string {
  if (s && (s.install.phase === 'installed' || s.cudaInstalled)) return 'GPU 加速组件已安装。请点击「重启侧车」以启用加速；失败时仍可使用 CPU。';
  if (s?.install.phase === 'cancelled') return '已取消下载；不影响 CPU 转写。';
  return s?.install.message || 'GPU 组件安装失败；将继续使用 CPU 转写，不影响现有功能。';
}

export interface AsrCudaControllerDeps {
  /** The wait between status reads while a download started here runs. */
  sleep?: (ms: number) => Promise<void>;
}

export function createAsrCudaController(deps: AsrCudaControllerDeps = {}): AsrCudaController {
  const pause = deps.sleep ?? sleep;
  const store = createAsrCudaStore();
  let mounted = false;
  let poll: ReturnType<typeof setInterval> | null = null;

  const refresh = async (): Promise<AsrCudaSidecarStatus | null> => {
    if (!isShellRuntime()) return null;
    let s: AsrCudaSidecarStatus | null;
    try {
      s = await asrCudaSidecarStatus();
    } catch {
      s = null;
    }
    store.setState({ status: s });
    return s;
  };

  // The status stays current exactly while a job runs.
  const follow = () => {
    const running = mounted && isRuntimeInstallRunning(store.getState().status?.install);
    if (running && poll === null) poll = setInterval(() => void refresh(), LOCAL_RUNTIME_POLL_MS);
    if (!running && poll !== null) {
      clearInterval(poll);
      poll = null;
    }
  };

  return {
    store,
    refresh,
    async startDownload() {
      if (store.getState().busy) return;
      store.setState({ busy: true, message: '' });
      try {
        const r = await asrDownloadCudaSidecar();
        if (!r.started) {
          store.setState({ message: REFUSALS[r.reason ?? ''] ?? '无法开始下载 GPU 加速组件。' });
          return;
        }
        let last: AsrCudaSidecarStatus | null = null;
        for (let i = 0; i < ASR_CUDA_WAIT_ROUNDS && mounted; i += 1) {
          await pause(1_000);
          last = await refresh();
          if (!isRuntimeInstallRunning(last?.install)) break;
        }
        if (!isRuntimeInstallRunning(last?.install) && mounted) store.setState({ message: cudaDownloadEndText(last) });
      } catch (err) {
        if (mounted) store.setState({ message: failureText(err) || 'GPU 组件下载失败；将继续使用 CPU 转写。' });
      } finally {
        store.setState({ busy: false });
        await refresh();
      }
    },
    async cancelDownload() {
      try {
        await asrCancelCudaSidecarDownload();
      } catch (err) {
        store.setState({ message: failureText(err) });
      }
      await refresh();
    },
    mount() {
      mounted = true;
      const unsubscribe = store.subscribe(follow);
      follow();
      return () => {
        mounted = false;
        unsubscribe();
        follow();
        // The page opens afresh: no status until its own read, no line from before.
        store.setState({ status: null, message: '' });
      };
    },
  };
}
