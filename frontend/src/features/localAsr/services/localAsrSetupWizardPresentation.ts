// The wizard's block "侧车组件": what the runtime installer's diagnosis says,
// in lines, a progress bar and the actions it allows.
import type { LocalRuntimeDiagnose } from '../ipc/types/localRuntime';
import { isFailedUpgradeKeptOld, isManifestInstallBlocked, isRuntimeInstallRunning } from './localRuntimeContract';
import { formatSetupDiskBytes } from './asrSetupContract';

export interface RuntimeInstallPresentation {
  shortStatus: string;
  statusLine: string;
  lines: string[];
  alert: string | null;
  running: boolean;
  progress: { label: string; percent: number } | null;
  /** The block opens by itself. */
  flagged: boolean;
  /** "下载 / 修复", or in its place "查看手动安装说明" when the manifest refuses. */
  primaryAction: 'download' | 'manual' | null;
  maintenance: { revalidate: boolean; clear: boolean; restore: boolean };
}

export interface RuntimeInstallPresentationInput {
  diag: LocalRuntimeDiagnose;
  /** The installation's own companion is there (asleep or not), or /health answers as the companion, or the selected model is ready. */
  externalReady: boolean;
  /** A wizard step or a job is busy: maintenance is hidden. */
  busy: boolean;
  development?: boolean;
}

function progressOf(d: LocalRuntimeDiagnose): { label: string; percent: number } {
  const p = d.install;
  if (p.phase === 'downloading' && p.downloadedBytes !== null && p.totalBytes !== null && p.totalBytes > 0) {
    const percent = Math.round((p.downloadedBytes / p.totalBytes) * 100);
    return { label: `${formatSetupDiskBytes(p.downloadedBytes)} / ${formatSetupDiskBytes(p.totalBytes)} · ${percent}%`, percent };
  }
  if (p.phase === 'downloading') return { label: '下载中…', percent: 0 };
  if (p.phase === 'installing') return { label: '解压安装中…', percent: 50 };
  if (p.phase === 'verifying') return { label: '验证中…', percent: 50 };
  return { label: '处理中…', percent: 0 };
}

export function buildRuntimeInstallPresentation({ diag: d, externalReady, busy, development = false }: RuntimeInstallPresentationInput): RuntimeInstallPresentation {
  const running = isRuntimeInstallRunning(d.install);
  const blocked = isManifestInstallBlocked(d);
  const status = d.installed.status;
  const missing = status !== 'installed' && status !== 'corrupt';
  const keptOld = isFailedUpgradeKeptOld(d);
  const upgradable = !!d.availableVersion && status === 'installed' && d.availableVersion !== d.installed.version;
  const maintenance = {
    revalidate: !busy && !running && !!d.installed.executablePath,
    clear: !busy && !running && !missing,
    restore: !busy && !running && !!d.installed.previousVersion,
  };
  const primaryAction = blocked && !running ? 'manual' : 'download';

  if (externalReady && missing && !running) {
    const lines = [blocked ? '应用内下载源暂不可用；当前转写不依赖应用数据侧车。' : '可将侧车安装到应用数据目录，便于 OTA 升级与损坏后自助修复。'];
    if (d.availableVersion) lines.push(`catalog 可升级至 ${d.availableVersion}`);
    return {
      shortStatus: '使用当前侧车',
      statusLine: '转写由安装包内置侧车或本机 8741 服务提供；应用数据组件未安装。',
      lines,
      alert: null,
      running: false,
      progress: null,
      flagged: false,
      primaryAction: blocked ? null : 'download',
      maintenance,
    };
  }

  let statusLine: string;
  if (running) statusLine = d.install.message;
  else if (keptOld) statusLine = d.blockingIssue || `升级失败，仍保留 ${d.installed.version || '当前版本'}`;
  else if (status === 'corrupt') statusLine = d.installed.detail || '组件损坏，请下载 / 修复或恢复上一版本。';
  else if (status === 'installed') statusLine = `已安装 ${d.installed.version ?? ''}`.trim();
  else if (blocked && d.manifestIssue) statusLine = '尚未安装 · 应用内下载不可用';
  else statusLine = d.blockingIssue || '尚未安装';

  let shortStatus: string;
  if (running) shortStatus = '安装中';
  else if (status === 'installed') shortStatus = d.installed.version || '已安装';
  else if (status === 'corrupt') shortStatus = '损坏';
  else shortStatus = blocked ? '应用内不可用' : '未安装';

  const lines: string[] = [];
  if (development && blocked && missing) lines.push('开发环境：可用 VELTO_LOCAL_RUNTIME_MANIFEST 指向本地 manifest，或直接构建侧车后重试。');
  if (d.availableVersion && d.availableVersion !== d.installed.version) lines.push(`可升级至 ${d.availableVersion}`);
  if (d.requiredDiskBytes !== null && d.requiredDiskBytes !== undefined) {
    lines.push(
      `安装约需 ${formatSetupDiskBytes(d.requiredDiskBytes)}${d.freeDiskBytes !== null && d.freeDiskBytes !== undefined ? `，可用 ${formatSetupDiskBytes(d.freeDiskBytes)}` : ''}`,
    );
  }
  if (d.manifestIssue && d.manifestSignatureKeyId) lines.push(`签名 key：${d.manifestSignatureKeyId}`);

  const alerts: string[] = [];
  // A manifest that could not be fetched (no network) is a quiet line of this
  // block; a refused one (signature, source, compatibility) is an alert.
  const notes = d.manifestStatus === 'error' ? lines : alerts;
  const manifestText = d.manifestIssue || d.blockingIssue || '';
  if (blocked && missing && !externalReady) {
    if (manifestText) notes.push(manifestText);
  } else if (d.manifestIssue) notes.push(status === 'installed' ? `下载/升级已阻止：${d.manifestIssue}` : d.manifestIssue);
  if (d.installed.lastVerifyError) alerts.push(`验证失败：${d.installed.lastVerifyError}`);
  if (keptOld && d.install.error) alerts.push(`升级未生效：${d.install.error}`);
  const joined = alerts.join(' ');
  const alert = joined && joined !== statusLine ? joined : null;

  // A refused or unreachable manifest matters here only while nothing else can transcribe.
  const flagged = running || (blocked && missing && !externalReady) || status === 'corrupt' || (missing && !externalReady) || upgradable || alert !== null;
  return {
    shortStatus,
    statusLine,
    lines,
    alert,
    running,
    progress: running ? progressOf(d) : null,
    flagged,
    primaryAction,
    maintenance,
  };
}
