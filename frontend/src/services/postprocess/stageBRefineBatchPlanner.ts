// Stage-B proofreading sends the file in batches of a few segments and a few
// thousand characters; a local model gets smaller batches than a cloud one.
import type { RefineSegmentItem } from '../../ipc/types/postprocess';
import type { SegmentDto } from '../../ipc/types/project';
import { isLoopbackHttpBaseUrl } from '../llm/llmLoopbackUrl';

export const STAGE_B_REFINE_LOCAL_MAX_SEGMENTS = 8;
export const STAGE_B_REFINE_LOCAL_MAX_CHARS = 3_000;
export const STAGE_B_REFINE_CLOUD_MAX_SEGMENTS = 16;
export const STAGE_B_REFINE_CLOUD_MAX_CHARS = 5_000;

export interface StageBBatchLimits {
  maxSegments: number;
  maxChars: number;
}

/** Local limits when the base URL is plain HTTP on this machine, else the cloud ones. */
export function resolveStageBRefineBatchLimits(baseUrl: string | null | undefined): StageBBatchLimits {
  return isLoopbackHttpBaseUrl(baseUrl)
    ? { maxSegments: STAGE_B_REFINE_LOCAL_MAX_SEGMENTS, maxChars: STAGE_B_REFINE_LOCAL_MAX_CHARS }
    : { maxSegments: STAGE_B_REFINE_CLOUD_MAX_SEGMENTS, maxChars: STAGE_B_REFINE_CLOUD_MAX_CHARS };
}

export type { RefineSegmentItem };

/** The item sent for a segment; none for a blank uid or blank text. */
export function toRefineSegmentItem(seg: Pick<SegmentDto, 'uid' | 'start_sec' | 'end_sec' | 'text'>): RefineSegmentItem | null {
  const uid = (seg.uid ?? '').trim();
  const text = seg.text ?? '';
  if (uid === '' || text.trim() === '') return null;
  return { uid, startSec: seg.start_sec, endSec: seg.end_sec, text };
}

/**
 * Consecutive chunks: a chunk closes before an item when it already holds the
 * maximum number of segments, or when the item's trimmed length would take it
 * past the character limit. A long item alone forms a chunk of its own.
 */
export function planStageBRefineChunks(items: readonly RefineSegmentItem[], limits: StageBBatchLimits): RefineSegmentItem[][] {
  const chunks: RefineSegmentItem[][] = [];
  let current: RefineSegmentItem[] = [];
  let chars = 0;
  for (const item of items) {
    const len = item.text.trim().length;
    if (current.length >= limits.maxSegments || (current.length > 0 && chars + len > limits.maxChars)) {
      chunks.push(current);
      current = [];
      chars = 0;
    }
    current.push(item);
    chars += len;
  }
  if (current.length > 0) chunks.push(current);
  return chunks;
}

export interface StageBRefinePlan {
  /** Positions of the eligible segments: not frozen, with text. */
  eligibleIdxs: number[];
  chunks: RefineSegmentItem[][];
}

export function buildStageBRefinePlan(segments: readonly SegmentDto[], limits: StageBBatchLimits): StageBRefinePlan {
  const eligibleIdxs: number[] = [];
  const items: RefineSegmentItem[] = [];
  segments.forEach((seg, idx) => {
    if (seg.frozen || (seg.text ?? '').trim() === '') return;
    eligibleIdxs.push(idx);
    const item = toRefineSegmentItem(seg);
    if (item) items.push(item);
  });
  return { eligibleIdxs, chunks: planStageBRefineChunks(items, limits) };
}
