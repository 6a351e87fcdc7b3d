// While a run (or the batch) holds the workspace: a centred progress card
// with the stop button, the preview rows staying visible behind it; above
// it the failure banner; after a run its hints.
import { useCommitCount } from '../../../hooks/useCommitCount';
import { shallowEqual, useControllerState } from '../../../hooks/useControllerState';
import { IconAlertTriangle, IconX } from '@tabler/icons-react';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { busyOverlayCopy, transcribeCancelStoppingLabel } from '../../../components/projectStatusFeedbackCopy';
import {
  formatTranscribeDiagSummary,
  shouldShowTranscribeEnvAction,
  transcribeFailureBannerTitle,
} from '../services/transcribeDiag';
import { onlineTranscribeProviderShortLabel } from '../services/sttOnlineProviders';
import { readExternalSttOnlineRuntimeConfigFromStorage } from '../services/sttOnlineProviderContract';
import type { TranscribeTimelineSnapshot } from '../ipc/types/transcribe';
import { BlockingProgressCard } from '../../../components/ui/dialogPieces';
import { useBusyElapsedSec } from '../../../components/workspace/ProjectBusyOverlay';
import { useTranscribeRun } from './transcribeViewHooks';
import { useStore } from 'zustand';

export function TranscribeDiagBanner(p: { diag: TranscribeTimelineSnapshot; error: string; onOpenEnvironment: () => void; onClose: () => void }) {
  const lines = formatTranscribeDiagSummary(p.diag);
  return (
    <div className="transcribe-diag" role="alert">
      <IconAlertTriangle size={18} aria-hidden className="transcribe-diag__icon" />
      <div className="transcribe-diag__body">
        <div className="transcribe-diag__title">{transcribeFailureBannerTitle(p.diag)}</div>
        {p.error.trim() ? <div className="transcribe-diag__error">{p.error}</div> : null}
        {lines.map((l) => (
          <div key={l} className="transcribe-diag__line">
            {l}
          </div>
        ))}
      </div>
      <div className="transcribe-diag__actions">
        {shouldShowTranscribeEnvAction(p.diag) ? (
          <button type="button" className="btn btn--small" onClick={p.onOpenEnvironment}>
            打开环境 → 本机 ASR
          </button>
        ) : null}
        <button type="button" className="btn btn--small" onClick={p.onClose}>
          关闭
        </button>
      </div>
    </div>
  );
}

function TranscribeHints({ lines, onClose }: { lines: readonly string[]; onClose: () => void }) {
  if (lines.length === 0) return null;
  return (
    <div className="transcribe-hints" role="status">
      <ul className="transcribe-hints__list">
        {lines.map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
      <button type="button" className="icon-button" aria-label="关闭提示" title="关闭提示" onClick={onClose}>
        <IconX size={16} aria-hidden />
      </button>
    </div>
  );
}

export function TranscribeWorkspaceBanners({ controller: c }: { controller: ProjectControllerApi }) {
  useCommitCount('banners');
  const run = useTranscribeRun(c);
  const batch = useStore(c.batchQueue.store);
  const w = useControllerState(c, (c) => ({ busy: c.busy, busyReason: c.busyReason, busySinceMs: c.busySinceMs, error: c.error }), shallowEqual);
  const elapsed = useBusyElapsedSec(w.busy, w.busySinceMs);
  const transcribing = w.busy && (w.busyReason === 'transcribe' || w.busyReason === 'batch_transcribe');
  const isBatch = w.busyReason === 'batch_transcribe';
  const source = run.runSource;
  const copy = transcribing
    ? busyOverlayCopy(isBatch && !run.transcribeProgress ? 'batch_transcribe' : 'transcribe', run.transcribeProgress, {
        transcribeSource: source,
        onlineProviderShortLabel: onlineTranscribeProviderShortLabel(readExternalSttOnlineRuntimeConfigFromStorage().selectedProviderId),
        elapsedSec: elapsed,
      })
    : null;
  const stop = () => void (isBatch ? c.cancelBatchTranscribe() : c.cancelTranscribe());
  const stopping = run.transcribeCancelling;
  return (
    <div className="transcribe-banners">
      {run.transcribeFailureDiag ? (
        <TranscribeDiagBanner
          diag={run.transcribeFailureDiag}
          error={w.error}
          onOpenEnvironment={() => c.openSettings('local-asr')}
          onClose={() => c.setTranscribeFailureDiag(null)}
        />
      ) : null}
      {copy ? (
        <div className="transcribe-progress-card" data-transcribe-running={batch.batchTranscribeRunning ? 'batch' : 'single'}>
          <BlockingProgressCard
            title={copy.title}
            lead={copy.lead}
            {...(copy.detail ? { detail: copy.detail } : {})}
            elapsedSec={elapsed}
            preflightLines={run.transcribeVocabularyPreflightLines}
            value={copy.progressValue ?? null}
            onStop={stop}
            cancelling={stopping}
            cancellingLabel={isBatch ? '正在停止…' : transcribeCancelStoppingLabel(source)}
          />
        </div>
      ) : (
        <TranscribeHints lines={run.transcribeHints} onClose={() => c.transcription.setTranscribeHints([])} />
      )}
    </div>
  );
}
