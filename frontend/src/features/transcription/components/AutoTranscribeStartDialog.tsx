// 「自动转录」: choose the source and start.
import { shallowEqual, useControllerState } from '../../../hooks/useControllerState';
import { useStore } from 'zustand';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { NO_AUDIO_FOR_TRANSCRIBE_TEXT, resolveTranscribeSourceDescription } from '../services/transcribeSource';
import { CompactFloatingDialog } from '../../../components/ui/CompactFloatingDialog';
import { TranscribeSourceSwitch } from './TranscribeSourceSwitch';
import { TranscribeVocabularyPreflightLines } from './TranscribeVocabularyPreflightLines';
import { catalogLabelFor } from '../../localAsr';
import { useAsrPresentation, useTranscribeRun } from './transcribeViewHooks';

/** A file made from a text file has no recording: nothing to transcribe, and no start offered. */
function NoAudioStartDialog({ onClose }: { onClose: () => void }) {
  return (
    <CompactFloatingDialog
      id="auto-transcribe-start-v1"
      title="自动转录"
      open
      onClose={onClose}
      defaultWidth={420}
      fallbackHeight={160}
      minWidth={320}
      minHeight={120}
      maxWidth={480}
      fitKind="autoFit"
      footer={
        <button type="button" className="btn" onClick={onClose}>
          关闭
        </button>
      }
    >
      <div className="dialog-body transcribe-start" data-transcribe-no-audio>
        <p className="transcribe-start__lead">{NO_AUDIO_FOR_TRANSCRIBE_TEXT}</p>
        <p className="dialog-note">由文本文件创建的文件没有录音可供识别；请打开含音频的文件后再自动转录。</p>
      </div>
    </CompactFloatingDialog>
  );
}

export function AutoTranscribeStartDialog({ controller: c, onOpenGlossary }: { controller: ProjectControllerApi; onOpenGlossary?: () => void }) {
  const run = useTranscribeRun(c);
  const prepareBusy = useStore(c.asrSetup.prepare, (s) => s.prepareModelBusy || s.prepareModelCancelling);
  const catalogStatus = useStore(c.asrSetup.catalog, (s) => s.catalogStatus);
  const readiness = useAsrPresentation(c).readiness;
  const w = useControllerState(
    c,
    (c) => ({ busy: c.busy, hasText: c.transcribeStartHasExistingText, overwrite: c.transcribeOverwriteSegmentCount, hasAudio: c.audioStoragePath !== null }),
    shallowEqual,
  );
  if (!run.transcribeStartDialogOpen || w.busy) return null;
  if (!w.hasAudio) return <NoAudioStartDialog onClose={c.cancelTranscribeStart} />;
  const source = run.transcribeSource;
  const hasText = w.hasText;
  const blocked = (source === 'online' && !run.onlineTranscribeReady) || (source === 'local' && prepareBusy);
  return (
    <CompactFloatingDialog
      id="auto-transcribe-start-v1"
      title="自动转录"
      open
      onClose={c.cancelTranscribeStart}
      canClose={() => !w.busy}
      defaultWidth={420}
      fallbackHeight={200}
      minWidth={320}
      minHeight={160}
      maxWidth={480}
      fitKind="autoFit"
      footer={
        <>
          <button type="button" className="btn" disabled={w.busy} onClick={c.cancelTranscribeStart}>
            取消
          </button>
          <button type="button" className="btn btn--primary" disabled={w.busy || blocked} onClick={() => void c.confirmTranscribeStart()}>
            {w.busy ? '转写中…' : hasText ? '覆盖并开始转录' : '开始转录'}
          </button>
        </>
      }
    >
      <div className="dialog-body transcribe-start">
        <TranscribeSourceSwitch
          source={source}
          onlineReady={run.onlineTranscribeReady}
          disabled={w.busy}
          compact
          onSelectLocal={() => c.setTranscribeSource('local')}
          onSelectOnline={() => c.setTranscribeSource('online')}
        />
        <p className="transcribe-start__lead">{hasText ? `覆盖 ${w.overwrite} 条语段并重新转写` : '识别当前音频并写入语段'}</p>
        <p className="transcribe-start__source">{resolveTranscribeSourceDescription(source, run.onlineTranscribeReady, {
            engine: readiness.engine,
            modelLabel: catalogLabelFor(readiness.selectedHubModelId, catalogStatus) ?? readiness.selectedHubModelId,
            ready: readiness.state === 'ready',
            sleeping: readiness.state === 'sleeping',
          })}</p>
        {hasText ? <p className="dialog-note dialog-note--warn">未保存的手改会丢失，建议先保存或导出。</p> : null}
        <TranscribeVocabularyPreflightLines lines={run.transcribeVocabularyPreflightLines} />
        {run.transcribeVocabularyPreflightLines.length > 0 && onOpenGlossary ? (
          <button type="button" className="link-button" disabled={w.busy} onClick={onOpenGlossary}>
            前往词表…
          </button>
        ) : null}
      </div>
    </CompactFloatingDialog>
  );
}
