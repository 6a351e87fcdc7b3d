// The companion's model download: start, poll every second, one automatic
// resume after a network failure or a stall, cancellation, and the failure
// texts. All state goes to the preparation store.
import {
  buildPrepareJobPresentation,
  computePrepareModelProgress,
  describePrepareModelFailure,
  isPrepareStalled,
  isResumablePrepareCode,
  modelNeedsPunctuation,
  normalizePrepareErrorCode,
  parseSidecarPrepareStatus,
  PREPARE_DEADLINE_MS,
  PREPARE_INSTALL_MESSAGE_THROTTLE_MS,
  PREPARE_RESUME_PAUSE_MS,
  PREPARE_STATUS_POLL_MS,
  PREPARE_STATUS_RETRY_DELAY_MS,
  PREPARE_STATUS_TIMEOUT_MS,
  PREPARE_STATUS_TRANSIENT_RETRIES,
  prepareInstallMessage,
  type SidecarPrepareStatus,
} from '../services/prepareJobPresentation';
import { companionUrl, isAbortError, loopbackFetch, readJsonBody } from '../services/loopbackFetch';
import type { PrepareModelStore } from '../stores/prepareModelStore';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import { sleep } from '../../../utils/sleep';

export const PREPARE_STOPPED_TEXT = '已停止后台模型准备。未完成部分可在联网后重新点「一键准备」（支持断点续传）。';

export interface PrepareJobContext {
  store: PrepareModelStore;
  base: string;
  hubModelId: string;
  label: string;
  force: boolean;
  allowResume: boolean;
  /** The default companion address, where the installation's pack is the source. */
  pack: boolean;
  signal: AbortSignal;
  stopRequested(): boolean;
  clearStopRequest(): void;
  lightRefresh(): Promise<void>;
  toast(kind: 'info' | 'success' | 'warning' | 'error', message: string): void;
  /** The bytes in the model cache as last read (null when unknown). */
  modelCacheBytes?: () => number | null;
  now?: () => number;
  /** Resolves after `ms`, or rejects with an abort error when the signal fires. */
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>;
}

type RoundEnd = 'end' | { resume: string };

