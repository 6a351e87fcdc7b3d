// Segment playback of one editor: the sticky session, the end bound and its
// arming, the Stop/Play chrome of the selected segment, loop, the frozen
// skip of global play and the remap after splits and merges. Framework-free;
// every media operation goes through the host's play gate, and every
// asynchronous continuation checks its play generation before it acts.
import { logDesktopUi } from '../desktopUiLog';
import { coalesceFrozenRanges, resolveFrozenPlaybackSkipTargetSec } from './frozenPlaybackSkip';
import { endMediaPlay, enqueueMediaOp, mediaGateOptionsFor, noteMediaPaused, runGatedMediaPause, runGatedMediaPlay, tryBeginMediaPlay } from './mediaPlayGate';
import { systemPlaybackClock, type PlaybackClock } from './playbackClock';
import {
  armSegmentPlaybackSession,
  isActiveSegmentPlaybackBound,
  isSegmentPlaybackSession,
  resolveGlobalTogglePlay,
  resolveLoopTogglePlayOptions,
  resolveSegmentBoundArmAfterPlayStart,
  resolveSegmentPauseFreezeSec,
  resolveSegmentResumeFromSec,
  resolveSessionTogglePlay,
  resolveStickySegmentSpaceFromSec,
  SEGMENT_BOUND_ARM_MARGIN_SEC,
  SEGMENT_BOUND_EARLY_EXIT_SEC,
  SEGMENT_LOOP_NEAR_END_SEC,
  SEGMENT_PLAYBACK_END_EPSILON_SEC,
  shouldPlayThisSegmentInsteadOfPause,
  type ActiveSegmentPlaybackBound,
  type PlaybackSession,
} from './segmentPlaybackRules';
import { resolveSegmentIdxContainingPlayhead, resolveStructurePlaybackRemap } from './segmentPlaybackStructureRemap';
import { resolveSegmentPlayFrom, segmentSpanBounds } from './transportTargetTime';
import type { MediaPlaybackHost, SegmentPlayFromResolution, SegmentSpan } from './transportTypes';

export type PlaybackSegment = SegmentSpan & { frozen?: boolean | null };

export interface SegmentPlaybackControllerDeps {
  getHost(): MediaPlaybackHost | null;
  isReady(): boolean;
  getSegments(): readonly PlaybackSegment[];
  /** The effective selected index: the projection's primary, else the editor's; -1 for none. */
  getSelectedIdx(): number;
  getDisplayPlayhead(): number;
  getAuthorityPlayhead(): number;
  applyGlobalPlaybackRate(): void;
  /** The segment seek: the ordered seek on the live host with the visual pin. */
  segmentSeek(t: number): Promise<void>;
  /** Pins the display playhead without a media seek. */
  syncDisplayPlayheadAfterSeek(t: number): void;
  commitSeekUi?(t: number): void;
  clock?: PlaybackClock;
  /** Called whenever the chrome (Stop shown, loop, session, blank arm) changed. */
  onChange?(): void;
  log?(level: 'INFO' | 'WARN' | 'ERROR', message: string): void;
}

export interface SegmentPlaybackSnapshot {
  isSelectedSegmentPlaying: boolean;
  segmentLoopPlayback: boolean;
  playbackChromeEpoch: number;
  session: PlaybackSession | null;
  blankGlobalSpaceArmed: boolean;
}

export class SegmentPlaybackController {
  private readonly deps: SegmentPlaybackControllerDeps;
  private readonly clock: PlaybackClock;
  private readonly log: NonNullable<SegmentPlaybackControllerDeps['log']>;

  playGeneration = 0;
  private bound: ActiveSegmentPlaybackBound | null = null;
  private boundStopInFlight = false;
  private playStartInFlightGeneration: number | null = null;
  private segmentPauseInFlight = false;
  private unboundedSelectedPlayGen: number | null = null;
  private globalPlayGen: number | null = null;
  private loop = false;
  private preserveLoopOnNextSelect = false;
  private pausedResumeAnchor: { idx: number; timeSec: number } | null = null;
  private autoStoppedSegmentIdx: number | null = null;
  private session: PlaybackSession | null = null;
  private blankArmed = false;
  private chromeEpoch = 0;
  private stopShown = false;
  private frozenSkipInFlight = false;
  private toggleRunning = false;
  private loopReplayScheduled = false;
  private adoptedSegments: readonly PlaybackSegment[] | null = null;
  private adoptedFrom: readonly PlaybackSegment[] | null = null;
  private lastSelectedIdx = -1;
  private snapshotCache: SegmentPlaybackSnapshot | null = null;

