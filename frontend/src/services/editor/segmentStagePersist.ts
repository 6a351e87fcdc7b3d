// Stage transitions: a hand edit makes a segment manual_transcribe, an LLM
// edit ai_revised, and every save applies the pre-save patch below.
import type { SegmentDto, SegmentTextStage } from '../../ipc/types/project';
import { segmentUidOf } from './segmentUid';
import {
  normalizeSegmentFinalizeVia,
  normalizeSegmentTextStage,
  SEGMENT_STAGE_CERTAINTY_RANK,
  type SegmentFinalizeVia,
} from './segmentTextStage';

export interface StageFields {
  text_stage: SegmentTextStage;
  finalize_via: SegmentFinalizeVia | null;
}

export interface FirstProofIntent {
  segmentIdx: number;
}

export interface FinalizeIntent {
  segmentIdx: number;
  hadUnsavedDraft: boolean;
}

export interface StagePatchOptions {
  aiRevisedUids?: ReadonlySet<string> | null;
  /**
   * Segments whose stage a rule set together with their text (an undo or
   * redo, a split's left half, a merge), by uid with that text: as long as
   * the text is still that one, the stage stands.
   */
  stagePins?: ReadonlyMap<string, string> | null;
  firstProofIntent?: FirstProofIntent | null;
  finalizeIntent?: FinalizeIntent | null;
}

function withStage(s: SegmentDto, stage: SegmentTextStage, via: SegmentFinalizeVia | null): SegmentDto {
  if (s.text_stage === stage && (s.finalize_via ?? null) === via) return s;
  return { ...s, text_stage: stage, finalize_via: via };
}

export const withManualTranscribeStage = (s: SegmentDto): SegmentDto => withStage(s, 'manual_transcribe', null);
export const withAiRevisedStage = (s: SegmentDto): SegmentDto => withStage(s, 'ai_revised', null);
export const withFirstProofStage = (s: SegmentDto): SegmentDto => withStage(s, 'first_proof', null);

/** The saved segment with the same trimmed uid; for a segment without one, the saved segment at its index. */
export function savedCounterpart(
  s: SegmentDto,
  index: number,
  saved: readonly SegmentDto[],
  savedByUid?: ReadonlyMap<string, SegmentDto>,
): SegmentDto | undefined {
  const uid = segmentUidOf(s);
  if (uid === null) return saved[index];
  if (savedByUid) return savedByUid.get(uid);
  return saved.find((x) => segmentUidOf(x) === uid);
}

export function indexSavedByUid(saved: readonly SegmentDto[]): Map<string, SegmentDto> {
  const m = new Map<string, SegmentDto>();
  for (const s of saved) {
    const u = segmentUidOf(s);
    if (u !== null && !m.has(u)) m.set(u, s);
  }
  return m;
}

function mapChanged(list: SegmentDto[], fn: (s: SegmentDto, i: number) => SegmentDto): SegmentDto[] {
  let out: SegmentDto[] | null = null;
  list.forEach((s, i) => {
    const next = fn(s, i);
    if (next === s) return;
    out ??= [...list];
    out[i] = next;
  });
  return out ?? list;
}

type Pinned = (s: SegmentDto) => boolean;

/** Segments whose text differs from their saved counterpart become manual_transcribe. */
export function applyManualTranscribeStageOnTextSave(list: SegmentDto[], saved: readonly SegmentDto[], pinned: Pinned = () => false): SegmentDto[] {
  const byUid = indexSavedByUid(saved);
  return mapChanged(list, (s, i) => {
    const c = savedCounterpart(s, i, saved, byUid);
    if (!c || c.text === s.text || pinned(s)) return s;
    return withManualTranscribeStage(s);
  });
}

export function applyAiRevisedStageToUids(list: SegmentDto[], uids: ReadonlySet<string>, pinned: Pinned = () => false): SegmentDto[] {
  if (uids.size === 0) return list;
  return mapChanged(list, (s) => {
    const u = segmentUidOf(s);
    return u !== null && uids.has(u) && !pinned(s) ? withAiRevisedStage(s) : s;
  });
}

/** After a transcription replaced the segments: everything is machine text again. */
export function syncSegmentStagesAfterTranscribeReload(list: SegmentDto[]): SegmentDto[] {
  return mapChanged(list, (s) => withStage(s, 'auto_transcribe', null));
}

/** The pre-save patch: text changes, then LLM writes (neither on a pinned segment), then the first-proof and finalize intents. */
export function applyStagePatchesBeforePersist(list: SegmentDto[], saved: readonly SegmentDto[], options: StagePatchOptions = {}): SegmentDto[] {
  const restored = options.stagePins;
  const pinned: Pinned = (s) => {
    if (!restored || restored.size === 0) return false;
    const u = segmentUidOf(s);
    return u !== null && restored.get(u) === s.text;
  };
  let out = applyManualTranscribeStageOnTextSave(list, saved, pinned);
  if (options.aiRevisedUids) out = applyAiRevisedStageToUids(out, options.aiRevisedUids, pinned);
  const fp = options.firstProofIntent;
  if (fp && out[fp.segmentIdx]) {
    out = mapChanged(out, (s, i) => (i === fp.segmentIdx ? withFirstProofStage(s) : s));
  }
  const fin = options.finalizeIntent;
  if (fin && out[fin.segmentIdx]) {
    const via: SegmentFinalizeVia = fin.hadUnsavedDraft ? 'confirm_edit' : 'mark_only';
    out = mapChanged(out, (s, i) => (i === fin.segmentIdx ? withStage(s, 'finalized', via) : s));
  }
  return out;
}

/** The stage of lower certainty; equal certainty gives a's. */
export function leastConfirmedSegmentStage(a: unknown, b: unknown): SegmentTextStage {
  const sa = normalizeSegmentTextStage(a);
  const sb = normalizeSegmentTextStage(b);
  return SEGMENT_STAGE_CERTAINTY_RANK[sb] < SEGMENT_STAGE_CERTAINTY_RANK[sa] ? sb : sa;
}

export function mergeSegmentStageFields(a: Pick<SegmentDto, 'text_stage' | 'finalize_via'>, b: Pick<SegmentDto, 'text_stage' | 'finalize_via'>): StageFields {
  const stage = leastConfirmedSegmentStage(a.text_stage, b.text_stage);
  if (stage !== 'finalized') return { text_stage: stage, finalize_via: null };
  const vias = [a, b]
    .filter((s) => normalizeSegmentTextStage(s.text_stage) === 'finalized')
    .map((s) => normalizeSegmentFinalizeVia(s.finalize_via));
  const via = vias.includes('mark_only') ? 'mark_only' : vias.includes('confirm_edit') ? 'confirm_edit' : null;
  return { text_stage: stage, finalize_via: via };
}

export function inheritSplitLeftStage(parent: Pick<SegmentDto, 'text_stage' | 'finalize_via'>): StageFields {
  const stage = normalizeSegmentTextStage(parent.text_stage);
  return { text_stage: stage, finalize_via: stage === 'finalized' ? normalizeSegmentFinalizeVia(parent.finalize_via) : null };
}

/** The stage fields of a segment the editor did not author (a split's right half). */
export function newSegmentWithDefaultStage<T extends object>(s: T): T & StageFields {
  return { ...s, text_stage: 'auto_transcribe', finalize_via: null };
}

/** The stage fields of a segment the user created (inserted, drawn). */
export function newUserCreatedSegment<T extends object>(s: T): T & StageFields {
  return { ...s, text_stage: 'manual_transcribe', finalize_via: null };
}
