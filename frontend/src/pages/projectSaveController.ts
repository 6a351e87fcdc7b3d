// Saving the open file's segments: stage patches, uids, order, the save, the
// reload and the new saved base. Edits made while a save is in flight are
// never lost: a live list that changed after the send stays on screen and
// stays dirty, so autosave runs again. A quiet save that the database stores
// exactly as sent is not read back: the page holds what it saved.
import type { SegmentDto } from '../ipc/types/project';
import type { SegmentMutationApi, SavePersistPipelineOptions } from '../contracts/editing';
import { dispatchTranscriptApplySegments } from '../components/editor/core/transcriptEditorViewHandle';
import { fileRestoreSegmentsFromEditLog, fileSaveSegments } from '../ipc/segmentApi';
import { loadFile, loadProjectDetail } from '../ipc/projectApi';
import { invalidateProjectFilesCaches } from '../services/welcome/projectFilesCacheBridge';
import { segmentHasUnsavedText, segmentCanFinalize, segmentCanMarkFirstProof } from '../services/editor/segmentConfirmEligible';
import { normalizeSegmentList } from '../services/editor/segmentList';
import { fileSummaryAfterSave, isStoredAsSent } from '../services/editor/segmentStoredForm';
import type { SegmentWriteLedger } from './segmentSaveWatch';
import {
  hasUnsavedSegmentChangesAgainst,
  prepareSegmentsForPersist,
  segmentsToLearnBaselineAligned,
  waitForSaveIdle,
} from '../services/editor/segmentPersist';
import { applyStagePatchesBeforePersist } from '../services/editor/segmentStagePersist';
import { normalizeSegmentTextStage } from '../services/editor/segmentTextStage';
import { ensureSegmentUids, ensureUniqueSegmentUids, segmentUidOf } from '../services/editor/segmentUid';
import { clampSegmentIndex } from '../services/selection/segmentSelection';
import { toast } from '../services/ui/toast';
import { pushEditHistoryRestoreActivity } from '../services/ui/pushActivity';
import type { SegmentDirtyState } from './segmentDirtyState';
import type { SegmentPublishApi } from './segmentPublish';
import { selectionStore } from '../stores/selectionStore';
import type { WorkspaceContext } from './workspaceCore';
import { failureText } from '../services/ui/humanizeInvokeError';

export const SAVE_NEEDS_FILE_TEXT = '请先打开一个文件后再保存';
export const SAVE_WHILE_BUSY_TEXT = '处理中，请稍候再保存';
export const SAVE_SUCCESS_TEXT = '保存成功';
export const SAVE_WAIT_TIMEOUT_TEXT = '保存语段失败：自动保存耗时过长，请稍候再试';
export const FINALIZE_FAILED_TEXT = '定稿失败：请稍候再试（可能正在自动保存）';
export const RESTORE_WHILE_BUSY_TEXT = '处理中，请稍候再恢复';
export const RESTORE_NEEDS_FILE_TEXT = '请先打开一个文件';
export const RESTORE_SAVE_PENDING_TEXT = '保存尚未结束，请稍候再恢复';
export const FIRST_PROOF_FAILED_TEXT = '标记一校失败：请稍候再试（可能正在自动保存）';
export const SAVE_WHILE_CONFLICT_TEXT = '此文件已在另一页面保存：请先选择保留哪一页面的版本，再保存';

export interface ProjectSaveController {
  saveSegments(options?: SavePersistPipelineOptions): Promise<boolean>;
  saveInFlightRef: { current: boolean };
  /** The list a save in flight has sent (as the database will hold it), or null. */
  sendingSegments(): readonly SegmentDto[] | null;
  clearAutoSaveRef: { current: (() => void) | null };
  notifySegmentsPersistedRef: { current: (() => void) | null };
  markSegmentFinalized(index: number): Promise<boolean>;
  confirmSegmentEditAndAdvance(index: number): Promise<boolean>;
  markSegmentFirstProof(index: number): Promise<boolean>;
  /** Whether this segment may be confirmed (finalized) now. */
  canConfirmSegmentEdit(index: number): boolean;
  getSavedSnapshot(): SegmentDto[];
  /**
   * Puts the file back to the snapshot of an edit-log row. Resolves false when
   * refused before anything was sent; rejects with the failure's text.
   */
  restoreEditorFromEditLog(editLogId: number): Promise<boolean>;
}

