// The overlap policy for a new range drawn on the waveform.
import type { SegmentDto } from '../../ipc/types/project';
import { roundSec3, type TimeBounds } from '../../utils/mediaSeconds';
import { SEGMENT_MIN_SPAN_SEC } from './segmentGapPolicy';

export type SegmentOverlapPolicy = 'trim' | 'reject' | 'allow';
export const OVERLAP_EPSILON_SEC = 0.02;

type Span = Pick<SegmentDto, 'start_sec' | 'end_sec'>;

/** Two ranges overlap when they share strictly more than `minShared`. */
export function segmentTimeRangesOverlap(a: TimeBounds, b: TimeBounds, minShared = OVERLAP_EPSILON_SEC): boolean {
  const aLo = Math.min(a.startSec, a.endSec);
  const aHi = Math.max(a.startSec, a.endSec);
  const bLo = Math.min(b.startSec, b.endSec);
  const bHi = Math.max(b.startSec, b.endSec);
  return Math.min(aHi, bHi) - Math.max(aLo, bLo) > minShared;
}

function sortedSpans(segments: readonly Span[]): TimeBounds[] {
  return segments
    .filter((s) => Number.isFinite(s.start_sec) && Number.isFinite(s.end_sec))
    .map((s) => ({ startSec: Math.min(s.start_sec, s.end_sec), endSec: Math.max(s.start_sec, s.end_sec) }))
    .sort((a, b) => a.startSec - b.startSec);
}

function overlapsAny(range: TimeBounds, spans: readonly TimeBounds[]): boolean {
  return spans.some((s) => segmentTimeRangesOverlap(range, s));
}

/** Fits the range into the gaps by cutting the smaller side of each segment it reaches into. */
export function clampCreateRangeClearOfSegments(
  segments: readonly Span[],
  lo: number,
  hi: number,
  minSpan = SEGMENT_MIN_SPAN_SEC,
): TimeBounds | null {
  let a = Math.min(lo, hi);
  let b = Math.max(lo, hi);
  if (b - a < minSpan) return null;
  const spans = sortedSpans(segments);
  for (let pass = 0; pass <= spans.length; pass += 1) {
    let moved = false;
    for (const s of spans) {
      if (b <= s.startSec + OVERLAP_EPSILON_SEC || a >= s.endSec - OVERLAP_EPSILON_SEC) continue;
      if (Math.min(b, s.endSec) - Math.max(a, s.startSec) <= OVERLAP_EPSILON_SEC) continue;
      if (s.endSec - a <= b - s.startSec) a = s.endSec;
      else b = s.startSec;
      moved = true;
      if (b - a < minSpan) return null;
    }
    if (!moved) break;
  }
  const range = { startSec: a, endSec: b };
  if (overlapsAny(range, spans)) return null;
  return { startSec: roundSec3(a), endSec: roundSec3(b) };
}

export function resolveCreateRangeForPolicy(
  segments: readonly Span[],
  lo: number,
  hi: number,
  policy: SegmentOverlapPolicy = 'trim',
  minSpan = SEGMENT_MIN_SPAN_SEC,
): TimeBounds | null {
  const a = Math.min(lo, hi);
  const b = Math.max(lo, hi);
  if (b - a < minSpan) return null;
  const rounded = { startSec: roundSec3(a), endSec: roundSec3(b) };
  if (policy === 'allow') return rounded;
  if (policy === 'reject') return overlapsAny({ startSec: a, endSec: b }, sortedSpans(segments)) ? null : rounded;
  return clampCreateRangeClearOfSegments(segments, a, b, minSpan);
}

export function describeCreateRangePolicyFailure(
  policy: SegmentOverlapPolicy,
  lo: number,
  hi: number,
  segments: readonly Span[],
  minSpan = SEGMENT_MIN_SPAN_SEC,
): string {
  const a = Math.min(lo, hi);
  const b = Math.max(lo, hi);
  if (b - a < minSpan) return '选区过短。';
  if (policy === 'reject') return '选区与已有语段重叠。';
  if (policy === 'allow') return '选区过短。';
  if (overlapsAny({ startSec: a, endSec: b }, sortedSpans(segments))) return '选区与已有语段重叠，或空隙不足以容纳新语段。';
  return '空隙不足以容纳新语段。';
}
