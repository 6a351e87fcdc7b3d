// The shape every segment list has once loaded: explicit kinds, present and
// unique uids, known text stages, time order with idx equal to the position,
// and no overlap between neighbours.
import type { SegmentDto } from '../../ipc/types/project';
import { trimAdjacentSegmentOverlaps } from './segmentBoundaryTrim';
import { normalizeSegmentFinalizeVia, normalizeSegmentTextStage } from './segmentTextStage';
import { createSegmentUid } from './segmentUid';

export { SEGMENT_MIN_SPAN_SEC } from './segmentGapPolicy';
export { roundSec3 as roundSec } from '../../utils/mediaSeconds';
export { createSegmentUid } from './segmentUid';
export { trimAdjacentSegmentOverlaps } from './segmentBoundaryTrim';

export interface NormalizeSegmentListOptions {
  /**
   * The list is a file's as the store holds it, whose index keeps a file's
   * uids unique: only an empty uid is replaced, and the uids are not checked
   * against each other (a set of 5,000 fresh strings is most of the cost).
   */
  storedUids?: boolean;
}

export function normalizeSegmentList(input: readonly SegmentDto[], opts: NormalizeSegmentListOptions = {}): SegmentDto[] {
  // Trimming can make two stored uids one (the index compares them untrimmed): such a list is checked in full.
  const trusted = opts.storedUids === true && input.every((s) => s.uid == null || s.uid === s.uid.trim() || s.uid.trim() === '');
  const seen = trusted ? null : new Set<string>();
  // A segment that is already in shape is kept as it is: loading a long file copies nothing it need not.
  const rows = input.map((s) => {
    const kind = s.kind === 'speech' || s.kind === 'placeholder' ? s.kind : s.detail === 'funasr_whole_track_fallback' ? 'placeholder' : 'speech';
    let uid = (s.uid ?? '').trim();
    if (uid === '' || seen?.has(uid)) uid = createSegmentUid();
    seen?.add(uid);
    const stage = normalizeSegmentTextStage(s.text_stage);
    const via = normalizeSegmentFinalizeVia(s.finalize_via);
    if (s.kind === kind && s.uid === uid && s.text_stage === stage && s.finalize_via === via) return s;
    return { ...s, kind, uid, text_stage: stage, finalize_via: via } as SegmentDto;
  });
  let sorted = true;
  for (let i = 1; i < rows.length && sorted; i += 1) {
    const a = rows[i - 1]!;
    const b = rows[i]!;
    if (a.start_sec > b.start_sec || (a.start_sec === b.start_sec && a.end_sec > b.end_sec)) sorted = false;
  }
  const ordered = sorted
    ? rows
    : rows
        .map((seg, order) => ({ seg, order }))
        .sort((a, b) => a.seg.start_sec - b.seg.start_sec || a.seg.end_sec - b.seg.end_sec || a.order - b.order)
        .map((r) => r.seg);
  return trimAdjacentSegmentOverlaps(ordered.map((seg, idx) => (seg.idx === idx ? seg : { ...seg, idx })));
}

/**
 * A loaded reply's segments, in place, with the finalize mark the back end
 * leaves out when there is none: the reply is the caller's own, and a segment
 * already in shape is then kept by the normalisation instead of copied (the
 * copy would add the same field, in the same place).
 */
export function fillMissingFinalizeMarks(list: SegmentDto[]): SegmentDto[] {
  for (const s of list) if (s.finalize_via === undefined) s.finalize_via = null;
  return list;
}

/** The list renumbered 0..n-1 (copies only where idx changes). */
export function renumberSegments(list: readonly SegmentDto[]): SegmentDto[] {
  return list.map((s, i) => (s.idx === i ? s : { ...s, idx: i }));
}