  constructor(deps: SegmentPlaybackControllerDeps) {
    this.deps = deps;
    this.clock = deps.clock ?? systemPlaybackClock;
    this.log = deps.log ?? logDesktopUi;
  }

  // ---- readers -------------------------------------------------------------

  snapshot(): SegmentPlaybackSnapshot {
    const s = this.snapshotCache;
    if (
      s &&
      s.isSelectedSegmentPlaying === this.stopShown &&
      s.segmentLoopPlayback === this.loop &&
      s.playbackChromeEpoch === this.chromeEpoch &&
      s.session === this.session &&
      s.blankGlobalSpaceArmed === this.blankArmed
    ) {
      return s;
    }
    this.snapshotCache = {
      isSelectedSegmentPlaying: this.stopShown,
      segmentLoopPlayback: this.loop,
      playbackChromeEpoch: this.chromeEpoch,
      session: this.session,
      blankGlobalSpaceArmed: this.blankArmed,
    };
    return this.snapshotCache;
  }

  getPlaybackSession(): PlaybackSession | null {
    return this.session;
  }
  isSegmentPlaybackSession(): boolean {
    return isSegmentPlaybackSession(this.session);
  }
  isBlankGlobalSpaceArmed(): boolean {
    return this.blankArmed;
  }
  get segmentLoopPlayback(): boolean {
    return this.loop;
  }
  get isSelectedSegmentPlaying(): boolean {
    return this.stopShown;
  }
  /** For tests and the developer probe. */
  get activeBound(): ActiveSegmentPlaybackBound | null {
    return this.bound;
  }
  get resumeMarkers() {
    return { autoStoppedSegmentIdx: this.autoStoppedSegmentIdx, pausedResumeAnchor: this.pausedResumeAnchor };
  }

  private segments(): readonly PlaybackSegment[] {
    const live = this.deps.getSegments();
    // A remap adopts the post-edit list until the render-synced one catches up.
    if (this.adoptedSegments && live === this.adoptedFrom) return this.adoptedSegments;
    this.adoptedSegments = null;
    this.adoptedFrom = null;
    return live;
  }

  private selected(): { idx: number; start: number; end: number } | null {
    const idx = this.deps.getSelectedIdx();
    const seg = idx >= 0 ? this.segments()[idx] : undefined;
    if (!seg) return null;
    return { idx, ...segmentSpanBounds(seg) };
  }

  private ready(): MediaPlaybackHost | null {
    const host = this.deps.getHost();
    return host && this.deps.isReady() ? host : null;
  }

  private changed(): void {
    this.deps.onChange?.();
  }

  private setStop(on: boolean): void {
    if (this.stopShown === on) return;
    this.stopShown = on;
    this.changed();
  }

  private setLoop(on: boolean): void {
    if (this.loop === on) return;
    this.loop = on;
    this.changed();
  }

  private setSession(next: PlaybackSession | null): void {
    const same =
      (next === null && this.session === null) ||
      (next !== null && this.session !== null && next.kind === this.session.kind && (next.kind !== 'segment' || (this.session.kind === 'segment' && this.session.idx === next.idx)));
    if (same) return;
    this.session = next;
    this.chromeEpoch += 1;
    this.changed();
  }

  private setBlankArm(on: boolean): void {
    if (this.blankArmed === on) return;
    this.blankArmed = on;
    this.chromeEpoch += 1;
    this.changed();
  }

  private isCurrent(gen: number | null): boolean {
    return gen !== null && gen === this.playGeneration;
  }

  private gateOpts(host: MediaPlaybackHost) {
    return mediaGateOptionsFor(host, this.clock);
  }

