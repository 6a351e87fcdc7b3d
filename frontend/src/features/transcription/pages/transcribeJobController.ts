// Turns the open file's recording into segments: the session's source, the
// start dialog, the gate, the run (local job or one online call), loading
// the saved result back, hints and the failure diagnosis, and the stop.
import { ASR_BASE_URL } from '../../../config/env';
import { loadProjectDetail } from '../../../ipc/projectApi';
import { getLastTranscribeTimeline, projectCancelTranscribe, projectRunTranscribe } from '../ipc/transcribeApi';
import type { SegmentDto } from '../../../ipc/types/project';
import type { RunTranscribeOutcome, TranscribeTimelineSnapshot } from '../ipc/types/transcribe';
import { invalidateProjectFilesCaches } from '../../../services/welcome/projectFilesCacheBridge';
import { deriveTranscribeHints } from '../services/asrTranscribeHints';
import { countTranscribeCharacters, resolveTranscribeResultPresentation } from '../services/transcribeResultToast';
import { loadTranscribeVocabularyPreflight } from '../services/transcribeVocabularyPreflight';
import { syncSegmentStagesAfterTranscribeReload } from '../../../services/editor/segmentStagePersist';
import { awaitEnvironmentCapabilityRefresh, environmentCapabilityStore } from '../../../services/environment/environmentCapability';
import { syncOnboardingTranscribe } from '../../../services/onboarding/onboardingProgress';
import { packagedOrDev } from '../../../services/packagedUserHints';
import {
  ensureSttOnlineApiKeyForSession,
  ensureSttOnlineApiSecretForSession,
  isOnlineTranscribeReady,
  readExternalSttOnlineRuntimeConfigFromStorage,
  resolveOnlineTranscribeBlock,
  tryBuildOnlineTranscribeBridgePayload,
} from '../services/sttOnlineProviderContract';
import { STT_CONNECTION_VERIFIED_EVENT, STT_ONLINE_RUNTIME_CHANGED_EVENT } from '../services/sttOnlineSecrets';
import {
  NO_AUDIO_FOR_TRANSCRIBE_TEXT,
  reconcileTranscribeSource,
  resolveEffectiveTranscribeSource,
  storeTranscribeSource,
  type TranscribeSource,
} from '../services/transcribeSource';
import { buildTranscribeEmptyOutcomeDiag, formatTranscribeDiagSummary } from '../services/transcribeDiag';
import { pushTranscribeOutcomeActivity } from '../../../services/ui/pushActivity';
import { runDeliveryModeTranscribeAction } from '../../../services/delivery/deliveryModeChecklist';
import { pushTranscribeResultToast, toast } from '../../../services/ui/toast';
import { createTranscribeRunStore, type TranscribeRunStore } from '../stores/transcribeRunStore';
import type { LocalAsrController } from '../../localAsr';
import type { ExecuteTranscribeOptions, ExecuteTranscribeResult, TranscribeJobController } from '../contracts/transcription';
import type { TranscriptionHost } from '../contracts/transcriptionHost';
import { NO_FILE_FOR_TRANSCRIBE_TEXT, resolveTranscribeExecuteBlock } from './transcribeExecuteGate';
import { newTranscribeRunRefs, runLocalTranscribeJob } from './transcribeLocalJobRun';
import {
  isOnlineTranscribeJobId,
  isSidecarCancellableTranscribeJobId,
  isTranscribeInvokeCancelled,
  isTranscribeUserCancellation,
  newOnlineTranscribeJobId,
  TRANSCRIBE_CANCELLED_TEXT,
} from '../services/transcribePreviewState';
import { postTranscribeCancel } from './transcribeAsyncPoll';

export const TRANSCRIBE_EMPTY_RESULT_TEXT = '转写未产出可用语段。';
export const TRANSCRIBE_STOPPED_TOAST = '已停止转写，语段已恢复。';
const BUSY_TEXT = '当前有任务进行中';

export function transcribeAsyncFallbackHint(): string {
  return packagedOrDev(
    '当前侧车不支持增量转写，已回退为整段拉取。请从侧车源码启动最新版本，或用构建脚本重新打包内置侧车后再试。',
    '当前侧车不支持增量转写，已回退为整段拉取。请在「环境 → 本机 ASR」点「应用并重启侧车」或「一键准备本机 ASR」。',
  );
}

