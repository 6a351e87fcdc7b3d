// When a segment may be marked first-proofed or finalized, and whether it
// carries text the user has not saved.
import type { SegmentDto } from '../../ipc/types/project';
import { savedCounterpart } from './segmentStagePersist';
import { normalizeSegmentTextStage } from './segmentTextStage';

export const DELETE_SEGMENT_WITH_TEXT_CONFIRM = '该语段已有正文，确定删除？';

/** Line breaks (CR LF, CR, LF) read as one space each. */
export function flattenLineBreaks(text: string | null | undefined): string {
  return (text ?? '').replace(/\r\n|\r|\n/g, ' ');
}

export function segmentHasUnsavedText(list: readonly SegmentDto[], saved: readonly SegmentDto[], index: number): boolean {
  const s = list[index];
  if (!s) return false;
  const c = savedCounterpart(s, index, saved);
  return flattenLineBreaks(s.text) !== flattenLineBreaks(c?.text ?? '');
}

export function segmentHasTextContent(list: readonly SegmentDto[], index: number): boolean {
  return /\S/.test(flattenLineBreaks(list[index]?.text));
}

export function segmentCanFinalize(list: readonly SegmentDto[], index: number, busy: boolean): boolean {
  const s = list[index];
  return !busy && s !== undefined && normalizeSegmentTextStage(s.text_stage) !== 'finalized';
}

export function segmentCanMarkFirstProof(list: readonly SegmentDto[], index: number, busy: boolean): boolean {
  const s = list[index];
  if (busy || s === undefined) return false;
  const st = normalizeSegmentTextStage(s.text_stage);
  return st !== 'first_proof' && st !== 'finalized';
}