  // ---- session marks (Algorithm 8) -----------------------------------------

  private enterSegmentSession(idx: number): void {
    this.globalPlayGen = null;
    if (this.blankArmed) {
      this.blankArmed = false;
      this.chromeEpoch += 1;
      this.changed();
    }
    this.setSession({ kind: 'segment', idx });
  }

  beginGlobalPlayback(): void {
    this.bound = null;
    this.unboundedSelectedPlayGen = null;
    this.autoStoppedSegmentIdx = null;
    this.pausedResumeAnchor = null;
    this.playGeneration += 1;
    this.globalPlayGen = this.playGeneration;
    this.setSession({ kind: 'global' });
    this.setStop(false);
  }

  armBlankGlobalSpace(): void {
    this.setBlankArm(true);
  }

  clearBlankGlobalSpaceArm(): void {
    this.setBlankArm(false);
  }

  preserveLoopForNextSegmentSelect(): void {
    this.preserveLoopOnNextSelect = true;
  }

  clearPausedResumeAnchor(): void {
    this.pausedResumeAnchor = null;
    this.autoStoppedSegmentIdx = null;
  }

  /** The resume play-from for segment i, then both markers are cleared. */
  consumeSegmentResumeFromSec(idx: number, fromSec?: number): number | undefined {
    const seg = this.segments()[idx];
    const r = seg ? resolveSegmentResumeFromSec(idx, seg, this.resumeMarkers, fromSec) : fromSec;
    this.clearPausedResumeAnchor();
    return r;
  }

  /** Drops the bound (and the unbounded, global and natural-end marks); Play unless the chrome is kept. */
  clearSegmentPlaybackBound(o: { preservePlayingChrome?: boolean } = {}): void {
    this.bound = null;
    this.unboundedSelectedPlayGen = null;
    this.globalPlayGen = null;
    this.autoStoppedSegmentIdx = null;
    if (!o.preservePlayingChrome) this.setStop(false);
  }

  private cancelBound(): void {
    this.bound = null;
    this.unboundedSelectedPlayGen = null;
    this.globalPlayGen = null;
    this.autoStoppedSegmentIdx = null;
    this.playGeneration += 1;
    this.setStop(false);
  }

  // ---- playing a segment (Algorithms 2 and 3) -------------------------------

  /** Resolves where segment i plays from (resume markers, then the transport's rules). */
  resolvePlayFrom(idx: number, fromSec?: number): SegmentPlayFromResolution | null {
    const seg = this.segments()[idx];
    if (!seg) return null;
    const resume = this.consumeSegmentResumeFromSec(idx, fromSec);
    return resolveSegmentPlayFrom({
      segment: seg,
      fromSec: resume,
      displaySec: this.deps.getDisplayPlayhead(),
      authoritySec: this.deps.getAuthorityPlayhead(),
    });
  }

  async playSegmentAtIndex(idx: number, o: { fromSec?: number; loop?: boolean } = {}): Promise<void> {
    if (!this.segments()[idx]) return;
    const playFrom = this.resolvePlayFrom(idx, o.fromSec);
    if (!playFrom) return;
    await this.runPlaySegmentResolved({ idx, playFrom, loop: o.loop });
  }