export interface TranscribeJobDeps extends TranscriptionHost {
  asr: LocalAsrController;
  cancelAutoSave(): void;
  /** After a saved result: stages re-derived, published, and recorded as the saved state. */
  onTranscribeSuccess(segments: SegmentDto[]): void;
  now?: () => number;
}


export function createTranscribeJobController(deps: TranscribeJobDeps): TranscribeJobController {
  const { ctx, publish, asr } = deps;
  const now = deps.now ?? Date.now;
  const onlineReady0 = isOnlineTranscribeReady();
  const store = createTranscribeRunStore(reconcileTranscribeSource(onlineReady0), onlineReady0);
  const refs = newTranscribeRunRefs();
  let running: Promise<unknown> | null = null;

  const set = (patch: Partial<ReturnType<TranscribeRunStore['getState']>>) => store.setState(patch);

  const effectiveSource = (): TranscribeSource => resolveEffectiveTranscribeSource(isOnlineTranscribeReady());

  // The editor's line of a start that was refused follows its cause: when the
  // engine's state changes (a model applied, a companion restarted, a key
  // stored) the reason is asked again, and cleared once nothing blocks.
  let shownBlock: string | null = null;
  const reviewShownBlock = () => {
    if (shownBlock === null) return;
    const s = ctx.get();
    if (s.error !== shownBlock) {
      shownBlock = null;
      return;
    }
    if (s.busy) return;
    const now = effectiveSource() === 'online' ? resolveOnlineTranscribeBlock() : asr.localTranscribePreflight();
    if (now === shownBlock) return;
    shownBlock = now;
    ctx.setError(now ?? '');
  };

  const recomputeOnline = () => {
    const ready = isOnlineTranscribeReady();
    const source = reconcileTranscribeSource(ready);
    set({ onlineTranscribeReady: ready, transcribeSource: source, sttOnlineRuntimeEpoch: store.getState().sttOnlineRuntimeEpoch + 1 });
    reviewShownBlock();
  };

  const refreshVocabularyLines = async () => {
    const s = ctx.get();
    if (!s.currentFileId) {
      set({ transcribeVocabularyPreflightLines: [] });
      return;
    }
    const source = effectiveSource();
    try {
      const lines = await loadTranscribeVocabularyPreflight({
        onlineMode: source === 'online' && isOnlineTranscribeReady(),
        onlineProviderId: readExternalSttOnlineRuntimeConfigFromStorage().selectedProviderId,
        catalogStatus: asr.catalog.getState().catalogStatus,
      });
      set({ transcribeVocabularyPreflightLines: lines });
    } catch {
      set({ transcribeVocabularyPreflightLines: [] });
    }
  };

  const finish = async (out: RunTranscribeOutcome, fileId: string, suppress: boolean): Promise<boolean> => {
    ctx.editor().clearUndoHistory();
    const projectId = ctx.get().current?.id ?? out.detail.project_id;
    let fileName = out.detail.name;
    try {
      const detail = await loadProjectDetail(projectId);
      deps.lifecycle.applyDetail(detail);
      invalidateProjectFilesCaches([projectId]);
      fileName = detail.files.find((f) => f.id === fileId)?.name ?? fileName;
    } catch (err) {
      ctx.setError(ctx.errorText(err));
    }
    const segments = syncSegmentStagesAfterTranscribeReload(ctx.editor().normalizeSegments(out.detail.segments ?? []));
    if (ctx.get().currentFileId === fileId) {
      publish.publishTextBulk(segments);
      deps.onTranscribeSuccess(segments);
    }
    await deps.gate().openFileNow(fileId);
    const warnings = out.warnings ?? [];
    let diag: TranscribeTimelineSnapshot | null = out.transcribe_timeline ?? null;
    if (!diag) diag = await getLastTranscribeTimeline().catch(() => null);
    const diagLines = diag ? formatTranscribeDiagSummary(diag) : [];
    const elapsedMs = now() - refs.transcribeStartedAtMs;
    const charCount = countTranscribeCharacters(segments);
    const engineHints = deriveTranscribeHints(out.engine ?? '', warnings, segments);
    const pres = resolveTranscribeResultPresentation({ segmentCount: segments.length, charCount, elapsedMs });
    set({ transcribeWarnings: warnings });
    if (!(segments.length > 0 && charCount > 0)) {
      const empty = buildTranscribeEmptyOutcomeDiag(diag, { fileId, engine: out.engine ?? '', primaryHint: engineHints[0] ?? null });
      set({ transcribeFailureDiag: empty, transcribeHints: [...engineHints, ...formatTranscribeDiagSummary(empty), ...diagLines] });
      ctx.setError(TRANSCRIBE_EMPTY_RESULT_TEXT);
      if (!suppress) {
        pushTranscribeOutcomeActivity('warning', engineHints[0] ? `${pres.summary} · ${engineHints[0]}` : pres.summary, {
          projectId,
          fileId,
          fileLabel: fileName,
          actionKind: 'open-file',
          actionLabel: '打开文件',
        });
      }
      return false;
    }
    // The timeline's lines explain notes: without a note there is nothing to show.
    set({ transcribeFailureDiag: null, transcribeHints: engineHints.length > 0 ? [...engineHints, ...diagLines] : [] });
    if (!suppress) {
      pushTranscribeResultToast(pres.summary, pres.showDeliveryModeAction ? { label: '定稿模式…', onClick: runDeliveryModeTranscribeAction } : undefined);
      syncOnboardingTranscribe();
    }
    return true;
  };

  const execute = async (o: ExecuteTranscribeOptions = {}): Promise<ExecuteTranscribeResult> => {
    const batchChild = o.batchChild === true;
    const suppress = o.suppressUserToasts ?? batchChild;
    if (!batchChild) {
      await asr.softWakeBeforeLocalTranscribe().catch(() => undefined);
      await awaitEnvironmentCapabilityRefresh().catch(() => null);
    }
    const source = effectiveSource();
    if (source === 'online') {
      await ensureSttOnlineApiKeyForSession();
      await ensureSttOnlineApiSecretForSession();
    }
    const s = ctx.get();
    const fileId = o.fileId ?? s.currentFileId;
    const block = resolveTranscribeExecuteBlock({
      batchChild,
      busy: s.busy,
      busyReason: s.busyReason,
      hasProject: s.current !== null,
      openFileId: s.currentFileId,
      targetFileId: o.fileId ?? null,
      openFileHasAudio: s.audioStoragePath !== null,
      source,
      onlineBlock: () => resolveOnlineTranscribeBlock(),
      localPreflight: () => asr.localTranscribePreflight(),
    });
    if (block === 'busy') return { ok: false, message: BUSY_TEXT };
    if (block !== null || !fileId) {
      const text = block ?? BUSY_TEXT;
      ctx.setError(text);
      shownBlock = block !== null && block !== NO_FILE_FOR_TRANSCRIBE_TEXT && block !== NO_AUDIO_FOR_TRANSCRIBE_TEXT ? block : null;
      return { ok: false, message: text };
    }
    if (!batchChild) set({ transcribeStartDialogOpen: false });
    deps.cancelAutoSave();
    if (!batchChild) ctx.beginBusy('transcribe');

    refs.pollAbort.abort();
    refs.pollAbort = new AbortController();
    ctx.setError('');
    set({ transcribeHints: [], transcribeWarnings: [], transcribeFailureDiag: null, transcribeProgress: null, transcribeCancelling: false, runSource: source });
    refs.userCancelRequested = false;
    refs.firstSegmentsLogged = false;
    refs.appliedSegmentCount = 0;
    refs.transcribeStartedAtMs = now();

    const restoreCopy = publish.getCurrentSegmentsSnapshot().map((seg) => ({ ...seg }));
    publish.publishTranscribeClear();
    try {
      const bridge = source === 'online' ? tryBuildOnlineTranscribeBridgePayload() : null;
      let out: RunTranscribeOutcome;
      if (!bridge) {
        const r = await runLocalTranscribeJob(fileId, ASR_BASE_URL.replace(/\/+$/, ''), publish, refs, (p) => set({ transcribeProgress: p }));
        out = r.out;
        if (r.usedAsyncFallback && !suppress) toast.warning(transcribeAsyncFallbackHint());
      } else {
        const requestId = newOnlineTranscribeJobId(now());
        refs.activeJobId = requestId;
        try {
          out = await projectRunTranscribe({ fileId, asrBaseUrl: ASR_BASE_URL, online: bridge, requestId });
        } finally {
          refs.activeJobId = null;
        }
      }
      const usable = await finish(out, fileId, suppress);
      return usable ? { ok: true } : { ok: false, message: TRANSCRIBE_EMPTY_RESULT_TEXT };
    } catch (err) {
      // Only the file the run cleared gets its segments back.
      if (ctx.get().currentFileId === fileId) publish.publishTranscribeRestore(restoreCopy);
      if (isTranscribeUserCancellation(err) || isTranscribeInvokeCancelled(err)) {
        set({ transcribeHints: [], transcribeWarnings: [], transcribeFailureDiag: null });
        if (!suppress) toast.info(TRANSCRIBE_STOPPED_TOAST);
        return { ok: false, message: TRANSCRIBE_STOPPED_TOAST };
      }
      const diag = await getLastTranscribeTimeline().catch(() => null);
      const text = ctx.errorText(err);
      set({ transcribeFailureDiag: diag });
      ctx.setError(text);
      return { ok: false, message: text };
    } finally {
      refs.pollAbort.abort();
      refs.activeJobId = null;
      refs.userCancelRequested = false;
      set({ transcribeCancelling: false, transcribeProgress: null });
      if (!batchChild) ctx.endBusy();
    }
  };

  const track = <T,>(p: Promise<T>): Promise<T> => {
    running = p;
    void p.finally(() => {
      if (running === p) running = null;
    });
    return p;
  };

  const controller: TranscribeJobController = {
    store,
    refs,
    async requestTranscribe() {
      const s = ctx.get();
      if (s.busy) return;
      if (!s.current || !s.currentFileId) {
        ctx.setError('请先打开一个文件后再自动转录');
        return;
      }
      recomputeOnline();
      await refreshVocabularyLines();
      set({ transcribeStartDialogOpen: true });
    },
    async confirmTranscribeStart() {
      set({ transcribeStartDialogOpen: false });
      await track(execute());
    },
    cancelTranscribeStart() {
      if (ctx.get().busy) return;
      set({ transcribeStartDialogOpen: false });
    },
    async cancelTranscribe() {
      const job = refs.activeJobId;
      const pendingRun = running;
      if (job !== null && !refs.userCancelRequested) {
        set({ transcribeCancelling: true });
        refs.userCancelRequested = true;
        refs.pollAbort.abort();
        if (isOnlineTranscribeJobId(job)) {
          await projectCancelTranscribe(job).catch(() => undefined);
        } else if (isSidecarCancellableTranscribeJobId(job)) {
          await postTranscribeCancel(ASR_BASE_URL, job).catch(() => undefined);
        }
      }
      if (pendingRun) await pendingRun.catch(() => undefined);
    },
    executeTranscribeForBatch: (o) => track(execute({ ...o, batchChild: true })),
    setTranscribeSource(source) {
      storeTranscribeSource(source, true);
      set({ transcribeSource: source });
      if (store.getState().transcribeStartDialogOpen) void refreshVocabularyLines();
    },
    setTranscribeHints: (lines) => set({ transcribeHints: lines }),
    setTranscribeWarnings: (codes) => set({ transcribeWarnings: codes }),
    setTranscribeFailureDiag: (d) => set({ transcribeFailureDiag: d }),
    applyDetailClearTranscribe() {
      if (ctx.get().busy && (ctx.get().busyReason === 'transcribe' || ctx.get().busyReason === 'batch_transcribe')) return;
      set({ transcribeHints: [], transcribeWarnings: [], transcribeFailureDiag: null, transcribeProgress: null, transcribeCancelling: false, transcribeStartDialogOpen: false });
    },
    refreshVocabularyLines,
    mount() {
      const onChange = () => recomputeOnline();
      window.addEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, onChange);
      window.addEventListener(STT_CONNECTION_VERIFIED_EVENT, onChange);
      const unsubscribe = [asr.presentation.subscribe(reviewShownBlock), environmentCapabilityStore.subscribe(reviewShownBlock)];
      recomputeOnline();
      return () => {
        for (const u of unsubscribe) u();
        window.removeEventListener(STT_ONLINE_RUNTIME_CHANGED_EVENT, onChange);
        window.removeEventListener(STT_CONNECTION_VERIFIED_EVENT, onChange);
        refs.pollAbort.abort();
        refs.activeJobId = null;
      };
    },
  };
  return controller;
}

export { TRANSCRIBE_CANCELLED_TEXT };
