// The one playhead time the user sees: sampled from the host's display time
// on every animation frame while playing and published on the playback
// frame bus; pinned to a seek's target until the seek lands, and for 500 ms
// after that never pulled behind it by a late engine sample.
import { countScrollProfile } from '../waveform/waveformDevProfiles';
import { systemPlaybackClock, type PlaybackClock } from './playbackClock';
import { isSegmentPlaybackSession, type PlaybackSession } from './segmentPlaybackRules';

export const PLAYHEAD_FRAME_PRIORITY_SCROLL = 0;
export const PLAYHEAD_FRAME_PRIORITY_PLAYHEAD = 1;
export const PLAYHEAD_FRAME_PRIORITY_TRANSCRIPT = 2;
export const VISUAL_SEEK_ZOMBIE_MS = 2000;
export const SEEK_SETTLE_WINDOW_MS = 500;
export const SEEK_DISPLAY_GROUNDING_MS = SEEK_SETTLE_WINDOW_MS;
export const SEEK_DISPLAY_GROUNDING_TOLERANCE_SEC = 0.03;
/** A paused commit more than this behind the needle does not pull it back. */
export const PAUSED_COMMIT_BACKWARD_TOLERANCE_SEC = 0.02;

export type WaveformPlayheadChromeMode = 'segment' | 'global';

export function resolveDisplayPlayheadTimeSec(i: { isReady: boolean; getVisualPlayheadTimeSec(): number; getEngineDisplayTimeSec(): number }): number {
  return i.isReady ? i.getVisualPlayheadTimeSec() : i.getEngineDisplayTimeSec();
}

export function resolveWaveformPlayheadChromeMode(i: {
  session: PlaybackSession | null;
  isPlaying: boolean;
  isSelectedSegmentPlaying: boolean;
  preferGlobalSpace?: boolean;
}): WaveformPlayheadChromeMode {
  if (isSegmentPlaybackSession(i.session) || i.isSelectedSegmentPlaying) return 'segment';
  if (i.preferGlobalSpace || i.session?.kind === 'global') return 'global';
  return i.isPlaying ? 'global' : 'segment';
}

export interface VisualPlayheadClockDeps {
  getEngineDisplayTimeSec(): number;
  getRawMediaIsPlaying?(): boolean;
  /** Publishes a playback viewport frame with the time (the frame bus). */
  scheduleFrame(timeSec: number): void;
  clock?: PlaybackClock;
}

export class VisualPlayheadClock {
  private readonly deps: VisualPlayheadClockDeps;
  private readonly clock: PlaybackClock;
  private visual = 0;
  private seeking: { pinned: number; beganAt: number } | null = null;
  private grounding: { targetSec: number; untilMs: number } | null = null;
  private ready = false;
  private playing = false;
  private duration = 0;
  private frame: unknown = null;
  lastEngineSampleAtMs = 0;

  constructor(deps: VisualPlayheadClockDeps, initialTimeSec = 0) {
    this.deps = deps;
    this.clock = deps.clock ?? systemPlaybackClock;
    this.visual = Math.max(0, initialTimeSec);
  }

  private clamp(t: number): number {
    const x = Number.isFinite(t) ? t : 0;
    return this.duration > 0 ? Math.min(Math.max(0, x), this.duration) : Math.max(0, x);
  }

  getVisualPlayheadTimeSec = (): number => this.visual;

  getDisplayPlayheadTimeSec = (): number =>
    resolveDisplayPlayheadTimeSec({ isReady: this.ready, getVisualPlayheadTimeSec: this.getVisualPlayheadTimeSec, getEngineDisplayTimeSec: this.deps.getEngineDisplayTimeSec });

  get isSeeking(): boolean {
    return this.seeking !== null;
  }

  /** An engine sample. */
  applyMediaTime(sample: number, scheduleFrame: boolean): void {
    if (!this.ready) return;
    const now = this.clock.now();
    this.lastEngineSampleAtMs = now;
    countScrollProfile('audioTicks');
    if (this.seeking) {
      if (now - this.seeking.beganAt > VISUAL_SEEK_ZOMBIE_MS) {
        this.seeking = null;
      } else {
        this.visual = this.seeking.pinned;
        if (scheduleFrame) this.deps.scheduleFrame(this.visual);
        return;
      }
    }
    const t = this.clamp(sample);
    if (this.grounding && now < this.grounding.untilMs) {
      this.visual = Math.max(this.grounding.targetSec, t, this.visual);
      if (Math.abs(t - this.grounding.targetSec) <= SEEK_DISPLAY_GROUNDING_TOLERANCE_SEC) this.grounding = null;
    } else {
      this.grounding = null;
      this.visual = this.playing ? Math.max(this.visual, t) : t;
    }
    if (scheduleFrame) this.deps.scheduleFrame(this.visual);
  }

