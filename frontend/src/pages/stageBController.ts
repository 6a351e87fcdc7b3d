// Stage-B proofreading of the open file: consent once, the segments sent in
// batches (each one request the user can cancel), the proposals shown as a
// checked list, and the chosen ones written back as AI revisions. Nothing
// changes before the user confirms; a cancelled run ignores late replies.
import type { StageBSegmentChange, StageBDialogState, StageBController } from '../contracts/delivery';
import { createStore } from 'zustand/vanilla';
import { listStableCorrectionRules } from '../ipc/correctionApi';
import { llmHasStoredApiKey } from '../ipc/llmApi';
import { cancelStageBProofread, stageBProofread, type StageBDropStats, type StageBProofreadResponse } from '../ipc/postprocessApi';
import type { PostprocessRuntimeBridge } from '../ipc/types/llm';
import type { SegmentDto } from '../ipc/types/project';
import {
  getLlmApiKeyFromMemory,
  isLocalLoopbackLlmConfig,
  llmConfigHint,
  markLlmConnectionVerified,
  normalizeLlmApiKeyId,
  readLlmRuntimeConfigFromStorage,
  tryBuildPostprocessRuntimeBridge,
} from '../services/llm/llmRuntimeStorage';
import { buildSegmentCorrectionChanges, toRulePairs } from '../services/postprocess/correctionRules';
import { isPunctuationOnlyChange } from '../services/postprocess/exportPolishLines';
import { buildStageBRefinePlan, resolveStageBRefineBatchLimits } from '../services/postprocess/stageBRefineBatchPlanner';
import { extractSingleTextDiffParts } from '../services/text/textDiff';
import { toast } from '../services/ui/toast';
import { formatMediaTime } from '../utils/formatMediaTime';
import { readStoredString, writeStoredString } from '../utils/safeStorage';
import { toggleChosenRow, writeBackPreviewChanges, type WriteBackDeps } from './previewWriteBack';

export const STAGE_B_CONSENT_KEY = 'velto:auto-punctuate-consent:v1';

const EMPTY_DROPS: StageBDropStats = { parseMalformed: 0, unchanged: 0, invalid: 0, ungrounded: 0, evidenceMismatch: 0, llmHomophone: 0 };

export function stageBIgnoredCount(d: StageBDropStats): number {
  return d.parseMalformed + d.invalid + d.ungrounded + d.evidenceMismatch;
}

export function describeStageBDropSummary(d: StageBDropStats): string | null {
  const ignored = stageBIgnoredCount(d);
  const parts: string[] = [];
  if (d.llmHomophone > 0) parts.push(`${d.llmHomophone} 条同音推测已列入候选（无词表依据，请自行核对）`);
  if (d.parseMalformed > 0) parts.push(`JSON 结构不完整 ${d.parseMalformed} 条`);
  if (d.invalid > 0) parts.push(`字段无效 ${d.invalid} 条`);
  if (d.ungrounded > 0) parts.push(`改动过大或无法识别 ${d.ungrounded} 条`);
  if (d.evidenceMismatch > 0) parts.push(`依据与改动不符 ${d.evidenceMismatch} 条`);
  if (parts.length === 0) return d.unchanged > 0 ? `${d.unchanged} 条 LLM 返回但未改动正文，未计入忽略。` : null;
  let out = `${parts.join('；')}。`;
  if (d.unchanged > 0) out += `另有 ${d.unchanged} 条 LLM 返回但未改动正文。`;
  if (ignored > 0) out += '其余已忽略。';
  return out;
}

export function stageBStepErrorText(raw: string): string {
  if (raw.includes('智能改稿')) return raw;
  return raw.replace(/段界整理|词表校对|自动标点/g, '智能改稿');
}

const EVIDENCE_KIND: Record<string, string> = {
  punctuation: '标点',
  rule: '纠错记忆',
  glossary: '术语表',
  inconsistent_term: '术语统一',
  llm_homophone: '同音推测',
  homophone: '同音推测',
};

interface Evidence {
  type: string;
  ref: string;
}

function evidenceSummary(items: readonly Evidence[], punctuationOnly: boolean): string | null {
  const same = items.filter((e) => (e.type.toLowerCase() === 'punctuation') === punctuationOnly);
  if (same.length === 0) return null;
  return same
    .map((e) => {
      const kind = EVIDENCE_KIND[e.type.toLowerCase()] ?? e.type;
      return e.ref.trim() === '' ? kind : `${kind} · ${e.ref}`;
    })
    .join('；');
}

function buildChange(seg: SegmentDto, idx: number, after: string, evidence: readonly Evidence[]): StageBSegmentChange {
  const before = seg.text ?? '';
  const parts = extractSingleTextDiffParts(before, after);
  const punct = isPunctuationOnlyChange(before, after);
  return {
    segmentIdx: idx,
    segmentNumber: idx + 1,
    timeLabel: `${formatMediaTime(seg.start_sec)} – ${formatMediaTime(seg.end_sec)}`,
    uid: (seg.uid ?? '').trim(),
    beforeText: before,
    afterText: after,
    beforeHighlights: parts && parts.beforeG.endG > parts.beforeG.startG ? [parts.beforeG] : [],
    afterHighlights: parts && parts.afterG.endG > parts.afterG.startG ? [parts.afterG] : [],
    punctuateTouched: punct,
    typoTouched: !punct,
    evidenceSummary: evidenceSummary(evidence, punct),
  };
}