  async runPlaySegmentResolved(a: { idx: number; playFrom: SegmentPlayFromResolution; loop?: boolean }): Promise<void> {
    const host = this.ready();
    const seg = this.segments()[a.idx];
    if (!host || !seg) return;
    if (!tryBeginMediaPlay(host)) return;
    const opts = this.gateOpts(host);
    try {
      const gen = ++this.playGeneration;
      this.playStartInFlightGeneration = gen;
      this.segmentPauseInFlight = false;
      this.bound = null;
      this.unboundedSelectedPlayGen = null;
      this.globalPlayGen = null;
      this.autoStoppedSegmentIdx = null;
      this.setStop(true);
      this.deps.applyGlobalPlaybackRate();
      if (a.loop) this.setLoop(true);
      const startAt = a.playFrom.kind === 'seek' ? a.playFrom.timeSec : this.deps.getDisplayPlayhead();
      const seek = a.playFrom.kind === 'seek' ? a.playFrom.timeSec : null;
      try {
        if (host.isPlaying()) {
          if (seek !== null) await enqueueMediaOp(host, 'seek', () => this.deps.segmentSeek(seek), opts);
        } else {
          if (seek !== null) await enqueueMediaOp(host, 'seek', () => this.deps.segmentSeek(seek), opts);
          await enqueueMediaOp(host, 'play', () => host.play(), opts);
        }
      } catch (err) {
        if (this.playStartInFlightGeneration === gen) this.playStartInFlightGeneration = null;
        this.log('ERROR', `[s4] play failed: ${err instanceof Error ? err.message : String(err)}`);
        if (gen !== this.playGeneration) return;
        this.bound = null;
        this.setStop(false);
        return;
      }
      if (gen !== this.playGeneration) {
        if (this.playStartInFlightGeneration === gen) this.playStartInFlightGeneration = null;
        if (host.isPlaying()) void enqueueMediaOp(host, 'pause', () => host.pause(), opts).catch(() => undefined);
        return;
      }
      if (!host.isPlaying()) {
        this.playStartInFlightGeneration = null;
        this.bound = null;
        this.setStop(false);
        return;
      }
      const arm = resolveSegmentBoundArmAfterPlayStart(startAt, seg, gen);
      this.bound = arm.bound;
      if (arm.unbounded) this.unboundedSelectedPlayGen = gen;
      this.setStop(true);
      this.enterSegmentSession(a.idx);
      this.playStartInFlightGeneration = null;
    } finally {
      endMediaPlay(host);
    }
  }

  // ---- the end bound (Algorithm 4) ------------------------------------------

  enforceSegmentPlaybackBound(time?: number): void {
    if (this.boundStopInFlight) return;
    const host = this.ready();
    const bound = this.bound;
    if (!host || !isActiveSegmentPlaybackBound(bound, this.playGeneration) || !host.isPlaying()) return;
    const t = typeof time === 'number' && Number.isFinite(time) ? time : this.deps.getDisplayPlayhead();
    if (bound.armed && t < bound.endSec - SEGMENT_BOUND_EARLY_EXIT_SEC) return;
    if (!armSegmentPlaybackSession(bound, t)) return;
    if (t < bound.endSec - SEGMENT_PLAYBACK_END_EPSILON_SEC) return;
    this.boundStopInFlight = true;
    const loopAtStop = this.loop;
    const stopGen = ++this.playGeneration;
    const end = bound.endSec;
    void runGatedMediaPause(host, () => host.pause(), this.gateOpts(host))
      .catch(() => undefined)
      .then(() => {
        this.boundStopInFlight = false;
        noteMediaPaused(host, this.clock);
        if (this.deps.getHost() !== host || this.playGeneration !== stopGen) return;
        if (loopAtStop) return;
        this.autoStoppedSegmentIdx = isSegmentPlaybackSession(this.session) ? this.session.idx : this.deps.getSelectedIdx();
        this.bound = null;
        this.setStop(false);
        // A frame that overshot must not leave the needle past the segment's edge.
        this.deps.syncDisplayPlayheadAfterSeek(end);
        this.deps.commitSeekUi?.(end);
      });
  }

  // ---- the Stop chrome (Algorithm 5) ----------------------------------------

