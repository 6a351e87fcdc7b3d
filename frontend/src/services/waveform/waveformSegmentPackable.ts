// Which segments take part in the waveform: whole-track placeholders do not.
import type { SegmentDto } from '../../ipc/types/project';

export const WAVEFORM_DOMINANT_SPAN_RATIO = 0.85;

export interface PackableSegmentPartition {
  packableIndices: number[];
  dominantSpanIndices: number[];
}

export function isPlaceholderSegment(s: Pick<SegmentDto, 'start_sec' | 'end_sec' | 'kind'>, durationSec: number): boolean {
  if (!(durationSec > 0)) return false;
  if (s.kind === 'placeholder') return true;
  if (s.kind === 'speech') return false;
  return Math.abs(s.end_sec - s.start_sec) >= WAVEFORM_DOMINANT_SPAN_RATIO * durationSec;
}

export function selectPackableSegmentIndices(
  segments: readonly Pick<SegmentDto, 'start_sec' | 'end_sec' | 'kind'>[],
  durationSec: number,
): PackableSegmentPartition {
  const packableIndices: number[] = [];
  const dominantSpanIndices: number[] = [];
  segments.forEach((s, i) => (isPlaceholderSegment(s, durationSec) ? dominantSpanIndices : packableIndices).push(i));
  return { packableIndices, dominantSpanIndices };
}

/** The indices of the whole-track placeholders. */
export function placeholderSegmentIndices(segments: readonly Pick<SegmentDto, 'start_sec' | 'end_sec' | 'kind'>[], durationSec: number): number[] {
  const out: number[] = [];
  if (!(durationSec > 0)) return out;
  for (let i = 0; i < segments.length; i += 1) if (isPlaceholderSegment(segments[i]!, durationSec)) out.push(i);
  return out;
}
