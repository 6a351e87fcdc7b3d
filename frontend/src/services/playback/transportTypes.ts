// The vocabulary of the transport authority: where a seek came from, what a
// caller asks for, and how a segment play starts.
import type { SegmentSelectSource } from '../waveform/waveformViewMode';

export type TransportSource =
  | 'segmentTap'
  | 'blankTap'
  | 'minimap'
  | 'keyboardFrame'
  | 'keyboardSegment'
  | 'list'
  | 'doubleClick'
  | 'toolbar'
  | 'shortcut'
  | 'boundLoop'
  | 'peaksReload'
  | 'seekWithin'
  | 'segmentSelect';

export type SelectSegmentSeekPolicy = 'segmentStart' | 'none' | 'pointerTime';

export type TransportIntent =
  | { kind: 'seek'; timeSec: number; source: TransportSource; suppressFollow?: boolean }
  | { kind: 'playSegment'; idx: number; fromSec?: number; loop?: boolean }
  | { kind: 'toggleSegmentPlay' }
  | { kind: 'pause' }
  | { kind: 'selectSegmentTransport'; idx: number; source: SegmentSelectSource; seekPolicy: SelectSegmentSeekPolicy; pointerTimeSec?: number };

export type SegmentPlayFromResolution = { kind: 'seek'; timeSec: number } | { kind: 'resumeSkipSeek' };

/** Largest authority/display gap at which play resumes without a seek. */
export const TRANSPORT_RAW_DISPLAY_RESUME_EPSILON_SEC = 0.08;
/** Largest lag of either clock behind the other at which play still resumes in place. */
export const TRANSPORT_DISPLAY_LAG_RESUME_CAP_SEC = 0.5;

export interface SegmentSpan {
  start_sec: number;
  end_sec: number;
}

export interface ResolveSegmentPlayFromInput {
  segment: SegmentSpan;
  fromSec?: number;
  displaySec: number;
  authoritySec?: number;
  resumeEpsilonSec?: number;
  displayLagResumeCapSec?: number;
}

/**
 * One playback host: the native transport in the window, the renderer's
 * media element in a plain browser. `setTime` of the native host is a
 * command that play paths await.
 */
export interface MediaPlaybackHost {
  play(): Promise<void>;
  pause(): Promise<void> | void;
  setTime(timeSec: number): Promise<void> | void;
  /** The authority latch. */
  getCurrentTime(): number;
  /** The display time; may interpolate ahead of the latch. */
  getDisplayTime(): number;
  isPlaying(): boolean;
  setPlaybackRate(rate: number): Promise<void> | void;
  /** Keys the media play gate: the transport object or the renderer instance. */
  gateHost: object;
  isNative: boolean;
}
