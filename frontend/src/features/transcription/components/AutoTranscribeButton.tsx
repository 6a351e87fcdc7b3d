// The editor toolbar's 「自动转录」: primary on a file without segments.
import { useStore } from 'zustand';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { shouldBlockTranscribeForLocalModelPrepare } from '../services/transcribeSource';
import { isTranscribeBusy } from '../../../services/closeGateDecision';
import { useTranscribeRun } from './transcribeViewHooks';

export function AutoTranscribeButton({ controller: c }: { controller: ProjectControllerApi }) {
  const run = useTranscribeRun(c);
  const prepareBusy = useStore(c.asr.prepare, (s) => s.prepareModelBusy || s.prepareModelCancelling);
  const blocked = shouldBlockTranscribeForLocalModelPrepare(prepareBusy, run.transcribeSource, run.onlineTranscribeReady);
  const disabled = c.busy || blocked;
  const primary = c.segments.length === 0 && !disabled && !isTranscribeBusy(c.busy, c.busyReason);
  const engaged = run.transcribeStartDialogOpen;
  return (
    <button
      type="button"
      className={`btn btn--small${primary ? ' btn--primary' : ''}${engaged ? ' btn--engaged' : ''}`}
      disabled={disabled}
      // No native tooltip while its dialog is open: the window's would cover the dialog's text.
      title={engaged ? undefined : blocked ? '模型准备中，请稍候' : '打开对话框：选择本机或在线来源并开始转录'}
      onClick={() => void c.runTranscribe()}
    >
      {blocked ? '模型准备中...' : '自动转录'}
    </button>
  );
}
