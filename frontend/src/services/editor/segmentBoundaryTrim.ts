// Repair of overlaps between adjacent segments, run on every list loaded
// from or sent to the back end.
import type { SegmentDto } from '../../ipc/types/project';
import { roundSec3 } from '../../utils/mediaSeconds';
import { NEIGHBOUR_EPSILON_SEC, SEGMENT_MIN_SPAN_SEC } from './segmentGapPolicy';

/** Each adjacent overlap repaired in one forward pass; only repaired segments are copied. */
export function trimAdjacentSegmentOverlaps(list: readonly SegmentDto[]): SegmentDto[] {
  const out = [...list];
  if (out.length < 2) return out;
  for (let i = 0; i + 1 < out.length; i += 1) {
    const a0 = out[i]!;
    const b0 = out[i + 1]!;
    if (a0.end_sec - b0.start_sec <= NEIGHBOUR_EPSILON_SEC) continue;
    const a = { ...a0 };
    const b = { ...b0 };
    a.end_sec = roundSec3(b.start_sec);
    if (a.end_sec - a.start_sec < SEGMENT_MIN_SPAN_SEC) a.end_sec = roundSec3(a.start_sec + SEGMENT_MIN_SPAN_SEC);
    if (a.end_sec > b.start_sec) {
      b.start_sec = roundSec3(a.end_sec);
      if (b.end_sec - b.start_sec < SEGMENT_MIN_SPAN_SEC) b.end_sec = roundSec3(b.start_sec + SEGMENT_MIN_SPAN_SEC);
    }
    out[i] = a;
    out[i + 1] = b;
  }
  return out;
}