export interface StageBRunResult {
  changes: StageBSegmentChange[];
  provider: string;
  drops: StageBDropStats;
  stepError: string | null;
  packTruncationHint: string | null;
}

export interface StageBRunDeps {
  send(requestId: string, chunk: ReturnType<typeof buildStageBRefinePlan>['chunks'][number]): Promise<StageBProofreadResponse>;
  cancelled(): boolean;
  onRequest(requestId: string): void;
  onProgress(done: number, total: number): void;
  newRequestId(): string;
}

/** Sends the batches one after another and collects the proposals; null when cancelled. */
export async function runStageBBatches(
  segments: readonly SegmentDto[],
  runtime: PostprocessRuntimeBridge,
  deps: StageBRunDeps,
): Promise<StageBRunResult | null> {
  const plan = buildStageBRefinePlan(segments, resolveStageBRefineBatchLimits(runtime.baseUrl));
  const total = plan.chunks.length;
  const byUid = new Map<string, number>();
  for (const i of plan.eligibleIdxs) {
    const uid = (segments[i]!.uid ?? '').trim();
    if (uid !== '') byUid.set(uid, i);
  }
  const working = new Map<number, { text: string; evidence: Evidence[] }>();
  const drops: StageBDropStats = { ...EMPTY_DROPS };
  let provider = runtime.provider;
  let stepError: string | null = null;
  let packTruncationHint: string | null = null;
  deps.onProgress(0, total);
  for (let b = 0; b < total; b += 1) {
    if (deps.cancelled()) return null;
    const requestId = deps.newRequestId();
    deps.onRequest(requestId);
    let reply: StageBProofreadResponse;
    try {
      reply = await deps.send(requestId, plan.chunks[b]!);
    } catch (e) {
      if (deps.cancelled()) return null;
      stepError = stageBStepErrorText(e instanceof Error ? e.message : String(e));
      if (working.size === 0) break;
      continue;
    }
    if (deps.cancelled()) return null;
    if (reply.provider && reply.provider.trim() !== '') provider = reply.provider;
    for (const k of Object.keys(EMPTY_DROPS) as Array<keyof StageBDropStats>) drops[k] += Number(reply.dropStats?.[k] ?? 0) || 0;
    if (reply.packMeta?.truncated) {
      const g = reply.packMeta.glossaryCount;
      const r = reply.packMeta.rulesCount;
      const counts = g === undefined && r === undefined ? '' : `（已载入术语 ${g ?? '?'} 条、规则 ${r ?? '?'} 条）`;
      packTruncationHint = `词表或纠错规则条目过多，本次请求仅携带部分 Pack 上下文${counts}。若改字候选偏少，可先完成「规则纠错」或精简热词与记忆。`;
    }
    for (const item of reply.items ?? []) {
      const idx = byUid.get((item.uid ?? '').trim());
      if (idx === undefined || (item.text ?? '').trim() === '') continue;
      const cur = working.get(idx)?.text ?? segments[idx]!.text ?? '';
      if (item.text === cur) continue;
      const prev = working.get(idx)?.evidence ?? [];
      working.set(idx, { text: item.text, evidence: item.evidence ? [...prev, item.evidence] : prev });
    }
    deps.onProgress(b + 1, total);
  }
  const changes: StageBSegmentChange[] = [];
  for (const idx of plan.eligibleIdxs) {
    const w = working.get(idx);
    if (w && w.text !== (segments[idx]!.text ?? '')) changes.push(buildChange(segments[idx]!, idx, w.text, w.evidence));
  }
  return { changes, provider, drops, stepError, packTruncationHint };
}

