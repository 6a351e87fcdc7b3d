// The GPU build banner's controller: the status read on mount and every
// 500 ms while a job runs, and the download with its end texts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isShellRuntime } from '../../../config/env';
import { asrCancelCudaSidecarDownload, asrCudaSidecarStatus, asrDownloadCudaSidecar } from '../ipc/asrCudaApi';
import type { AsrCudaSidecarStatus } from '../ipc/types/localRuntime';
import { ASR_CUDA_WAIT_ROUNDS, isRuntimeInstallRunning, LOCAL_RUNTIME_POLL_MS } from '../services/localRuntimeContract';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import { sleep } from '../../../utils/sleep';

const REFUSALS: Readonly<Record<string, string>> = {
  already_running: 'GPU 组件下载已在进行中。',
  platform_unsupported: '当前平台不支持 GPU 加速组件下载。',
  lrc_download_running: '本机语音识别组件正在下载或修复，请稍后再下载 GPU 加速组件。',
};

export interface AsrCudaSidecarRecommend {
  status: AsrCudaSidecarStatus | null;
  busy: boolean;
  message: string;
  refresh(): Promise<AsrCudaSidecarStatus | null>;
  startDownload(): Promise<void>;
  cancelDownload(): Promise<void>;
}

export function cudaDownloadEndText(s: AsrCudaSidecarStatus | null): string {
  if (s && (s.install.phase === 'installed' || s.cudaInstalled)) return 'GPU 加速组件已安装。请点击「重启侧车」以启用加速；失败时仍可使用 CPU。';
  if (s?.install.phase === 'cancelled') return '已取消下载；不影响 CPU 转写。';
  return s?.install.message || 'GPU 组件安装失败；将继续使用 CPU 转写，不影响现有功能。';
}

export function useAsrCudaSidecarRecommend(pause: (ms: number) => Promise<void> = sleep): AsrCudaSidecarRecommend {
  const [status, setStatus] = useState<AsrCudaSidecarStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const busyRef = useRef(false);
  const mounted = useRef(true);

  const refresh = useCallback(async () => {
    if (!isShellRuntime()) return null;
    try {
      const s = await asrCudaSidecarStatus();
      if (mounted.current) setStatus(s);
      return s;
    } catch {
      if (mounted.current) setStatus(null);
      return null;
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  const running = isRuntimeInstallRunning(status?.install);
  useEffect(() => {
    if (!running) return undefined;
    const t = setInterval(() => void refresh(), LOCAL_RUNTIME_POLL_MS);
    return () => clearInterval(t);
  }, [running, refresh]);

  const startDownload = useCallback(async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setMessage('');
    try {
      const r = await asrDownloadCudaSidecar();
      if (!r.started) {
        setMessage(REFUSALS[r.reason ?? ''] ?? '无法开始下载 GPU 加速组件。');
        return;
      }
      let last: AsrCudaSidecarStatus | null = null;
      for (let i = 0; i < ASR_CUDA_WAIT_ROUNDS && mounted.current; i += 1) {
        await pause(1_000);
        last = await refresh();
        if (!isRuntimeInstallRunning(last?.install)) break;
      }
      if (!isRuntimeInstallRunning(last?.install) && mounted.current) setMessage(cudaDownloadEndText(last));
    } catch (err) {
      if (mounted.current) setMessage(failureText(err) || 'GPU 组件下载失败；将继续使用 CPU 转写。');
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
      await refresh();
    }
  }, [refresh, pause]);

  const cancelDownload = useCallback(async () => {
    try {
      await asrCancelCudaSidecarDownload();
    } catch (err) {
      setMessage(failureText(err));
    }
    await refresh();
  }, [refresh]);

  return { status, busy, message, refresh, startDownload, cancelDownload };
}
