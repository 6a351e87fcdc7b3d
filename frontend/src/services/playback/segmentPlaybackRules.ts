// The pure decisions of segment playback: the sticky session, the end bound
// and its arming, the resume rules, what Space and the toolbar's global play
// do, and the loop button of a row.
import { segmentSpanBounds } from './transportTargetTime';
import type { SegmentSpan } from './transportTypes';

export type PlaybackSession = { kind: 'global' } | { kind: 'segment'; idx: number };

/** A playhead at or beyond end − this has reached the end. */
export const SEGMENT_PLAYBACK_END_EPSILON_SEC = 0.016;
/** Clear-of-end and near-start margins when a bound is armed at play start. */
export const SEGMENT_BOUND_ARM_MARGIN_SEC = 0.05;
/** An armed bound further than this from its end needs no check. */
export const SEGMENT_BOUND_EARLY_EXIT_SEC = 0.1;
/** Near-end margin of the loop replay. */
export const SEGMENT_LOOP_NEAR_END_SEC = 0.04;

export interface ActiveSegmentPlaybackBound {
  startSec: number;
  endSec: number;
  generation: number;
  armed: boolean;
}

export const isSegmentPlaybackSession = (s: PlaybackSession | null | undefined): s is { kind: 'segment'; idx: number } => s?.kind === 'segment';
export const isGlobalPlaybackSession = (s: PlaybackSession | null | undefined): boolean => s?.kind === 'global';

export function segmentPlaybackReachedEnd(current: number, end: number, epsilon = SEGMENT_PLAYBACK_END_EPSILON_SEC): boolean {
  return current >= end - epsilon;
}

export function isActiveSegmentPlaybackBound(bound: ActiveSegmentPlaybackBound | null | undefined, generation: number): bound is ActiveSegmentPlaybackBound {
  return !!bound && bound.generation === generation;
}

/**
 * After a play has started at startAt: outside [start, end) there is no
 * bound (free play from the gap); a start in the middle arms at once, a
 * restart from the segment start waits for a position near the start.
 */
export function resolveSegmentBoundArmAfterPlayStart(
  startAt: number,
  segment: SegmentSpan,
  generation: number,
): { bound: ActiveSegmentPlaybackBound | null; unbounded: boolean } {
  const { start, end } = segmentSpanBounds(segment);
  if (!(startAt >= start && startAt < end)) return { bound: null, unbounded: true };
  const armed = startAt < end - SEGMENT_BOUND_ARM_MARGIN_SEC && !(startAt <= start + SEGMENT_BOUND_ARM_MARGIN_SEC);
  return { bound: { startSec: start, endSec: end, generation, armed }, unbounded: false };
}

/**
 * The arm check of a bound at position t: an armed bound passes; an unarmed
 * one arms and passes near its start, clear of its end, or on a clear
 * overshoot; a stale end position right after a restart does neither.
 */
export function armSegmentPlaybackSession(bound: ActiveSegmentPlaybackBound, t: number): boolean {
  if (bound.armed) return true;
  const eps = SEGMENT_PLAYBACK_END_EPSILON_SEC;
  if (t <= bound.startSec + eps || t < bound.endSec - SEGMENT_BOUND_ARM_MARGIN_SEC || t > bound.endSec + eps) {
    bound.armed = true;
    return true;
  }
  return false;
}

/** Where a pause freezes the needle: the leading clock. */
export function resolveSegmentPauseFreezeSec(displaySec: number, authoritySec?: number | null): number {
  const d = Number.isFinite(displaySec) ? displaySec : 0;
  return typeof authoritySec === 'number' && Number.isFinite(authoritySec) ? Math.max(d, authoritySec) : d;
}

export interface ResumeMarkers {
  autoStoppedSegmentIdx: number | null;
  pausedResumeAnchor: { idx: number; timeSec: number } | null;
}

/** Explicit play-from, else the start after a natural end, else the pause anchor of this segment. */
export function resolveSegmentResumeFromSec(idx: number, segment: SegmentSpan, markers: ResumeMarkers, fromSec?: number): number | undefined {
  if (typeof fromSec === 'number' && Number.isFinite(fromSec)) return fromSec;
  if (markers.autoStoppedSegmentIdx === idx) return segmentSpanBounds(segment).start;
  if (markers.pausedResumeAnchor && markers.pausedResumeAnchor.idx === idx) return markers.pausedResumeAnchor.timeSec;
  return undefined;
}