function newRequestId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `f0-stage-b-merged-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

/** Whether an LLM request can be made now; the reason when not. */
async function ensureStageBLlmActionReady(): Promise<string | null> {
  const config = readLlmRuntimeConfigFromStorage();
  if (isLocalLoopbackLlmConfig(config)) return tryBuildPostprocessRuntimeBridge() ? null : llmConfigHint(config);
  if (getLlmApiKeyFromMemory() !== null) return null;
  const keyId = normalizeLlmApiKeyId(config.apiKeyId);
  if (!keyId) return '请在「环境 → LLM 配置」选择厂商并保存密钥。';
  try {
    if (!(await llmHasStoredApiKey(keyId))) return '本地未找到密钥，请在「环境 → LLM 配置」重新保存。';
  } catch {
    return '无法读取密钥，请在「环境 → LLM 配置」重新保存。';
  }
  return tryBuildPostprocessRuntimeBridge() ? null : llmConfigHint(config);
}

export function createStageBController(deps: WriteBackDeps): StageBController {
  const store = createStore<{ dialog: StageBDialogState }>()(() => ({ dialog: { phase: 'closed' } }));
  const { ctx } = deps;
  let seq = 0;
  let activeRequestId: string | null = null;
  let pendingHint: string | null = null;
  const set = (dialog: StageBDialogState) => store.setState({ dialog });

  const resolvePendingStageAHint = async (): Promise<string | null> => {
    try {
      const n = buildSegmentCorrectionChanges(ctx.get().segments, toRulePairs(await listStableCorrectionRules())).length;
      return n > 0 ? `检测到 ${n} 条语段仍匹配稳定纠错规则，建议先使用「规则纠错」再智能改稿。` : null;
    } catch {
      return null;
    }
  };

  const startPreview = async () => {
    const reason = await ensureStageBLlmActionReady();
    if (reason) {
      toast.warning(reason);
      set({ phase: 'closed' });
      return;
    }
    const runtime = tryBuildPostprocessRuntimeBridge();
    if (!runtime) {
      toast.warning(llmConfigHint());
      set({ phase: 'closed' });
      return;
    }
    deps.flushSegmentTextDrafts();
    ctx.setError('');
    const mine = ++seq;
    const segments = ctx.get().segments;
    set({ phase: 'loading', done: 0, total: 1, providerLabel: runtime.provider, pendingStageAHint: pendingHint });
    ctx.beginBusy('stage_b');
    try {
      const result = await runStageBBatches(segments, runtime, {
        send: (requestId, chunk) => stageBProofread({ request_id: requestId, segments: chunk, runtime }),
        cancelled: () => mine !== seq,
        onRequest: (id) => {
          activeRequestId = id;
        },
        onProgress: (done, total) => {
          if (mine === seq) set({ phase: 'loading', done, total, providerLabel: runtime.provider, pendingStageAHint: pendingHint });
        },
        newRequestId,
      });
      if (!result || mine !== seq) return;
      activeRequestId = null;
      if (result.changes.length > 0 || result.stepError === null) markLlmConnectionVerified(readLlmRuntimeConfigFromStorage());
      if (result.changes.length === 0) {
        set({ phase: 'empty', stepError: result.stepError, pendingStageAHint: pendingHint, packTruncationHint: result.packTruncationHint });
        return;
      }
      set({
        phase: 'preview',
        changes: result.changes,
        selectedSegmentIdxs: result.changes.map((c) => c.segmentIdx),
        focusedSegmentIdx: result.changes[0]!.segmentIdx,
        provider: result.provider,
        droppedUngroundedOps: stageBIgnoredCount(result.drops),
        dropDetail: describeStageBDropSummary(result.drops),
        stepError: result.stepError,
        pendingStageAHint: pendingHint,
        packTruncationHint: result.packTruncationHint,
      });
    } catch (e) {
      if (mine !== seq) return;
      set({ phase: 'closed' });
      ctx.setError(ctx.errorText(e));
    } finally {
      if (mine === seq) ctx.endBusy();
    }
  };

  return {
    store,
    async offer(blockReason) {
      if (store.getState().dialog.phase !== 'closed') return;
      if (blockReason) {
        toast.warning(blockReason);
        return;
      }
      const reason = await ensureStageBLlmActionReady();
      if (reason) {
        toast.warning(reason);
        return;
      }
      ctx.setError('');
      pendingHint = await resolvePendingStageAHint();
      if (readStoredString(STAGE_B_CONSENT_KEY) !== 'accepted') {
        const config = readLlmRuntimeConfigFromStorage();
        set({
          phase: 'consent',
          segmentCount: ctx.get().segments.filter((s) => (s.text ?? '').trim() !== '').length,
          pendingStageAHint: pendingHint,
          localLoopback: isLocalLoopbackLlmConfig(config),
        });
        return;
      }
      await startPreview();
    },
    async confirmConsent() {
      if (store.getState().dialog.phase !== 'consent') return;
      writeStoredString(STAGE_B_CONSENT_KEY, 'accepted');
      await startPreview();
    },
    toggle(idx) {
      const d = store.getState().dialog;
      if (d.phase !== 'preview') return;
      set({ ...d, selectedSegmentIdxs: toggleChosenRow(d.selectedSegmentIdxs, idx) });
    },
    focus(idx) {
      const d = store.getState().dialog;
      if (d.phase === 'preview') set({ ...d, focusedSegmentIdx: idx });
    },
    confirm() {
      const d = store.getState().dialog;
      if (d.phase !== 'preview' || d.selectedSegmentIdxs.length === 0 || ctx.get().busy) return false;
      const chosen = new Set(d.selectedSegmentIdxs);
      const ok = writeBackPreviewChanges(
        deps,
        d.changes.filter((c) => chosen.has(c.segmentIdx)),
        { aiRevised: true, saveFailedText: '改稿预览已写回，但保存失败，请稍后手动保存。' },
      );
      if (ok) set({ phase: 'closed' });
      return ok;
    },
    cancel() {
      const d = store.getState().dialog;
      if (d.phase === 'closed') return;
      const wasLoading = d.phase === 'loading';
      seq += 1;
      const id = activeRequestId;
      activeRequestId = null;
      if (id) void cancelStageBProofread(id).catch(() => undefined);
      set({ phase: 'closed' });
      if (wasLoading) ctx.endBusy();
    },
  };
}
