// The batch queue's pure rules: which files it takes, in which order, and
// its summary.
import type { FileSummary } from '../../../ipc/types/project';

export type BatchQueueItemStatus = 'pending' | 'running' | 'done' | 'failed' | 'skipped';

export interface BatchQueueItem {
  fileId: string;
  fileName: string;
  status: BatchQueueItemStatus;
  detail?: string;
}

export const BATCH_SKIPPED_HAS_TEXT = '已有语段，已跳过';
export const BATCH_STOPPED_DETAIL = '已停止';
export const BATCH_NOT_PROCESSED_DETAIL = '未处理（已停止）';

export function isBatchTranscribableFile(f: Pick<FileSummary, 'file_type'>): boolean {
  return f.file_type === 'paired' || f.file_type === 'audio_only';
}

/** Recordings of the project, newest update first, all pending. */
export function buildBatchQueue(files: readonly FileSummary[]): BatchQueueItem[] {
  return files
    .filter(isBatchTranscribableFile)
    .slice()
    .sort((a, b) => b.updated_at_ms - a.updated_at_ms)
    .map((f) => ({ fileId: f.id, fileName: f.name, status: 'pending' as const }));
}

export function summarizeBatchQueue(items: readonly BatchQueueItem[]): { done: number; failed: number; skipped: number; pending: number } {
  const s = { done: 0, failed: 0, skipped: 0, pending: 0 };
  for (const i of items) {
    if (i.status === 'done') s.done += 1;
    else if (i.status === 'failed') s.failed += 1;
    else if (i.status === 'skipped') s.skipped += 1;
    else s.pending += 1;
  }
  return s;
}

/** After a stop: the running item failed as stopped, the rest not processed. */
export function markBatchStopped(items: readonly BatchQueueItem[]): BatchQueueItem[] {
  return items.map((i) => {
    if (i.status === 'running') return { ...i, status: 'failed', detail: BATCH_STOPPED_DETAIL };
    if (i.status === 'pending') return { ...i, status: 'skipped', detail: BATCH_NOT_PROCESSED_DETAIL };
    return i;
  });
}

export const BATCH_STATUS_LABELS: Readonly<Record<BatchQueueItemStatus, string>> = {
  running: '转写中',
  done: '完成',
  failed: '失败',
  skipped: '跳过',
  pending: '等待',
};
