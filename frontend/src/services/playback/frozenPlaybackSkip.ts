// Global playback jumps over frozen segments: their spans, joined where they
// touch, are windows the playhead skips to the end of.
import type { SegmentDto } from '../../ipc/types/project';
import { segmentSpanBounds } from './transportTargetTime';

export const FROZEN_SKIP_EPSILON_SEC = 0.02;

export interface FrozenWindow {
  start: number;
  end: number;
}

type Frozenable = Pick<SegmentDto, 'start_sec' | 'end_sec'> & { frozen?: boolean | null };

export const isSegmentFrozen = (s: { frozen?: boolean | null } | null | undefined): boolean => s?.frozen === true;

export function coalesceFrozenRanges(segments: readonly Frozenable[]): FrozenWindow[] {
  const out: FrozenWindow[] = [];
  for (const s of segments) {
    if (!isSegmentFrozen(s)) continue;
    const { start, end } = segmentSpanBounds(s);
    if (!(end > start)) continue;
    const last = out[out.length - 1];
    if (last && start <= last.end + FROZEN_SKIP_EPSILON_SEC) last.end = Math.max(last.end, end);
    else out.push({ start, end });
  }
  return out;
}

/** The end of the window the playhead stands in, or null. */
export function resolveFrozenPlaybackSkipTargetSec(windows: readonly FrozenWindow[], t: number): number | null {
  for (const w of windows) if (w.start <= t && t < w.end - FROZEN_SKIP_EPSILON_SEC) return w.end;
  return null;
}

export function segmentsForDeliveryExport<T extends { frozen?: boolean | null }>(segments: readonly T[]): T[] {
  return segments.filter((s) => !isSegmentFrozen(s));
}
