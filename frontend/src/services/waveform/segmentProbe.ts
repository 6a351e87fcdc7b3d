// Developer aid: the segments the waveform draws within a time window, read
// from the console as window.__veltoSegmentProbe(t0, t1). The band canvas
// registers its live segment list while it is mounted.
import type { SegmentDto } from '../../ipc/types/project';
import { fillPageSlot, pageSlot } from '../pageSlots';

export const SEGMENT_PROBE_NO_SOURCE = 'no segments source — open Editor first';

export interface SegmentProbeRow {
  i: number;
  start: number;
  end: number;
  text: string;
  stage: string | null;
  low: boolean;
}

export type SegmentProbeResult = { rows: SegmentProbeRow[]; count: number } | { error: string; rows: [] };

/** The live segment list, until the release. */
export function registerSegmentProbeSource(reader: () => readonly SegmentDto[]): () => void {
  return fillPageSlot('segmentProbeSource', reader);
}

/** Every segment that ends after the window's start and starts before its end (t0 and t1 in either order). */
export function probeSegmentsInTimeWindow(segments: readonly SegmentDto[], t0: number, t1: number): SegmentProbeRow[] {
  const lo = Math.min(t0, t1);
  const hi = Math.max(t0, t1);
  const rows: SegmentProbeRow[] = [];
  segments.forEach((s, i) => {
    if (!(s.end_sec > lo && s.start_sec < hi)) return;
    rows.push({ i, start: s.start_sec, end: s.end_sec, text: Array.from(s.text ?? '').slice(0, 24).join(''), stage: s.text_stage ?? null, low: Boolean(s.low_confidence) });
  });
  return rows;
}

export function runSegmentProbe(t0: number, t1: number): SegmentProbeResult {
  const source = pageSlot('segmentProbeSource');
  if (!source) return { error: SEGMENT_PROBE_NO_SOURCE, rows: [] };
  const rows = probeSegmentsInTimeWindow(source(), t0, t1);
  console.info(`[segment-probe] ${Math.min(t0, t1)}–${Math.max(t0, t1)} s: ${rows.length} rows`, rows);
  return { rows, count: rows.length };
}
