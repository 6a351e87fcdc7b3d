// How a segment band looks on the waveform, kept in step with the transcript
// rows: which fill, and whether the playhead has passed it.
import type { SegmentDto } from '../../ipc/types/project';

export const PLAYHEAD_TOLERANCE_SEC = 0.04;

export type SegmentPlaybackVisits = 'unplayed' | 'visited';

export interface WaveformSegmentFillState {
  selected: boolean;
  inSelection: boolean;
  multiSelectActive: boolean;
}

type Bounds = Pick<SegmentDto, 'start_sec' | 'end_sec'>;

export function segmentStartSec(s: Bounds): number {
  return Math.min(s.start_sec, s.end_sec);
}

/** The last index whose start lies more than the tolerance before the playhead; -1 for none. */
export function resolveVisitedSegmentIndexAtPlayhead(segments: readonly Bounds[], playheadSec: number): number {
  if (!Number.isFinite(playheadSec) || segments.length === 0) return -1;
  let lo = 0;
  let hi = segments.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (playheadSec - segmentStartSec(segments[mid]!) > PLAYHEAD_TOLERANCE_SEC) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

export function segmentPlaybackVisits(s: Bounds, playheadSec?: number | null): SegmentPlaybackVisits {
  if (typeof playheadSec !== 'number' || !Number.isFinite(playheadSec)) return 'unplayed';
  return playheadSec - segmentStartSec(s) > PLAYHEAD_TOLERANCE_SEC ? 'visited' : 'unplayed';
}

export interface FillStateInput {
  idx: number;
  selectedIdx: number;
  selectedIndices?: ReadonlySet<number> | null;
  selectionLo?: number | null;
  selectionHi?: number | null;
  selectionCount?: number | null;
}

export function resolveWaveformSegmentFillState(i: FillStateInput): WaveformSegmentFillState {
  const selected = i.idx === i.selectedIdx;
  const count = i.selectionCount ?? 0;
  const multiSelectActive = (i.selectedIndices?.size ?? 0) > 1 || count > 1;
  let inSelection = false;
  if (!selected && multiSelectActive) {
    if (i.selectedIndices) inSelection = i.selectedIndices.has(i.idx);
    else if (count > 1 && i.selectionLo != null && i.selectionHi != null) inSelection = i.idx >= i.selectionLo && i.idx <= i.selectionHi;
  }
  return { selected, inSelection, multiSelectActive };
}

const v = (name: string) => `var(${name})`;

export function waveformRegionFillColor(
  s: Pick<SegmentDto, 'start_sec' | 'end_sec' | 'low_confidence' | 'frozen'>,
  selected: boolean,
  inSelection: boolean,
  playheadSec: number | null | undefined,
  opts: { multiSelectActive?: boolean } = {},
): string {
  if (s.frozen) {
    if (s.low_confidence) return v('--segment-fill-low-confidence');
    if (selected || inSelection) return 'color-mix(in srgb, var(--zen-saffron-surface) 70%, transparent)';
    return v('--segment-fill-idle');
  }
  if (opts.multiSelectActive && (selected || inSelection)) return v('--segment-fill-in-selection-waveform');
  if (selected) return v('--segment-fill-selected');
  if (inSelection) return v('--segment-fill-in-selection-waveform');
  if (s.low_confidence) return v('--segment-fill-low-confidence');
  if (segmentPlaybackVisits(s, playheadSec) === 'visited') return v('--segment-fill-visited');
  return v('--segment-fill-idle');
}