  syncSelectedSegmentPlayingUi(time?: number): void {
    const host = this.ready();
    if (!host) {
      this.setStop(false);
      return;
    }
    if (this.segmentPauseInFlight) {
      this.setStop(false);
      if (!host.isPlaying()) {
        this.segmentPauseInFlight = false;
        this.bound = null;
      }
      return;
    }
    if (this.playStartInFlightGeneration !== null) {
      this.setStop(true);
      return;
    }
    if (!host.isPlaying()) {
      if (this.loop && this.stopShown) return;
      this.bound = null;
      this.setStop(false);
      return;
    }
    if (this.boundStopInFlight) return;
    const sel = this.selected();
    if (!sel) {
      this.bound = null;
      this.setStop(false);
      return;
    }
    const t = typeof time === 'number' && Number.isFinite(time) ? time : this.deps.getDisplayPlayhead();
    if (t >= sel.start && t < sel.end) {
      if (this.isCurrent(this.globalPlayGen)) {
        // Global play never scopes itself to the selection.
        this.bound = null;
        this.setStop(false);
        return;
      }
      const b = this.bound;
      if (!(b && b.startSec === sel.start && b.endSec === sel.end && b.generation === this.playGeneration)) {
        const gen = this.playStartInFlightGeneration ?? ++this.playGeneration;
        this.bound = { startSec: sel.start, endSec: sel.end, generation: gen, armed: t < sel.end - SEGMENT_BOUND_ARM_MARGIN_SEC };
      }
      this.setStop(true);
      return;
    }
    const b = this.bound;
    if (isActiveSegmentPlaybackBound(b, this.playGeneration) && t >= b.endSec) return;
    this.bound = null;
    if (this.isCurrent(this.unboundedSelectedPlayGen) && host.isPlaying()) {
      this.setStop(true);
      return;
    }
    this.unboundedSelectedPlayGen = null;
    this.setStop(false);
  }

  // ---- the frozen skip of global play (Algorithm 11) -------------------------

  frozenSkip(time?: number): void {
    if (this.frozenSkipInFlight || !this.isCurrent(this.globalPlayGen)) return;
    if (isActiveSegmentPlaybackBound(this.bound, this.playGeneration)) return;
    const host = this.ready();
    if (!host || !host.isPlaying()) return;
    const t = typeof time === 'number' && Number.isFinite(time) ? time : this.deps.getDisplayPlayhead();
    const target = resolveFrozenPlaybackSkipTargetSec(coalesceFrozenRanges(this.segments()), t);
    if (target === null) return;
    this.frozenSkipInFlight = true;
    Promise.resolve()
      .then(() => host.setTime(target))
      .catch((err: unknown) => this.log('ERROR', `[s4] frozen skip seek failed: ${err instanceof Error ? err.message : String(err)}`))
      .then(() => {
        this.frozenSkipInFlight = false;
        this.deps.syncDisplayPlayheadAfterSeek(target);
        this.deps.commitSeekUi?.(target);
      });
  }

  /** Every playback frame and every engine time update, play, pause and finish. */
  onPlaybackTick(time?: number): void {
    this.frozenSkip(time);
    this.enforceSegmentPlaybackBound(time);
    this.syncSelectedSegmentPlayingUi(time);
  }

  // ---- toggles (Algorithms 6, 7, 9, 10) -------------------------------------

  async toggleSelectedWaveformPlayImpl(): Promise<void> {
    const host = this.ready();
    if (!host) return;
    const sel = this.selected();
    if (host.isPlaying()) {
      const b = this.bound;
      const boundMatches = !!sel && isActiveSegmentPlaybackBound(b, this.playGeneration) && b.startSec === sel.start && b.endSec === sel.end;
      if (sel && shouldPlayThisSegmentInsteadOfPause({ boundStopInFlight: this.boundStopInFlight, boundMatchesSelection: boundMatches, unboundedCurrent: this.isCurrent(this.unboundedSelectedPlayGen) })) {
        const seg = this.segments()[sel.idx]!;
        const from = resolveStickySegmentSpaceFromSec(seg, this.deps.getDisplayPlayhead(), this.deps.getAuthorityPlayhead());
        await this.playSegmentAtIndex(sel.idx, from !== undefined ? { fromSec: from } : {});
        return;
      }
      const freeze = resolveSegmentPauseFreezeSec(this.deps.getDisplayPlayhead(), this.deps.getAuthorityPlayhead());
      this.pausedResumeAnchor = sel && freeze >= sel.start && freeze < sel.end ? { idx: sel.idx, timeSec: freeze } : null;
      if (sel) this.enterSegmentSession(sel.idx);
      this.segmentPauseInFlight = true;
      this.cancelBound();
      void runGatedMediaPause(host, () => host.pause(), this.gateOpts(host)).catch(() => undefined);
      this.deps.syncDisplayPlayheadAfterSeek(freeze);
      return;
    }
    if (sel) await this.playSegmentAtIndex(sel.idx);
  }

