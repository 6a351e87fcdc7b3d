// "转写模型": the chosen model and language, its state, and the switch of
// the companion to them.
import { useStore } from 'zustand';
import type { LocalAsrController } from '../contracts/asr';
import { buildAsrCatalogPresentation } from '../services/asrCatalogPresentation';
import { buildLocalAsrCatalogView, catalogLabelFor } from '../services/localAsrModelCatalog';
import { LOCAL_ASR_RECOGNITION_LANGUAGE_OPTIONS, type LocalAsrRecognitionLanguage } from '../services/localAsrRecognitionLanguage';
import type { AsrEnvPresentation } from '../services/asrEnvPresentation';
import { CspProgressFill } from '../../../components/CspLayout';
import { EnvPanelSelect } from '../../../components/settings/EnvPanelSelect';
import { EnvPrefGroupShell } from '../../../components/settings/EnvControls';
import { toast } from '../../../services/ui/toast';
import { failureText } from '../../../services/ui/humanizeInvokeError';

export function EnvLocalAsrModelCard({ asr, presentation, busy, packTarget }: { asr: LocalAsrController; presentation: AsrEnvPresentation; busy: boolean; packTarget: boolean }) {
  const cat = useStore(asr.catalog);
  const h = useStore(asr.health);
  const prep = useStore(asr.prepare);
  const readiness = presentation.readiness;
  const view = buildLocalAsrCatalogView(cat.catalogStatus, h.caps, cat.selectedHubModelId);
  const jobRunning = prep.prepareModelBusy || prep.prepareModelCancelling;
  const pres = buildAsrCatalogPresentation({
    view,
    readiness,
    caps: h.caps,
    jobRunning,
    jobLabel: prep.jobLabel || `下载中… ${prep.prepareModelProgress}%`,
    jobProgress: prep.prepareModelProgress,
    lastJobProgress: prep.prepareModelProgress,
    defaultTarget: packTarget,
    blockReason: presentation.blockReason,
  });
  const disabled = busy || jobRunning || cat.applyBusy;
  const label = catalogLabelFor(cat.selectedHubModelId, cat.catalogStatus) ?? cat.selectedHubModelId;
  const companionModel = h.caps?.funasr_model_id?.trim()
    ? (catalogLabelFor(h.caps.funasr_model_id, cat.catalogStatus) ?? h.caps.funasr_model_id)
    : null;
  return (
    <EnvPrefGroupShell title="转写模型" id="local-asr-model">
      <div className="asr-model-card" data-env-section-anchor="local-asr-model">
        <EnvPanelSelect label="所选模型" value={cat.selectedHubModelId} options={pres.options} onChange={(v) => asr.setSelectedHubModelId(v)} disabled={disabled} />
        <EnvPanelSelect
          label="识别语言"
          value={cat.recognitionLanguage}
          options={LOCAL_ASR_RECOGNITION_LANGUAGE_OPTIONS.map((o) => ({ value: o.id, label: o.label }))}
          onChange={(v) => void asr.chooseRecognitionLanguage(v as LocalAsrRecognitionLanguage).catch((err: unknown) => toast.error(failureText(err)))}
          disabled={disabled}
        />
        <div className="asr-model-card__state">
          <span className="asr-model-card__state-label">模型状态</span>
          <span className={`asr-model-card__progress-label${pres.labelReady ? ' asr-model-card__progress-label--ready' : ''}`} data-model-state>
            {pres.progressLabel}
          </span>
        </div>
        <CspProgressFill percent={pres.progress} label="模型状态" className={pres.labelReady ? 'csp-progress--ok' : undefined} />
        {jobRunning && prep.funasrInstallMessage ? <p className="asr-model-card__message" data-install-message>{prep.funasrInstallMessage}</p> : null}
        {!jobRunning && prep.funasrInstallMessage && !prep.prepareModelFailure ? (
          <p className="asr-model-card__message" data-install-message>
            {prep.funasrInstallMessage}
          </p>
        ) : null}
        {h.health === 'ok' && h.caps !== null && readiness.runningHubModelId !== readiness.selectedHubModelId ? (
          <p className="dialog-note dialog-note--warn">
            {companionModel ? `已选 ${label}，侧车 仍在 ${companionModel}。请先「应用并重启侧车」。` : `已选 ${label}，侧车 未切换。请先「应用并重启侧车」。`}
          </p>
        ) : null}
        {prep.prepareModelFailure ? (
          <div className="asr-model-card__failure" role="alert">
            <div className="asr-model-card__failure-headline">{prep.prepareModelFailure.headline}</div>
            <ul>
              {prep.prepareModelFailure.tips.map((t) => (
                <li key={t}>{t}</li>
              ))}
            </ul>
          </div>
        ) : null}
        {pres.note ? (
          <p className="env-page__note" data-model-note>
            {pres.note}
          </p>
        ) : null}
        {cat.applyMessage && !cat.applyBusy ? <p className="asr-model-card__message" data-apply-message>{cat.applyMessage}</p> : null}
        <div className="env-page__actions">
          <button type="button" className="btn btn--primary" disabled={disabled} onClick={() => void asr.applySelectedModel()}>
            {cat.applyBusy ? '正在应用…' : '应用并重启侧车'}
          </button>
          {jobRunning ? (
            <button type="button" className="btn" disabled={prep.prepareModelCancelling} onClick={() => void asr.prepareController.cancelPrepareModel()}>
              取消下载
            </button>
          ) : null}
        </div>
      </div>
    </EnvPrefGroupShell>
  );
}
