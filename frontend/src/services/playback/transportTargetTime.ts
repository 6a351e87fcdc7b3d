// Target times of the transport authority: seek clamping, where a segment
// play starts (resume in place or seek), and the seek of a selection.
import {
  TRANSPORT_DISPLAY_LAG_RESUME_CAP_SEC,
  TRANSPORT_RAW_DISPLAY_RESUME_EPSILON_SEC,
  type ResolveSegmentPlayFromInput,
  type SegmentPlayFromResolution,
  type SegmentSpan,
  type SelectSegmentSeekPolicy,
} from './transportTypes';

/** Non-finite counts as 0; clamped into [0, duration] when the duration is known. */
export function resolveSeekTargetTime(i: { timeSec: number; durationSec: number }): number {
  const t = Number.isFinite(i.timeSec) ? i.timeSec : 0;
  if (!Number.isFinite(i.durationSec) || !(i.durationSec > 0)) return Math.max(0, t);
  return Math.min(Math.max(0, t), i.durationSec);
}

export function segmentSpanBounds(s: SegmentSpan): { start: number; end: number } {
  return { start: Math.min(s.start_sec, s.end_sec), end: Math.max(s.start_sec, s.end_sec) };
}

export function resolveSegmentPlayFrom(input: ResolveSegmentPlayFromInput): SegmentPlayFromResolution {
  const { start, end } = segmentSpanBounds(input.segment);
  const eps = input.resumeEpsilonSec ?? TRANSPORT_RAW_DISPLAY_RESUME_EPSILON_SEC;
  const cap = input.displayLagResumeCapSec ?? TRANSPORT_DISPLAY_LAG_RESUME_CAP_SEC;
  const display = Number.isFinite(input.displaySec) ? input.displaySec : 0;
  const authority = input.authoritySec;
  const hasAuthority = typeof authority === 'number' && Number.isFinite(authority);
  const authorityInside = hasAuthority && start <= authority && authority < end;
  const displayInside = start <= display && display < end;

  if (typeof input.fromSec === 'number' && Number.isFinite(input.fromSec)) {
    const from = Math.min(Math.max(input.fromSec, start), end);
    // A pause anchor from a lagging clock must not pull the media backwards.
    if (authorityInside && from <= authority && authority - from <= cap) return { kind: 'resumeSkipSeek' };
    return { kind: 'seek', timeSec: from };
  }
  if (authorityInside && Math.abs(authority - display) <= eps) return { kind: 'resumeSkipSeek' };
  if (authorityInside && displayInside && Math.abs(authority - display) <= cap) return { kind: 'resumeSkipSeek' };
  if (displayInside) return { kind: 'seek', timeSec: display };
  if (display >= end) {
    // In the gap after the segment play goes on from the playhead.
    if (hasAuthority && Math.abs(authority - display) <= eps) return { kind: 'resumeSkipSeek' };
    return { kind: 'seek', timeSec: display };
  }
  return { kind: 'seek', timeSec: start };
}

/** Where a selection seeks; null for no seek. */
export function resolveSelectTransportSeekTime(i: { seekPolicy: SelectSegmentSeekPolicy | string; segment: SegmentSpan; pointerTimeSec?: number }): number | null {
  const { start, end } = segmentSpanBounds(i.segment);
  if (i.seekPolicy === 'segmentStart') return start;
  if (i.seekPolicy === 'pointerTime') {
    const p = i.pointerTimeSec;
    if (typeof p !== 'number' || !Number.isFinite(p)) return start;
    return Math.min(Math.max(p, start), end);
  }
  return null;
}
