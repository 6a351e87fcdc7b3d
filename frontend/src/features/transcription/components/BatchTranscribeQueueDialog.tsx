// The batch queue's dialog: each file's state, the summary, and the stop.
import { IconAlertCircle, IconCheck, IconCircle, IconLoader2, IconMinus } from '@tabler/icons-react';
import { useStore } from 'zustand';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { BATCH_STATUS_LABELS, summarizeBatchQueue, type BatchQueueItemStatus } from '../services/batchTranscribeQueue';
import { CompactFloatingDialog } from '../../../components/ui/CompactFloatingDialog';
import { useTranscribeRun } from './transcribeViewHooks';

function StatusIcon({ status }: { status: BatchQueueItemStatus }) {
  if (status === 'running') return <IconLoader2 size={16} className="spin" aria-hidden />;
  if (status === 'done') return <IconCheck size={16} aria-hidden />;
  if (status === 'failed') return <IconAlertCircle size={16} aria-hidden />;
  if (status === 'skipped') return <IconMinus size={16} aria-hidden />;
  return <IconCircle size={16} aria-hidden />;
}

export function BatchTranscribeQueueDialog({ controller: c }: { controller: ProjectControllerApi }) {
  const q = useStore(c.batchQueue.store);
  const run = useTranscribeRun(c);
  if (!q.batchQueueOpen) return null;
  const sum = summarizeBatchQueue(q.batchQueueItems);
  const p = run.transcribeProgress;
  const status = q.batchTranscribeRunning
    ? p && p.windowCount > 0
      ? `转写中 · 窗 ${p.windowIndex + 1}/${p.windowCount} · ${p.segmentsTotal} 语段`
      : '请勿切换项目或关闭应用。'
    : `完成 ${sum.done} · 跳过 ${sum.skipped} · 失败 ${sum.failed}`;
  return (
    <CompactFloatingDialog
      id="batch-transcribe-queue-v1"
      title="批量转写"
      open
      onClose={c.closeBatchQueueDialog}
      canClose={() => !q.batchTranscribeRunning}
      defaultWidth={400}
      fallbackHeight={360}
      minWidth={320}
      minHeight={280}
      maxWidth={480}
      footer={
        <>
          {q.batchTranscribeRunning ? (
            <button type="button" className="btn btn--danger" onClick={() => void c.cancelBatchTranscribe()}>
              停止批量转写
            </button>
          ) : null}
          <button type="button" className="btn" disabled={q.batchTranscribeRunning} onClick={c.closeBatchQueueDialog}>
            {q.batchTranscribeRunning ? '转写进行中…' : '关闭'}
          </button>
        </>
      }
    >
      <div className="dialog-body batch-queue">
        <p className="dialog-line">按列表顺序串行转写；已有语段的文件将自动跳过。转写进行中请勿切换项目或关闭应用。</p>
        <p className="batch-queue__status" data-batch-status>
          {status}
        </p>
        <ul className="batch-queue__list" aria-live="polite">
          {q.batchQueueItems.map((i) => (
            <li key={i.fileId} className={`batch-queue__item batch-queue__item--${i.status}`} data-file-id={i.fileId}>
              <StatusIcon status={i.status} />
              <div className="batch-queue__text">
                <div className="batch-queue__name">{i.fileName}</div>
                <div className="batch-queue__detail">{i.detail ?? BATCH_STATUS_LABELS[i.status]}</div>
              </div>
            </li>
          ))}
        </ul>
        {!q.batchTranscribeRunning && sum.failed > 0 ? <p className="dialog-note dialog-note--warn">部分文件转写失败；可在编辑器中单独重试。</p> : null}
      </div>
    </CompactFloatingDialog>
  );
}