/** Space on a segment: its start when the playhead has reached its end, else nothing. */
export function resolveStickySegmentSpaceFromSec(segment: SegmentSpan, displaySec: number, authoritySec?: number | null): number | undefined {
  if (!Number.isFinite(displaySec)) return undefined;
  const { start, end } = segmentSpanBounds(segment);
  if (segmentPlaybackReachedEnd(displaySec, end)) return start;
  if (typeof authoritySec === 'number' && Number.isFinite(authoritySec) && segmentPlaybackReachedEnd(authoritySec, end) && displaySec <= start + SEGMENT_BOUND_ARM_MARGIN_SEC) {
    return start;
  }
  return undefined;
}

export type SessionToggleDecision = { kind: 'pauseKeepingSession' } | { kind: 'resumeSegment'; idx: number } | { kind: 'startGlobal' };

export function resolveSessionTogglePlay(i: {
  isPlaying: boolean;
  session: PlaybackSession | null;
  segmentStillExists: boolean;
  playheadContainingIdx: number;
  selectedSegmentIdx: number | null;
  preferGlobalSpace: boolean;
}): SessionToggleDecision {
  if (i.isPlaying) return { kind: 'pauseKeepingSession' };
  const sel = i.selectedSegmentIdx !== null && i.selectedSegmentIdx >= 0 ? i.selectedSegmentIdx : null;
  const ph = i.playheadContainingIdx >= 0 ? i.playheadContainingIdx : null;
  if (isSegmentPlaybackSession(i.session) && i.segmentStillExists) {
    if (ph !== null && (sel === null || sel === ph)) return { kind: 'resumeSegment', idx: ph };
    if (sel !== null && sel !== i.session.idx) return { kind: 'resumeSegment', idx: sel };
    return { kind: 'resumeSegment', idx: i.session.idx };
  }
  if (isGlobalPlaybackSession(i.session) || i.preferGlobalSpace) return { kind: 'startGlobal' };
  if (ph !== null && (sel === null || sel === ph)) return { kind: 'resumeSegment', idx: ph };
  if (sel !== null) return { kind: 'resumeSegment', idx: sel };
  return { kind: 'startGlobal' };
}

export type GlobalToggleDecision = { kind: 'exitSegmentToGlobal' } | { kind: 'pauseKeepingSession' } | { kind: 'startGlobal' };

/** The toolbar's "全局播放". */
export function resolveGlobalTogglePlay(i: { isPlaying: boolean; session: PlaybackSession | null }): GlobalToggleDecision {
  if (i.isPlaying && isSegmentPlaybackSession(i.session)) return { kind: 'exitSegmentToGlobal' };
  if (i.isPlaying) return { kind: 'pauseKeepingSession' };
  return { kind: 'startGlobal' };
}

/** While something plays: true when it is global play, so the segment button means "play this one". */
export function shouldPlayThisSegmentInsteadOfPause(i: {
  boundStopInFlight: boolean;
  boundMatchesSelection: boolean;
  unboundedCurrent: boolean;
}): boolean {
  return !i.boundStopInFlight && !i.boundMatchesSelection && !i.unboundedCurrent;
}

/** Loop switched on at the segment's end restarts it from the start. */
export function resolveLoopTogglePlayOptions(segment: SegmentSpan, displaySec: number): { loop: true; fromSec?: number } {
  const { start, end } = segmentSpanBounds(segment);
  return Number.isFinite(displaySec) && displaySec >= end - SEGMENT_BOUND_ARM_MARGIN_SEC ? { loop: true, fromSec: start } : { loop: true };
}

/** The loop button of a list row or gutter. */
export function dispatchSegmentLoopButtonClick(a: {
  clickedIdx: number;
  selectedIdx: number;
  preserveLoopForNextSegmentSelect(): void;
  selectSegment(idx: number): void;
  playSegmentAtIndex(idx: number, o: { loop: true }): void;
  toggleSelectedLoop(): void;
}): void {
  if (a.clickedIdx !== a.selectedIdx) {
    a.preserveLoopForNextSegmentSelect();
    a.selectSegment(a.clickedIdx);
    a.playSegmentAtIndex(a.clickedIdx, { loop: true });
    return;
  }
  a.toggleSelectedLoop();
}
