// Repair of overlaps between adjacent segments, run on every list loaded
// from or sent to the back end.
import type { SegmentDto } from '../../ipc/types/project';
import { NEIGHBOUR_EPSILON_SEC, roundSec3, SEGMENT_MIN_SPAN_SEC } from './segmentGapPolicy';

/** Each adjacent overlap repaired in one forward pass on copies. */
export function trimAdjacentSegmentOverlaps(list: readonly SegmentDto[]): SegmentDto[] {
  if (list.length < 2) return [...list];
  const out = list.map((s) => ({ ...s }));
  for (let i = 0; i + 1 < out.length; i += 1) {
    const a = out[i]!;
    const b = out[i + 1]!;
    if (a.end_sec - b.start_sec <= NEIGHBOUR_EPSILON_SEC) continue;
    a.end_sec = roundSec3(b.start_sec);
    if (a.end_sec - a.start_sec < SEGMENT_MIN_SPAN_SEC) a.end_sec = roundSec3(a.start_sec + SEGMENT_MIN_SPAN_SEC);
    if (a.end_sec > b.start_sec) {
      b.start_sec = roundSec3(a.end_sec);
      if (b.end_sec - b.start_sec < SEGMENT_MIN_SPAN_SEC) b.end_sec = roundSec3(b.start_sec + SEGMENT_MIN_SPAN_SEC);
    }
  }
  return out;
}
