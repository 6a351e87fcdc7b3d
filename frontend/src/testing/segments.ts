// Segment rows for unit tests: a plain speech segment with every field set,
// the caller's changes on top.
import type { SegmentDto } from '../ipc/types/project';

export function makeSegment(over: Partial<SegmentDto> & Pick<SegmentDto, 'idx' | 'start_sec' | 'end_sec'>): SegmentDto {
  return {
    uid: `u${over.idx}`,
    text: '',
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: 'speech',
    text_stage: 'auto_transcribe',
    finalize_via: null,
    annotation: null,
    frozen: false,
    ...over,
  };
}
