// The wizard's block "侧车组件": the application-data runtime, its job and
// its maintenance.
import { useStore } from 'zustand';
import { isReleaseBuild } from '../../../config/env';
import type { LocalAsrController } from '../contracts/asr';
import { buildRuntimeInstallPresentation } from '../services/localAsrSetupWizardPresentation';
import { CspProgressFill } from '../../../components/CspLayout';

export interface LocalAsrRuntimeInstallPanelProps {
  asr: LocalAsrController;
  /** The wizard or the workspace is busy: every button is disabled. */
  disabled: boolean;
  onOpenDataFolder: () => void;
  onExportDiagnostics: () => void;
  onShowManualInstall: () => void;
}

export function LocalAsrRuntimeInstallPanel({ asr, disabled, onOpenDataFolder, onExportDiagnostics, onShowManualInstall }: LocalAsrRuntimeInstallPanelProps) {
  const diag = useStore(asr.runtimeInstall, (s) => s.localRuntimeDiag);
  const report = useStore(asr.prepare, (s) => s.setupReport);
  const setupBusy = useStore(asr.prepare, (s) => s.setupBusy);
  const selectionReady = useStore(asr.health, () => asr.selectionReady());
  if (!diag) return null;
  // Transcription does not rest on this block while the installation's own
  // companion is there (even asleep) or another companion serves.
  const externalReady =
    selectionReady ||
    (!!report && report.bundledAvailable && report.sidecarIntegrity !== 'corrupt' && report.sidecarIntegrity !== 'not_installed') ||
    (!!report?.health.healthReachable && report.portStatus === 'velto_asr');
  const p = buildRuntimeInstallPresentation({ diag, externalReady, busy: setupBusy, development: !isReleaseBuild() });
  const rt = asr.localRuntime;
  const anyMaintenance = p.maintenance.revalidate || p.maintenance.clear || p.maintenance.restore;
  return (
    <details className="asr-collapsible asr-runtime" open={p.flagged} data-runtime-block>
      <summary className="asr-collapsible__summary">
        侧车组件 <span className="asr-runtime__short" data-runtime-short>{p.shortStatus}</span>
      </summary>
      <div className="asr-collapsible__body asr-runtime__body">
        <p className="asr-runtime__status" data-runtime-status>
          {p.statusLine}
        </p>
        {p.lines.map((l) => (
          <p key={l} className="env-page__note">
            {l}
          </p>
        ))}
        {p.alert ? <p className="env-page__error" data-runtime-alert>{p.alert}</p> : null}
        {p.progress ? (
          <div className="asr-runtime__progress">
            <CspProgressFill percent={p.progress.percent} label="侧车组件下载进度" />
            <span className="env-page__note" data-runtime-progress>
              {p.progress.label}
            </span>
          </div>
        ) : null}
        <div className="env-page__actions" role="group" aria-label="侧车操作">
          {p.primaryAction === 'download' ? (
            <button type="button" className="btn btn--small" disabled={disabled || p.running} onClick={() => void rt.downloadLocalRuntime()}>
              下载 / 修复
            </button>
          ) : null}
          {p.primaryAction === 'manual' ? (
            <button type="button" className="btn btn--small" disabled={disabled} onClick={onShowManualInstall}>
              查看手动安装说明
            </button>
          ) : null}
          {p.running ? (
            <button type="button" className="btn btn--small" disabled={disabled} onClick={() => void rt.cancelLocalRuntime()}>
              取消下载
            </button>
          ) : null}
          <button type="button" className="btn btn--small" disabled={disabled} onClick={() => void rt.refreshLocalRuntimeDiagnose()}>
            刷新状态
          </button>
        </div>
        {anyMaintenance ? (
          <div className="env-page__actions" role="group" aria-label="组件维护">
            {p.maintenance.revalidate ? (
              <button type="button" className="btn btn--small" disabled={disabled} onClick={() => void rt.revalidateLocalRuntime()}>
                重新验证
              </button>
            ) : null}
            {p.maintenance.clear ? (
              <button type="button" className="btn btn--small" disabled={disabled} onClick={() => void rt.clearLocalRuntime()}>
                清除组件
              </button>
            ) : null}
            {p.maintenance.restore ? (
              <button type="button" className="btn btn--small" disabled={disabled} onClick={() => void rt.restorePreviousLocalRuntime()}>
                恢复上一版本
              </button>
            ) : null}
          </div>
        ) : null}
        <div className="env-page__actions" role="group" aria-label="诊断工具">
          <button type="button" className="btn btn--small" disabled={disabled} onClick={onOpenDataFolder}>
            打开数据目录
          </button>
          <button type="button" className="btn btn--small" disabled={disabled} onClick={onExportDiagnostics}>
            导出诊断包
          </button>
        </div>
      </div>
    </details>
  );
}
