// Transcribes every recording of the open project one after another with
// the single run's execute function, skipping files that already have text.
import { loadFile } from '../../../ipc/projectApi';
import {
  BATCH_SKIPPED_HAS_TEXT,
  buildBatchQueue,
  isBatchTranscribableFile,
  markBatchStopped,
  summarizeBatchQueue,
  type BatchQueueItem,
} from '../services/batchTranscribeQueue';
import { awaitEnvironmentCapabilityRefresh } from '../../../services/environment/environmentCapability';
import { readStoredTranscribeSource } from '../services/transcribeSource';
import { pushBatchTranscribeFailedFileActivities, pushBatchTranscribeSummaryActivity } from '../../../services/ui/pushActivity';
import { toast } from '../../../services/ui/toast';
import type { LocalAsrController } from '../../localAsr';
import type { TranscribeJobController, BatchTranscribeQueueController } from '../contracts/transcription';
import { createBatchQueueStore } from '../stores/batchQueueStore';
import type { TranscriptionHost } from '../contracts/transcriptionHost';
import { failureText } from '../../../services/ui/humanizeInvokeError';


export function createBatchTranscribeQueueController(deps: {
  ctx: TranscriptionHost['ctx'];
  gate: TranscriptionHost['gate'];
  job: TranscribeJobController;
  asr: LocalAsrController;
  hasUnsavedEdits(): boolean;
}): BatchTranscribeQueueController {
  const { ctx, job } = deps;
  const store = createBatchQueueStore();
  let stop = false;
  let waiters: Array<() => void> = [];

  const setItem = (fileId: string, patch: Partial<BatchQueueItem>) =>
    store.setState((s) => ({ batchQueueItems: s.batchQueueItems.map((i) => (i.fileId === fileId ? { ...i, ...patch } : i)) }));

  const count = () => (ctx.get().current?.files ?? []).filter(isBatchTranscribableFile).length;

  const runQueue = async () => {
    const project = ctx.get().current;
    if (!project) return;
    let stopped = false;
    for (const item of store.getState().batchQueueItems) {
      if (stop) {
        stopped = true;
        break;
      }
      setItem(item.fileId, { status: 'running' });
      try {
        const detail = await loadFile(item.fileId);
        if (stop) {
          stopped = true;
          break;
        }
        if (detail.segments.some((s) => (s.text ?? '').trim() !== '')) {
          setItem(item.fileId, { status: 'skipped', detail: BATCH_SKIPPED_HAS_TEXT });
          continue;
        }
        await deps.gate().openFileNow(item.fileId);
        if (stop) {
          stopped = true;
          break;
        }
        const r = await job.executeTranscribeForBatch({ batchChild: true, fileId: item.fileId, suppressUserToasts: true });
        if (stop) {
          stopped = true;
          break;
        }
        if (r.ok) setItem(item.fileId, { status: 'done', detail: undefined });
        else setItem(item.fileId, { status: 'failed', detail: r.message });
      } catch (err) {
        if (stop) {
          stopped = true;
          break;
        }
        setItem(item.fileId, { status: 'failed', detail: failureText(err) });
      }
    }
    if (stopped) store.setState((s) => ({ batchQueueItems: markBatchStopped(s.batchQueueItems) }));
    const items = store.getState().batchQueueItems;
    const failed = items
      .filter((i) => i.status === 'failed')
      .map((i) => ({ projectId: project.id, fileId: i.fileId, fileLabel: i.fileName, detail: i.detail ?? '' }));
    pushBatchTranscribeFailedFileActivities(failed);
    const sum = summarizeBatchQueue(items);
    const openHub = () => void deps.gate().refreshProjectHub(project.id);
    pushBatchTranscribeSummaryActivity({ stopped, done: sum.done, skipped: sum.skipped, failed: sum.failed, projectId: project.id, openHub });
    await deps.gate().refreshProjectHub(project.id).catch(() => undefined);
  };

  return {
    store,
    batchTranscribableCount: count,
    canStartBatchTranscribe: () => count() > 0 && !ctx.get().busy && !deps.hasUnsavedEdits(),
    async startBatchTranscribe() {
      const project = ctx.get().current;
      if (!project) return;
      if (ctx.get().busy) {
        toast.error('当前有任务进行中，请稍后再试。');
        return;
      }
      if (deps.hasUnsavedEdits()) {
        toast.error('请先保存当前语段修改，再开始批量转写。');
        return;
      }
      if (readStoredTranscribeSource() === 'local') {
        await deps.asr.softWakeBeforeLocalTranscribe().catch(() => undefined);
        // Like a single run: judge readiness on a fresh snapshot, not on one taken while the page started.
        await awaitEnvironmentCapabilityRefresh().catch(() => null);
        const block = deps.asr.localTranscribePreflight();
        if (block) {
          ctx.setError(block);
          return;
        }
      }
      const queue = buildBatchQueue(ctx.get().current?.files ?? []);
      if (queue.length === 0) return;
      stop = false;
      store.setState({ batchQueueItems: queue, batchQueueOpen: true, batchTranscribeRunning: true });
      ctx.beginBusy('batch_transcribe');
      try {
        await runQueue();
      } finally {
        stop = false;
        store.setState({ batchTranscribeRunning: false });
        ctx.endBusy();
        const w = waiters;
        waiters = [];
        for (const f of w) f();
      }
    },
    async cancelBatchTranscribe() {
      if (!store.getState().batchTranscribeRunning) return;
      stop = true;
      const ended = new Promise<void>((resolve) => waiters.push(resolve));
      await job.cancelTranscribe();
      await ended;
    },
    closeBatchQueueDialog() {
      if (store.getState().batchTranscribeRunning) return;
      store.setState({ batchQueueOpen: false });
    },
  };
}
