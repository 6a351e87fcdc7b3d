// The working stage of a segment's text: vocabulary, labels and normalising.
import type { SegmentDto, SegmentTextStage } from '../../ipc/types/project';

export type SegmentFinalizeVia = 'confirm_edit' | 'mark_only';

export const SEGMENT_TEXT_STAGES: readonly SegmentTextStage[] = [
  'auto_transcribe',
  'ai_revised',
  'manual_transcribe',
  'first_proof',
  'finalized',
];

export const DEFAULT_SEGMENT_TEXT_STAGE: SegmentTextStage = 'auto_transcribe';

export const SEGMENT_STAGE_CERTAINTY_RANK: Readonly<Record<SegmentTextStage, number>> = {
  auto_transcribe: 0,
  ai_revised: 1,
  manual_transcribe: 2,
  first_proof: 3,
  finalized: 4,
};

const CATEGORY: Readonly<Record<SegmentTextStage, string>> = {
  auto_transcribe: '机转',
  ai_revised: 'AI改',
  manual_transcribe: '手改',
  first_proof: '一校',
  finalized: '定稿',
};

const TOOLTIP: Readonly<Record<Exclude<SegmentTextStage, 'finalized'>, string>> = {
  auto_transcribe: '自动转写，待改稿',
  ai_revised: 'AI 改稿已写回，待改稿或定稿',
  manual_transcribe: '手动转写，已保存，待确认定稿',
  first_proof: '已完成一校，待定稿',
};

export function isSegmentTextStage(v: unknown): v is SegmentTextStage {
  return typeof v === 'string' && (SEGMENT_TEXT_STAGES as readonly string[]).includes(v);
}

export function normalizeSegmentTextStage(v: unknown): SegmentTextStage {
  return isSegmentTextStage(v) ? v : DEFAULT_SEGMENT_TEXT_STAGE;
}

export function normalizeSegmentFinalizeVia(v: unknown): SegmentFinalizeVia | null {
  return v === 'confirm_edit' || v === 'mark_only' ? v : null;
}

/** The segment with its stage and finalize mark normalised (the same object when already normal). */
export function withDefaultSegmentStage(s: SegmentDto): SegmentDto {
  const stage = normalizeSegmentTextStage(s.text_stage);
  const via = normalizeSegmentFinalizeVia(s.finalize_via);
  if (s.text_stage === stage && (s.finalize_via ?? null) === via) return s;
  return { ...s, text_stage: stage, finalize_via: via };
}

export interface SegmentStageLabels {
  category: string;
  tooltip: string;
}

export function resolveSegmentStageLabels(stage: unknown, finalizeVia?: unknown): SegmentStageLabels {
  const st = normalizeSegmentTextStage(stage);
  if (st === 'finalized') {
    return {
      category: CATEGORY.finalized,
      tooltip: normalizeSegmentFinalizeVia(finalizeVia) === 'confirm_edit' ? '已定稿（已确认改词）' : '已定稿（已标记认可）',
    };
  }
  return { category: CATEGORY[st], tooltip: TOOLTIP[st] };
}

export function segmentStageChipModifier(stage: unknown): string {
  return `seg-row-stage-chip--${normalizeSegmentTextStage(stage)}`;
}