  /** The engine's position update: while playing the frame loop paints, so this only re-anchors. */
  onWsAudioprocess = (t: number): void => {
    this.applyMediaTime(t, !this.playing);
  };

  beginVisualSeek = (t: number, o: { deferViewportFrame?: boolean } = {}): void => {
    if (!this.ready) return;
    const x = this.clamp(t);
    this.seeking = { pinned: x, beganAt: this.clock.now() };
    this.visual = x;
    if (!o.deferViewportFrame) this.deps.scheduleFrame(x);
  };

  endVisualSeek = (t: number): void => {
    if (!this.ready) return;
    const x = this.clamp(t);
    this.seeking = null;
    this.visual = x;
    this.grounding = { targetSec: x, untilMs: this.clock.now() + SEEK_DISPLAY_GROUNDING_MS };
    this.deps.scheduleFrame(x);
  };

  /** A pin without a visual seek: pause freeze, natural end, frozen skip. */
  syncDisplayPlayheadAfterSeek = (t: number): void => {
    if (!this.ready) return;
    this.visual = this.clamp(t);
    this.deps.scheduleFrame(this.visual);
  };

  /** The editor's inputs; starts or stops the frame loop and takes paused commits. */
  setInputs(i: { isReady: boolean; isPlaying: boolean; durationSec: number; currentTimeSec: number }): void {
    this.duration = Number.isFinite(i.durationSec) && i.durationSec > 0 ? i.durationSec : 0;
    const wasPlaying = this.playing && this.ready;
    this.ready = i.isReady;
    this.playing = i.isPlaying;
    if (!i.isReady) {
      this.visual = 0;
      this.seeking = null;
      this.grounding = null;
      this.stopLoop();
      return;
    }
    if (i.isPlaying) {
      if (!wasPlaying) this.startLoop();
      return;
    }
    this.stopLoop();
    if (this.seeking) return;
    const c = this.clamp(i.currentTimeSec);
    if (c < this.visual - PAUSED_COMMIT_BACKWARD_TOLERANCE_SEC) return;
    this.visual = c;
  }

  private startLoop(): void {
    this.stopLoop();
    this.applyMediaTime(this.deps.getEngineDisplayTimeSec(), true);
    const tick = () => {
      this.frame = null;
      if (!this.playing || !this.ready) return;
      if (this.deps.getRawMediaIsPlaying && !this.deps.getRawMediaIsPlaying()) {
        // Stops on the frame of the pause, before the editor's flag follows.
        this.applyMediaTime(this.deps.getEngineDisplayTimeSec(), true);
        return;
      }
      this.applyMediaTime(this.deps.getEngineDisplayTimeSec(), true);
      this.frame = this.clock.requestFrame(tick);
    };
    this.frame = this.clock.requestFrame(tick);
  }

  private stopLoop(): void {
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    this.frame = null;
  }

  dispose(): void {
    this.stopLoop();
  }
}

// ---- the label clock ---------------------------------------------------------

export const LABEL_CLOCK_MIN_INTERVAL_MS = 250;

/** At most four label updates a second while playing; every change at once while paused. */
export class PlayheadLabelClock {
  private lastAt = -Infinity;
  private shown = NaN;
  constructor(
    private readonly publish: (timeSec: number) => void,
    private readonly clock: PlaybackClock = systemPlaybackClock,
  ) {}

  frame(timeSec: number, playing: boolean): void {
    const now = this.clock.now();
    if (playing && now - this.lastAt < LABEL_CLOCK_MIN_INTERVAL_MS) return;
    this.lastAt = now;
    if (timeSec === this.shown) return;
    this.shown = timeSec;
    this.publish(timeSec);
  }

  reset(): void {
    this.lastAt = -Infinity;
  }
}

