// The GPU build offer at the top of "本机 ASR": shown on a supported
// platform when a download is recommended, runs, has a message, or is installed.
import { useStore } from 'zustand';
import type { AsrCudaController } from '../contracts/asr';
import { isRuntimeInstallRunning } from '../services/localRuntimeContract';

export function EnvAsrCudaRecommendBanner({ cuda, onRestartSidecar }: { cuda: AsrCudaController; onRestartSidecar: () => void }) {
  const c = useStore(cuda.store);
  const s = c.status;
  if (!s || !s.platformSupported) return null;
  const running = isRuntimeInstallRunning(s.install);
  const installed = s.cudaInstalled && s.nvidiaDetected && s.install.phase === 'installed';
  if (!(s.recommendDownload || running || c.message || installed)) return null;
  const { downloadedBytes: done, totalBytes: total } = s.install;
  const percent = done !== null && total !== null && total > 0 ? Math.round((done / total) * 100) : null;
  return (
    <div className="asr-cuda-banner" role="region" aria-label="GPU 加速组件" data-cuda-banner>
      {s.recommendDownload || running ? (
        <p className="env-page__note">检测到 NVIDIA 显卡，可下载 GPU 加速组件以加快本机转写。下载失败或取消时仍使用 CPU，不影响转写。</p>
      ) : null}
      {installed ? <p className="env-page__note">GPU 加速组件已就绪。若当前仍在使用 CPU，请重启侧车。</p> : null}
      {s.install.message ? <p className="env-page__note">{s.install.message}</p> : null}
      {running && percent !== null ? <p className="env-page__note">{percent}%</p> : null}
      {c.message ? (
        <p className="env-page__note" role="status">
          {c.message}
        </p>
      ) : null}
      <div className="env-page__actions">
        {s.recommendDownload || running || s.install.phase === 'error' ? (
          <button type="button" className="btn btn--small" disabled={(running && s.install.phase !== 'error') || c.busy} onClick={() => void cuda.startDownload()}>
            {running ? '下载中…' : '下载 GPU 加速组件'}
          </button>
        ) : null}
        {running ? (
          <button type="button" className="btn btn--small" onClick={() => void cuda.cancelDownload()}>
            取消下载
          </button>
        ) : null}
        {installed ? (
          <button type="button" className="btn btn--small" onClick={onRestartSidecar}>
            重启侧车
          </button>
        ) : null}
      </div>
    </div>
  );
}