export async function runPrepareModelSidecarJob(ctx: PrepareJobContext): Promise<void> {
  const now = ctx.now ?? Date.now;
  const pause = ctx.sleep ?? sleep;
  const { store } = ctx;
  const set = (patch: Partial<ReturnType<PrepareModelStore['getState']>>) => store.setState(patch);
  // Whether any byte of the model ever reached the disk: an empty cache and a
  // job that wrote nothing has nothing to resume from.
  let wroteBytes = false;
  const nothingDownloaded = () => !wroteBytes && ctx.modelCacheBytes?.() === 0;
  const fail = (code: string) =>
    set({ prepareModelFailure: describePrepareModelFailure(code, ctx.pack, { nothingDownloaded: nothingDownloaded() }) });
  const setProgress = (value: number) => {
    const p = Math.min(99, Math.max(0, Math.round(value)));
    set({ prepareModelProgress: p, jobLabel: buildPrepareJobPresentation(p, store.getState().prepareModelCancelling, false).label });
  };
  const endStopped = (server: number | null, withToast: boolean) => {
    ctx.clearStopRequest();
    const p = Math.max(server ?? 0, store.getState().prepareModelProgress);
    set({ prepareModelCancelling: false, prepareModelProgress: Math.min(99, p), funasrInstallMessage: PREPARE_STOPPED_TEXT });
    if (withToast) ctx.toast('info', '已取消模型准备。可稍后重新点「一键准备」续传。');
  };

  const post = async (path: string, body: unknown) =>
    loopbackFetch(companionUrl(path, ctx.base), {
      method: 'POST',
      body: body === undefined ? null : JSON.stringify(body),
      signal: ctx.signal,
      loopbackTimeoutMs: 900_000,
    });

  const readStatus = async (): Promise<SidecarPrepareStatus> => {
    let lastErr: unknown = null;
    for (let attempt = 0; attempt < PREPARE_STATUS_TRANSIENT_RETRIES; attempt += 1) {
      if (ctx.signal.aborted) throw new DOMException('Aborted', 'AbortError');
      try {
        const res = await loopbackFetch(companionUrl('/v1/models/prepare-status', ctx.base), {
          signal: ctx.signal,
          loopbackTimeoutMs: PREPARE_STATUS_TIMEOUT_MS,
        });
        return parseSidecarPrepareStatus(await readJsonBody(res));
      } catch (err) {
        if (isAbortError(err) && ctx.signal.aborted) throw err;
        lastErr = err;
        if (attempt + 1 < PREPARE_STATUS_TRANSIENT_RETRIES) await pause(PREPARE_STATUS_RETRY_DELAY_MS, ctx.signal);
      }
    }
    throw lastErr instanceof Error ? lastErr : new Error(failureText(lastErr));
  };

  const doneMessage = (s: SidecarPrepareStatus): string => {
    const lines = [`${ctx.label} 与必需辅助模型已准备（或已在缓存中）。`];
    const r = s.result;
    if (r?.warnings.length) lines.push(`提示：${r.warnings.join('；')}`);
    if (r?.path) lines.push(`缓存路径：${r.path}`);
    if (r?.vad_path) lines.push(`VAD 路径：${r.vad_path}`);
    if (r?.punc_path) lines.push(`标点模型路径：${r.punc_path}`);
    if (modelNeedsPunctuation(ctx.hubModelId) && !r?.punc_path) {
      lines.push('警告：侧车未返回标点模型路径（punc_path），多为旧版 velto-asr。请点「重试内置侧车」后再次校验，否则长音频可能只有整轨单语段。');
    }
    return lines.join('\n');
  };

  const round = async (index: number): Promise<RoundEnd> => {
    const canResume = index === 0 && ctx.allowResume;
    const res = await post('/v1/models/prepare/async', { model_id: ctx.hubModelId, force: ctx.force || index > 0 });
    const body = await readJsonBody(res);
    if (res.status < 200 || res.status >= 300) {
      const detail = typeof body.detail === 'string' ? body.detail : '';
      const code = res.status === 507 ? 'model_prepare_disk_full' : detail ? normalizePrepareErrorCode(detail) : `http_${res.status}`;
      set({ funasrInstallMessage: '' });
      fail(code);
      return 'end';
    }
    if (body.started !== true && body.reason === 'already_running') set({ funasrInstallMessage: '已有模型下载任务在进行，正在同步进度…' });
    else if (body.started !== true && body.reason === 'prepare_stuck') {
      set({
        prepareModelFailure: {
          headline: '模型下载未能重启',
          tips: ['上一段下载仍在侧车中运行。请稍候、点「取消下载」，或重启侧车后再试。', '若进度长时间不动，可取消后重新点「一键准备」（支持断点续传）。'],
        },
      });
      return 'end';
    }

    const start = now();
    const deadline = start + PREPARE_DEADLINE_MS;
    let stage = '';
    let stageStart = start;
    let lastPercent = store.getState().prepareModelProgress;
    let percentChangedAt = start;
    let lastMessageAt = -Infinity;
    while (now() < deadline) {
      if (ctx.signal.aborted) throw new DOMException('Aborted', 'AbortError');
      const s = await readStatus();
      if ((s.downloadedBytes ?? 0) > 0) wroteBytes = true;
      if (s.phase === 'running') {
        if (ctx.stopRequested()) {
          set({
            prepareModelCancelling: true,
            funasrInstallMessage: '正在取消下载，等待侧车结束当前传输…',
            jobLabel: buildPrepareJobPresentation(store.getState().prepareModelProgress, true, false).label,
          });
        } else {
          if (s.message !== stage) {
            stage = s.message;
            stageStart = now();
          }
          const next = computePrepareModelProgress(s, now() - stageStart, store.getState().prepareModelProgress);
          if (next !== lastPercent) {
            lastPercent = next;
            percentChangedAt = now();
          }
          setProgress(next);
          if (now() - lastMessageAt >= PREPARE_INSTALL_MESSAGE_THROTTLE_MS) {
            lastMessageAt = now();
            set({ funasrInstallMessage: prepareInstallMessage(stage, ctx.label, now() - stageStart) });
          }
          const stalled = isPrepareStalled({
            cancelling: false,
            phase: s.phase,
            percentChangedAtMs: percentChangedAt,
            nowMs: now(),
            serverReportsPercent: s.progressPercent !== null,
            progress: next,
          });
          if (stalled && canResume) return { resume: '网络中断，正在从已下载部分续传…' };
        }
      } else if (s.phase === 'idle') {
        if (now() - start <= 4_000) {
          stage = 'starting';
          set({ funasrInstallMessage: '正在启动后台下载任务，请稍候…' });
        } else set({ funasrInstallMessage: '模型准备状态仍为 idle：请重新检测 ASR 服务，或回到「一键准备本机 ASR」后再试。' });
      } else if (s.phase === 'done') {
        set({ prepareModelProgress: 100, jobLabel: '', funasrInstallMessage: doneMessage(s) });
        await ctx.lightRefresh();
        return 'end';
      } else if (s.phase === 'cancelled') {
        endStopped(s.progressPercent, true);
        await ctx.lightRefresh();
        return 'end';
      } else if (s.phase === 'error') {
        const code = normalizePrepareErrorCode(s.errorCode);
        if (canResume && !ctx.stopRequested() && isResumablePrepareCode(code) && !nothingDownloaded()) return { resume: '网络中断，正在从已下载部分续传…' };
        if (ctx.stopRequested()) {
          endStopped(s.progressPercent, false);
          return 'end';
        }
        set({ funasrInstallMessage: '' });
        fail(code);
        return 'end';
      } else {
        set({ funasrInstallMessage: '无法读取模型准备状态，请确认 velto-asr 已升级后重试。' });
      }
      await pause(PREPARE_STATUS_POLL_MS, ctx.signal);
    }
    if (ctx.stopRequested()) {
      endStopped(null, false);
      return 'end';
    }
    fail('client_timeout');
    return 'end';
  };

  const guarded = async (index: number): Promise<RoundEnd> => {
    try {
      return await round(index);
    } catch (err) {
      if (isAbortError(err) || ctx.signal.aborted) {
        if (ctx.stopRequested()) {
          ctx.clearStopRequest();
          set({ funasrInstallMessage: '已取消等待模型下载。', prepareModelCancelling: false });
          ctx.toast('info', '已取消模型下载。');
        }
        return 'end';
      }
      if (index === 0 && ctx.allowResume && !ctx.stopRequested()) return { resume: '连接侧车失败，正在从已下载部分续传…' };
      fail('fetch_failed');
      return 'end';
    }
  };

  let outcome = await guarded(0);
  if (outcome === 'end') return;
  // The one resume: what finished stays on disk, the restart asks with force.
  if (ctx.stopRequested()) {
    set({ funasrInstallMessage: PREPARE_STOPPED_TEXT });
    return;
  }
  try {
    await post('/v1/models/prepare-cancel', undefined);
  } catch {
    // a companion that cannot cancel still gets the new start
  }
  set({ prepareModelFailure: null, funasrInstallMessage: outcome.resume });
  try {
    await pause(PREPARE_RESUME_PAUSE_MS, ctx.signal);
  } catch {
    return;
  }
  outcome = await guarded(1);
}