export interface ProjectSaveDeps {
  ctx: WorkspaceContext;
  publish: SegmentPublishApi;
  dirty: SegmentDirtyState;
  mutations: () => SegmentMutationApi;
  pendingAiRevisedUids: Set<string>;
  /** Segments whose stage undo, redo, a split or a merge set (uid to its text); the stage is kept while the text is. */
  stagePins?: Map<string, string>;
  setSelectedIdx(idx: number): void;
  resetUndo(): void;
  /** Counts this page's writes until the push stream announces them (several pages on one file). */
  ledger?: Pick<SegmentWriteLedger, 'run'>;
  now?: () => number;
}

const untracked: Pick<SegmentWriteLedger, 'run'> = { run: (_fileId, write) => write() };


export function createProjectSaveController(deps: ProjectSaveDeps): ProjectSaveController {
  const { ctx, publish, dirty } = deps;
  const saveInFlightRef = { current: false };
  let sending: SegmentDto[] | null = null;
  const clearAutoSaveRef: { current: (() => void) | null } = { current: null };
  const notifySegmentsPersistedRef: { current: (() => void) | null } = { current: null };
  const ledger = deps.ledger ?? untracked;
  const now = deps.now ?? Date.now;

  const indexAfterReplace = (list: readonly SegmentDto[], prevUid: string | null, prevIdx: number) => {
    const byUid = prevUid ? list.findIndex((s) => segmentUidOf(s) === prevUid) : -1;
    return byUid >= 0 ? byUid : clampSegmentIndex(Math.min(prevIdx, Math.max(0, list.length - 1)), list.length);
  };
  const selectAfterReplace = (list: readonly SegmentDto[], prevUid: string | null, prevIdx: number) =>
    deps.setSelectedIdx(indexAfterReplace(list, prevUid, prevIdx));

  async function runPipeline(fileId: string, projectId: string, options: SavePersistPipelineOptions): Promise<void> {
    const aiUids = new Set(deps.pendingAiRevisedUids);
    for (const u of options.aiRevisedUids ?? []) aiUids.add(u);
    const countHits = options.countHits ?? !(options.finalizeIntent || options.firstProofIntent);
    const saved = dirty.getSavedSnapshot();
    const restored = new Map(deps.stagePins ?? []);
    // Stages and uids go onto the live list first, so it carries them even if the save fails.
    const staged = ensureUniqueSegmentUids(
      ensureSegmentUids(
        applyStagePatchesBeforePersist(publish.getCurrentSegmentsSnapshot(), saved, {
          aiRevisedUids: aiUids,
          stagePins: restored,
          firstProofIntent: options.firstProofIntent ?? null,
          finalizeIntent: options.finalizeIntent ?? null,
        }),
      ),
    );
    const liveAtSend = publish.publishTextBulk(staged);
    const learnBaselineTexts = countHits ? (options.learnBaselineTexts ?? segmentsToLearnBaselineAligned(saved, staged)) : [];
    const sent = prepareSegmentsForPersist(staged, 0);
    const summary = ctx.get().current?.files.find((f) => f.id === fileId) ?? null;
    const media = { durationSec: summary?.duration_sec ?? null, hasMedia: ctx.get().audioStoragePath !== null || summary?.file_type !== 'text' };
    const holdsStored = options.quiet === true && isStoredAsSent(sent, media);
    sending = sent;
    await fileSaveSegments(
      {
        fileId,
        segments: sent,
        countHits,
        explicitPairs: options.explicitPairs ?? [],
        learnBaselineTexts,
        ...(options.replacedSaves ? { replacedSaves: options.replacedSaves } : {}),
      },
      { keepalive: options.keepalive === true },
    );
    let reloaded: SegmentDto[];
    if (holdsStored) {
      // What a reload would bring: the list as sent, in the form the page gives loaded lists.
      reloaded = normalizeSegmentList(sent);
      const cur = ctx.get().current;
      if (cur?.id === projectId) {
        const at = now();
        ctx.set({ current: { ...cur, updated_at_ms: at, files: cur.files.map((f) => (f.id === fileId ? fileSummaryAfterSave(f, reloaded, at) : f)) } });
      }
    } else {
      const [detail, file] = await Promise.all([loadProjectDetail(projectId), loadFile(fileId)]);
      if (ctx.get().current?.id === projectId) ctx.set({ current: detail });
      reloaded = normalizeSegmentList(file.segments);
    }
    if (ctx.get().currentFileId !== fileId) return;
    const live = publish.getCurrentSegmentsSnapshot();
    const changedSinceSend = live !== liveAtSend && hasUnsavedSegmentChangesAgainst(live, liveAtSend);
    if (!changedSinceSend && hasUnsavedSegmentChangesAgainst(live, reloaded)) {
      const prevIdx = selectionStore.getState().selectedIdx;
      const prevUid = live[prevIdx] ? segmentUidOf(live[prevIdx]!) : null;
      publish.publishStructure(reloaded);
      selectAfterReplace(reloaded, prevUid, prevIdx);
    }
    dirty.setSavedSnapshot(reloaded);
    deps.pendingAiRevisedUids.clear();
    // Stored with their stage: only a change made while the save ran still needs its pin.
    const pins = deps.stagePins;
    if (pins) for (const [uid, text] of restored) if (pins.get(uid) === text) pins.delete(uid);
  }

  async function saveSegments(options: SavePersistPipelineOptions = {}): Promise<boolean> {
    if (saveInFlightRef.current) return false;
    const s = ctx.get();
    const projectId = s.current?.id ?? null;
    const fileId = s.currentFileId;
    if (!projectId || !fileId) {
      ctx.setError(SAVE_NEEDS_FILE_TEXT);
      return false;
    }
    if (s.busy) {
      ctx.setError(SAVE_WHILE_BUSY_TEXT);
      return false;
    }
    // While the user is asked which version stays, nothing is stored over the
    // other page's save (the answer stores it, with the question closed), or
    // that page's text would go without anyone choosing it or that page told.
    if (s.saveConflict !== null && s.saveConflict.fileId === fileId) {
      ctx.setError(SAVE_WHILE_CONFLICT_TEXT);
      return false;
    }
    clearAutoSaveRef.current?.();
    saveInFlightRef.current = true;
    ctx.setError('');
    try {
      await ledger.run(fileId, async () => {
        deps.mutations().flushTranscriptTextProjection();
        await runPipeline(fileId, projectId, options);
      });
      notifySegmentsPersistedRef.current?.();
      invalidateProjectFilesCaches([projectId]);
      if (!options.quiet) toast.success(SAVE_SUCCESS_TEXT);
      return true;
    } catch (err) {
      ctx.setError(failureText(err));
      return false;
    } finally {
      saveInFlightRef.current = false;
      sending = null;
    }
  }

  type Intent = 'finalize' | 'firstProof';

  async function confirmStage(index: number, intent: Intent): Promise<boolean> {
    const s = ctx.get();
    if (!s.current || !s.currentFileId || s.busy) return false;
    const list = publish.getCurrentSegmentsSnapshot();
    const seg = list[index];
    if (!seg) return false;
    const stage = normalizeSegmentTextStage(seg.text_stage);
    if (intent === 'finalize' ? stage === 'finalized' : stage === 'first_proof' || stage === 'finalized') return true;
    const allowed = intent === 'finalize' ? segmentCanFinalize(list, index, s.busy) : segmentCanMarkFirstProof(list, index, s.busy);
    if (!allowed) return false;
    if (s.saveConflict !== null && s.saveConflict.fileId === s.currentFileId) {
      toast.warning(SAVE_WHILE_CONFLICT_TEXT);
      return false;
    }
    clearAutoSaveRef.current?.();
    deps.mutations().flushTranscriptTextProjection();
    const hadUnsaved = segmentHasUnsavedText(publish.getCurrentSegmentsSnapshot(), dirty.getSavedSnapshot(), index);
    const options: SavePersistPipelineOptions = {
      quiet: true,
      countHits: hadUnsaved,
      ...(intent === 'finalize' ? { finalizeIntent: { segmentIdx: index, hadUnsavedDraft: hadUnsaved } } : { firstProofIntent: { segmentIdx: index } }),
    };
    for (let attempt = 0; attempt < 2; attempt += 1) {
      if (saveInFlightRef.current && !(await waitForSaveIdle(saveInFlightRef))) {
        toast.warning(SAVE_WAIT_TIMEOUT_TEXT);
        return false;
      }
      if (await saveSegments(options)) return true;
      if (!saveInFlightRef.current) break;
    }
    toast.warning(intent === 'finalize' ? FINALIZE_FAILED_TEXT : FIRST_PROOF_FAILED_TEXT);
    return false;
  }

  async function restoreEditorFromEditLog(editLogId: number): Promise<boolean> {
    const s = ctx.get();
    if (s.busy) {
      toast.warning(RESTORE_WHILE_BUSY_TEXT);
      return false;
    }
    const fileId = s.currentFileId;
    if (!fileId) {
      toast.warning(RESTORE_NEEDS_FILE_TEXT);
      return false;
    }
    if (!(await waitForSaveIdle(saveInFlightRef))) {
      ctx.setError(RESTORE_SAVE_PENDING_TEXT);
      return false;
    }
    clearAutoSaveRef.current?.();
    saveInFlightRef.current = true;
    ctx.beginBusy('save');
    ctx.setError('');
    try {
      deps.resetUndo();
      const prevIdx = selectionStore.getState().selectedIdx;
      const live = publish.getCurrentSegmentsSnapshot();
      const prevUid = live[prevIdx] ? segmentUidOf(live[prevIdx]!) : null;
      const file = await ledger.run(fileId, async () => {
        await fileRestoreSegmentsFromEditLog(fileId, editLogId);
        return loadFile(fileId);
      });
      if (ctx.get().currentFileId !== fileId) return true;
      const reloaded = normalizeSegmentList(file.segments);
      // Given to the editor itself: a focused editor keeps its own text against a plain publish.
      const sel = indexAfterReplace(reloaded, prevUid, prevIdx);
      dispatchTranscriptApplySegments(reloaded, sel);
      publish.publishStructure(reloaded);
      deps.setSelectedIdx(sel);
      dirty.setSavedSnapshot(reloaded);
      deps.stagePins?.clear();
      notifySegmentsPersistedRef.current?.();
      const project = ctx.get().current;
      if (project) {
        invalidateProjectFilesCaches([project.id]);
        const name = project.files.find((f) => f.id === fileId)?.name?.trim() || project.name.trim();
        pushEditHistoryRestoreActivity({ projectId: project.id, fileId, fileLabel: name });
      } else {
        toast.success('已恢复到所选版本');
      }
      return true;
    } catch (err) {
      const text = failureText(err);
      ctx.setError(text);
      throw new Error(text);
    } finally {
      saveInFlightRef.current = false;
      ctx.endBusy();
    }
  }

  return {
    saveSegments,
    restoreEditorFromEditLog,
    canConfirmSegmentEdit: (i) => segmentCanFinalize(publish.getCurrentSegmentsSnapshot(), i, ctx.get().busy),
    getSavedSnapshot: () => dirty.getSavedSnapshot(),
    saveInFlightRef,
    sendingSegments: () => sending,
    clearAutoSaveRef,
    notifySegmentsPersistedRef,
    markSegmentFinalized: (i) => confirmStage(i, 'finalize'),
    confirmSegmentEditAndAdvance: (i) => confirmStage(i, 'finalize'),
    markSegmentFirstProof: (i) => confirmStage(i, 'firstProof'),
  };
}