  pauseMediaKeepingSession(): void {
    const host = this.deps.getHost();
    if (!host) return;
    const opts = this.gateOpts(host);
    if (isSegmentPlaybackSession(this.session)) {
      const seg = this.segments()[this.session.idx];
      const freeze = resolveSegmentPauseFreezeSec(this.deps.getDisplayPlayhead(), this.deps.getAuthorityPlayhead());
      const inside = seg && freeze >= segmentSpanBounds(seg).start && freeze < segmentSpanBounds(seg).end;
      this.pausedResumeAnchor = inside ? { idx: this.session.idx, timeSec: freeze } : null;
      this.autoStoppedSegmentIdx = null;
      this.bound = null;
      this.unboundedSelectedPlayGen = null;
      this.globalPlayGen = null;
      this.playGeneration += 1;
      this.segmentPauseInFlight = true;
      this.setStop(false);
      void runGatedMediaPause(host, () => host.pause(), opts)
        .catch(() => undefined)
        .then(() => noteMediaPaused(host, this.clock));
      this.deps.syncDisplayPlayheadAfterSeek(freeze);
      return;
    }
    this.setSession({ kind: 'global' });
    this.bound = null;
    this.setStop(false);
    void runGatedMediaPause(host, () => host.pause(), opts)
      .catch(() => undefined)
      .then(() => noteMediaPaused(host, this.clock));
  }

  /** Plays from the playhead on the host, the global rate applied first. */
  async playHost(): Promise<void> {
    if (!this.deps.isReady()) {
      this.log('WARN', '[s4] play ignored: waveform visual not ready');
      return;
    }
    const host = this.deps.getHost();
    if (!host) {
      this.log('WARN', '[s4] play ignored: no media host');
      return;
    }
    try {
      const r = await runGatedMediaPlay(
        host,
        async () => {
          this.deps.applyGlobalPlaybackRate();
          await host.play();
        },
        this.gateOpts(host),
      );
      if (r === 'busy') this.log('WARN', '[s4] play ignored: media gate busy');
    } catch (err) {
      this.log('ERROR', `[s4] play failed: ${err instanceof Error ? err.message : String(err)}`);
    }
  }

  private async startGlobal(): Promise<void> {
    this.beginGlobalPlayback();
    await this.playHost();
  }

  private async resumeSegment(idx: number): Promise<void> {
    const seg = this.segments()[idx];
    if (!seg) {
      await this.startGlobal();
      return;
    }
    const from = resolveStickySegmentSpaceFromSec(seg, this.deps.getDisplayPlayhead(), this.deps.getAuthorityPlayhead());
    await this.playSegmentAtIndex(idx, from !== undefined ? { fromSec: from } : {});
  }

  /** Space: pause keeping the session, resume the session's segment, or play globally. */
  async togglePlay(): Promise<void> {
    if (this.toggleRunning) return;
    const host = this.deps.getHost();
    if (!host) {
      this.log('WARN', '[s4] play ignored: no media host');
      return;
    }
    this.toggleRunning = true;
    try {
      const segs = this.segments();
      const selIdx = this.deps.getSelectedIdx();
      const decision = resolveSessionTogglePlay({
        isPlaying: host.isPlaying(),
        session: this.session,
        segmentStillExists: isSegmentPlaybackSession(this.session) && !!segs[this.session.idx],
        playheadContainingIdx: resolveSegmentIdxContainingPlayhead(segs, this.deps.getDisplayPlayhead()),
        selectedSegmentIdx: selIdx >= 0 && segs[selIdx] ? selIdx : null,
        preferGlobalSpace: this.blankArmed,
      });
      if (decision.kind === 'pauseKeepingSession') this.pauseMediaKeepingSession();
      else if (decision.kind === 'resumeSegment') await this.resumeSegment(decision.idx);
      else await this.startGlobal();
    } finally {
      this.toggleRunning = false;
    }
  }

