// After a split or merge the playhead's segment gets a new index: the
// resume markers and the sticky session move to it. The structure
// operations run above the waveform, so they reach the player through one
// registered bridge.
import type { PlaybackSession } from './segmentPlaybackRules';
import { SEGMENT_PLAYBACK_END_EPSILON_SEC } from './segmentPlaybackRules';
import { segmentSpanBounds } from './transportTargetTime';
import type { SegmentSpan } from './transportTypes';
import { fillPageSlot, pageSlot, type SegmentStructurePlaybackBridge } from '../pageSlots';

const LAST_SEGMENT_TAIL_SEC = 0.05;

/** The segment containing t; a seam belongs to the right; in a gap the nearest (ties to the later). */
export function resolveSegmentIdxContainingPlayhead(segments: readonly SegmentSpan[], t: number): number {
  if (segments.length === 0) return -1;
  const x = Number.isFinite(t) ? t : 0;
  for (let i = 0; i < segments.length; i += 1) {
    const s = segments[i]!;
    if (s.start_sec <= x && x < s.end_sec) return i;
  }
  const last = segments[segments.length - 1]!;
  if (x >= last.end_sec && x - last.end_sec <= LAST_SEGMENT_TAIL_SEC) return segments.length - 1;
  let best = 0;
  let bestD = Infinity;
  for (let i = 0; i < segments.length; i += 1) {
    const { start, end } = segmentSpanBounds(segments[i]!);
    const d = x < start ? start - x : x > end ? x - end : 0;
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

export interface StructureRemapResult {
  autoStoppedSegmentIdx: number | null;
  pausedResumeAnchor: { idx: number; timeSec: number } | null;
  session: PlaybackSession | null;
}

export function resolveStructurePlaybackRemap(i: {
  newIdx: number;
  playheadSec: number;
  segments: readonly SegmentSpan[];
  hadNaturalEnd: boolean;
  hadPauseAnchor: boolean;
}): StructureRemapResult | null {
  if (i.newIdx < 0) return null;
  const seg = i.segments[i.newIdx];
  let autoStoppedSegmentIdx: number | null = null;
  let pausedResumeAnchor: { idx: number; timeSec: number } | null = null;
  if (i.hadNaturalEnd) {
    if (seg && i.playheadSec >= segmentSpanBounds(seg).end - SEGMENT_PLAYBACK_END_EPSILON_SEC) autoStoppedSegmentIdx = i.newIdx;
    else pausedResumeAnchor = { idx: i.newIdx, timeSec: i.playheadSec };
  } else if (i.hadPauseAnchor) {
    pausedResumeAnchor = { idx: i.newIdx, timeSec: i.playheadSec };
  }
  return { autoStoppedSegmentIdx, pausedResumeAnchor, session: { kind: 'segment', idx: i.newIdx } };
}

// ---- the structure bridge --------------------------------------------------

export type { SegmentStructurePlaybackBridge };

export function registerSegmentStructurePlaybackBridge(next: SegmentStructurePlaybackBridge): () => void {
  return fillPageSlot('segmentStructurePlaybackBridge', next);
}

/** 0 without a bridge or when its reader fails. */
export function getStructurePlayheadSec(): number {
  try {
    const t = pageSlot('segmentStructurePlaybackBridge')?.getPlayheadSec();
    return typeof t === 'number' && Number.isFinite(t) ? t : 0;
  } catch {
    return 0;
  }
}

export function hasStructurePlaybackBridge(): boolean {
  return pageSlot('segmentStructurePlaybackBridge') !== null;
}

/** Failures are ignored: the waveform may be gone while a project closes. */
export function remapStructurePlayback(playheadSec: number, segments?: readonly SegmentSpan[]): void {
  try {
    pageSlot('segmentStructurePlaybackBridge')?.remapAfterStructureChange(playheadSec, segments);
  } catch {
    // nothing to remap
  }
}

export function remapStructurePlaybackAfterDelete(playheadSec: number, segments?: readonly SegmentSpan[]): void {
  try {
    pageSlot('segmentStructurePlaybackBridge')?.remapAfterDelete?.(playheadSec, segments);
  } catch {
    // nothing to remap
  }
}
