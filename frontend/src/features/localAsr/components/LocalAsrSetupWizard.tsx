// The set-up wizard: 「一键准备」, the diagnosis, the foreign 8741 service,
// the step list and the runtime block.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { ASR_BASE_URL, isBundledAsrTarget } from '../../../config/env';
import type { LocalAsrController } from '../contracts/asr';
import { formatSetupDiskBytes } from '../services/asrSetupContract';
import { resolveSetupWizardToast } from '../services/setupWizardToastPolicy';
import { toast } from '../../../services/ui/toast';
import { hasPortConflict } from '../stores/prepareModelStore';
import { LocalAsrRuntimeInstallPanel } from './LocalAsrRuntimeInstallPanel';
import { LocalAsrSetupStepList } from './LocalAsrSetupStepList';

export interface LocalAsrSetupWizardProps {
  asr: LocalAsrController;
  busy: boolean;
  /** Without the step list (the engine is unreachable and the page leads with the wizard). */
  compact: boolean;
  embedded: boolean;
  onOpenDataFolder: () => void;
  onExportDiagnostics: () => void;
  onShowManualInstall: () => void;
}

/**
 * Toasts each new wizard message once (one instance per page does this). A
 * message already there when the page opens is not new: it shows in the
 * wizard's line, and opening the page again does not raise it again.
 */
export function useSetupWizardToasts(asr: LocalAsrController): void {
  const message = useStore(asr.prepare, (s) => s.setupMessage);
  const outcome = useStore(asr.prepare, (s) => s.setupOutcome);
  const last = useRef(message);
  useEffect(() => {
    if (message === last.current) return;
    last.current = message;
    const p = asr.prepare.getState();
    // Opening a page raises nothing: a background diagnosis's line stays in the wizard.
    if (p.quietSetupMessage !== null && p.quietSetupMessage === message) return;
    const t = resolveSetupWizardToast({
      message,
      outcome,
      preparing: p.prepareModelBusy || p.prepareModelCancelling,
      blockReason: asr.presentation.getState().presentation.blockReason,
    });
    if (t) toast[t.variant](t.message);
  }, [asr, message, outcome]);
}

export function LocalAsrSetupWizard({ asr, busy, compact, embedded, onOpenDataFolder, onExportDiagnostics, onShowManualInstall }: LocalAsrSetupWizardProps) {
  const prep = useStore(asr.prepare);
  const preparing = prep.prepareModelBusy || prep.prepareModelCancelling;
  const report = prep.setupReport;
  const conflict = hasPortConflict(prep);
  const wizardBusy = busy || prep.setupBusy || prep.diagnoseBusy;
  return (
    <div className="asr-wizard" data-setup-wizard>
      {embedded && isBundledAsrTarget(ASR_BASE_URL) && !prep.bundledPackAbsent ? (
        <p className="env-page__note">首次使用会自动从安装包复制内置 Paraformer 模型（约 1.2 GB），无需联网或手动下载。</p>
      ) : null}
      <div className="env-page__actions">
        <button type="button" className="btn btn--primary" disabled={wizardBusy || preparing} onClick={() => void asr.runOneClickAsrPrepare()}>
          {prep.setupBusy ? '准备中…' : '一键准备'}
        </button>
        <button type="button" className="btn" disabled={wizardBusy} onClick={() => void asr.refreshSetupDiagnose()}>
          {prep.diagnoseBusy ? '诊断中…' : '刷新诊断'}
        </button>
        {conflict ? (
          <button type="button" className="btn" disabled={wizardBusy} onClick={() => void asr.acceptForeignPortService()}>
            使用当前 8741 服务
          </button>
        ) : null}
      </div>
      {conflict ? <p className="env-page__note">8741 端口被占用。若已是 velto-asr 可点「使用当前 8741 服务」，否则结束占用进程后重试。</p> : null}
      {prep.setupMessage ? (
        <p className={`asr-wizard__message asr-wizard__message--${prep.setupOutcome}`} data-setup-message role="status">
          {prep.setupMessage}
        </p>
      ) : null}
      {report ? (
        <p className="env-page__note">
          模型目录可用 {formatSetupDiskBytes(report.diskFreeBytes)}
          {report.diskLow ? '（偏低）' : ''}
        </p>
      ) : (
        <p className="env-page__note">尚未诊断；可先刷新环境，或直接一键准备。</p>
      )}
      {!compact ? <LocalAsrSetupStepList steps={prep.setupSteps} /> : null}
      <LocalAsrRuntimeInstallPanel
        asr={asr}
        disabled={wizardBusy}
        onOpenDataFolder={onOpenDataFolder}
        onExportDiagnostics={onExportDiagnostics}
        onShowManualInstall={onShowManualInstall}
      />
    </div>
  );
}