  /** The toolbar's "全局播放": leave segment playback without stopping, pause, or start global. */
  async toggleGlobalPlay(): Promise<void> {
    const host = this.deps.getHost();
    if (!host) return;
    const d = resolveGlobalTogglePlay({ isPlaying: host.isPlaying(), session: this.session });
    if (d.kind === 'exitSegmentToGlobal') this.beginGlobalPlayback();
    else if (d.kind === 'pauseKeepingSession') this.pauseMediaKeepingSession();
    else await this.startGlobal();
  }

  handleToggleSelectedWaveformLoop(): void {
    const host = this.ready();
    if (!host) return;
    if (this.loop) {
      this.setLoop(false);
      this.cancelBound();
      void runGatedMediaPause(host, () => host.pause(), this.gateOpts(host)).catch(() => undefined);
      return;
    }
    const sel = this.selected();
    if (!sel) return;
    // On before any wait, so the bound stop and the replay see it at once.
    this.setLoop(true);
    const seg = this.segments()[sel.idx]!;
    void this.playSegmentAtIndex(sel.idx, resolveLoopTogglePlayOptions(seg, this.deps.getDisplayPlayhead()));
  }

  /** The engine (or media element) paused or finished: a looping segment at its end starts again. */
  onHostPauseOrFinish(): void {
    if (this.loopReplayScheduled || !this.loop || !this.ready()) return;
    const sel = this.selected();
    if (!sel) return;
    const t = this.deps.getDisplayPlayhead();
    if (!(t >= sel.start && t + SEGMENT_LOOP_NEAR_END_SEC >= sel.end)) return;
    this.loopReplayScheduled = true;
    this.clock.requestFrame(() => {
      this.loopReplayScheduled = false;
      const host = this.ready();
      const now = this.selected();
      if (!this.loop || !host || host.isPlaying() || !now) return;
      // The explicit start: the play-from rules would take a playhead at the end for the gap after it.
      void this.playSegmentAtIndex(now.idx, { fromSec: now.start, loop: true });
    });
  }

  /** The effective selection moved. */
  onSelectionChange(): void {
    const idx = this.deps.getSelectedIdx();
    if (idx === this.lastSelectedIdx) return;
    this.lastSelectedIdx = idx;
    if (this.pausedResumeAnchor && this.pausedResumeAnchor.idx !== idx) this.pausedResumeAnchor = null;
    if (this.autoStoppedSegmentIdx !== null && this.autoStoppedSegmentIdx !== idx) this.autoStoppedSegmentIdx = null;
    if (this.preserveLoopOnNextSelect) this.preserveLoopOnNextSelect = false;
    else this.setLoop(false);
    this.syncSelectedSegmentPlayingUi();
  }

  /** The recording changed: the blank-waveform Space arm goes. */
  onMediaChanged(): void {
    this.clearBlankGlobalSpaceArm();
  }

  // ---- structure remap (Algorithm 12) ---------------------------------------

  remapPlaybackAfterStructureChange(playheadSec: number, segments?: readonly PlaybackSegment[]): number {
    if (segments) {
      this.adoptedSegments = segments;
      this.adoptedFrom = this.deps.getSegments();
    }
    const list = this.segments();
    const idx = resolveSegmentIdxContainingPlayhead(list, playheadSec);
    const r = resolveStructurePlaybackRemap({
      newIdx: idx,
      playheadSec,
      segments: list,
      hadNaturalEnd: this.autoStoppedSegmentIdx !== null,
      hadPauseAnchor: this.pausedResumeAnchor !== null,
    });
    if (!r) return idx;
    this.autoStoppedSegmentIdx = r.autoStoppedSegmentIdx;
    this.pausedResumeAnchor = r.pausedResumeAnchor;
    this.setSession(r.session);
    this.syncSelectedSegmentPlayingUi(playheadSec);
    return idx;
  }

  /** A delete: only a sticky segment session follows the playhead's segment. */
  remapSessionAfterDelete(playheadSec: number, segments?: readonly PlaybackSegment[]): void {
    if (!isSegmentPlaybackSession(this.session)) return;
    this.remapPlaybackAfterStructureChange(playheadSec, segments);
  }
}
