// The transcript following global playback: the segment under the playhead
// is marked as the playback focus line and scrolled to the middle, unless
// the user scrolled the transcript (1.8 s) or selected another segment
// (until the playhead passes it).
import { resolveVisitedSegmentIndexAtPlayhead } from '../waveform/segmentChrome';
import type { SegmentDto } from '../../ipc/types/project';
import { systemPlaybackClock, type PlaybackClock } from './playbackClock';

export const TRANSCRIPT_FOLLOW_FRAME_PRIORITY = 2;
export const USER_SCROLL_SUPPRESS_MS = 1800;
export const PROGRAMMATIC_SCROLL_GUARD_MS = 120;

export function shouldRevealTranscriptPlaybackFocus(i: {
  enabled: boolean;
  isPlaying: boolean;
  focusIdx: number;
  previousFocusIdx: number;
  nowMs: number;
  userScrollSuppressUntilMs: number;
  diverted: boolean;
}): boolean {
  return (
    i.enabled &&
    i.isPlaying &&
    i.focusIdx >= 0 &&
    i.previousFocusIdx >= 0 &&
    i.focusIdx !== i.previousFocusIdx &&
    i.nowMs >= i.userScrollSuppressUntilMs &&
    !i.diverted
  );
}

export function shouldClearPlaybackSelectionDivert(i: { isPlaying: boolean; primaryIdx: number; focusIdx: number }): boolean {
  return !i.isPlaying || i.primaryIdx === i.focusIdx;
}

export function shouldMarkPlaybackSelectionDivert(i: { isPlaying: boolean; idx: number; focusIdx: number }): boolean {
  return i.isPlaying && i.idx >= 0 && i.focusIdx >= 0 && i.idx !== i.focusIdx;
}

/** What the follow needs of the transcript editor. */
export interface TranscriptFollowEditor {
  getFocusField(): number | null;
  setFocusField(idx: number | null): void;
  /** Scrolls the line to the vertical centre of the scroller. */
  revealCenter(idx: number): void;
  scrollElement(): HTMLElement | null;
  /** The projection's primary, else the editor's. */
  effectivePrimary(): number;
}

type Bounds = Pick<SegmentDto, 'start_sec' | 'end_sec'>;

export class TranscriptPlaybackFollow {
  private focusIdx = -1;
  private userScrollUntil = 0;
  private programmaticUntil = 0;
  private diversion: { fromFocus: number; target: number } | null = null;
  private pendingSelectedIdx = -1;
  private active = false;
  private segments: readonly Bounds[] = [];
  private listenerEl: HTMLElement | null = null;
  private readonly clock: PlaybackClock;

  constructor(
    private readonly editor: TranscriptFollowEditor,
    clock?: PlaybackClock,
  ) {
    this.clock = clock ?? systemPlaybackClock;
  }

  private readonly onScroll = () => {
    const now = this.clock.now();
    if (now > this.programmaticUntil) this.userScrollUntil = now + USER_SCROLL_SUPPRESS_MS;
  };

  get currentFocusIdx(): number {
    return this.focusIdx;
  }
  get isDiverted(): boolean {
    return this.diversion !== null;
  }

  /** Active only while playing, ready, switched on and in global playback. */
  setActive(active: boolean, segments: readonly Bounds[]): void {
    this.segments = segments;
    if (active === this.active) return;
    this.active = active;
    if (active) {
      this.attachScrollListener();
      return;
    }
    this.focusIdx = -1;
    this.diversion = null;
    this.pendingSelectedIdx = -1;
    this.detachScrollListener();
    if (this.editor.getFocusField() !== null) this.editor.setFocusField(null);
  }

  private attachScrollListener(): void {
    const el = this.editor.scrollElement();
    if (!el || el === this.listenerEl) return;
    this.detachScrollListener();
    el.addEventListener('scroll', this.onScroll, { passive: true });
    this.listenerEl = el;
  }

  private detachScrollListener(): void {
    this.listenerEl?.removeEventListener('scroll', this.onScroll);
    this.listenerEl = null;
  }

  /** A playback frame at priority 2. */
  frame(timeSec: number): void {
    if (!this.active) return;
    this.attachScrollListener();
    this.apply(resolveVisitedSegmentIndexAtPlayhead(this.segments, timeSec));
  }

  private primary(): number {
    return this.pendingSelectedIdx >= 0 ? this.pendingSelectedIdx : this.editor.effectivePrimary();
  }

  private apply(idx: number): void {
    const field = this.editor.getFocusField();
    const fieldIdx = field ?? -1;
    if (idx === this.focusIdx && fieldIdx === idx) {
      if (this.diversion && shouldClearPlaybackSelectionDivert({ isPlaying: this.active, primaryIdx: this.primary(), focusIdx: idx })) this.endDiversion();
      return;
    }
    const previous = this.focusIdx;
    this.focusIdx = idx;
    if (this.diversion) {
      const primary = this.primary();
      if (this.active && primary >= 0 && idx !== primary) {
        const { fromFocus, target } = this.diversion;
        const crossed = fromFocus <= target ? idx > target : idx < target;
        if (!crossed) {
          if (field !== null) this.editor.setFocusField(null);
          return;
        }
      }
      this.endDiversion();
    }
    if (fieldIdx !== idx) this.editor.setFocusField(idx >= 0 ? idx : null);
    const now = this.clock.now();
    if (
      shouldRevealTranscriptPlaybackFocus({
        enabled: true,
        isPlaying: this.active,
        focusIdx: idx,
        previousFocusIdx: previous,
        nowMs: now,
        userScrollSuppressUntilMs: this.userScrollUntil,
        diverted: this.diversion !== null,
      })
    ) {
      this.programmaticUntil = now + PROGRAMMATIC_SCROLL_GUARD_MS;
      this.editor.revealCenter(idx);
    }
  }

  private endDiversion(): void {
    this.diversion = null;
    this.pendingSelectedIdx = -1;
  }

  /** A list-like selection while playing: the user looked away. */
  notifyUserSegmentSelect(idx: number): void {
    if (!shouldMarkPlaybackSelectionDivert({ isPlaying: this.active, idx, focusIdx: this.focusIdx })) return;
    this.diversion = { fromFocus: this.focusIdx, target: idx };
    this.pendingSelectedIdx = idx;
    if (this.editor.getFocusField() !== null) this.editor.setFocusField(null);
  }

  dispose(): void {
    this.setActive(false, []);
  }
}
