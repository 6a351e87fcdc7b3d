// Holding ↑ or ↓ in the transcript: each step selects the next visible
// segment at once (at most one per animation frame) and scrolls the
// transcript to it; the waveform reveal and the listen-jump seek wait for
// the key's release, so a held key never scrolls the waveform or seeks.
import { systemPlaybackClock, type PlaybackClock } from '../playback/playbackClock';
import { fillPageSlot, pageSlot } from '../pageSlots';

export const LIST_KEYBOARD_REVEAL_DEBOUNCE_MS = 180;
export const KEYUP_REVEAL_FALLBACK_MS = 64;

// ---- the list scroll key ----------------------------------------------------------

export interface ListFilterNavLike {
  active: boolean;
  indices: readonly number[];
}

export function buildFilteredIndicesScrollKey(filter: ListFilterNavLike, displayedCount: number): string {
  const first = filter.active ? filter.indices[0] ?? -1 : -1;
  const last = filter.active ? filter.indices[filter.indices.length - 1] ?? -1 : -1;
  return [filter.active ? 'filtered' : 'all', displayedCount, first, last].join(':');
}

export function resolveListScrollDisplayIndex(idx: number, filter: ListFilterNavLike, displayedCount: number): number {
  if (filter.active) return filter.indices.indexOf(idx);
  return idx >= 0 && idx < displayedCount ? idx : -1;
}

export function buildListKeyboardScrollKey(fileId: string | null, idx: number, filter: ListFilterNavLike, segmentCount: number): string | null {
  const displayed = filter.active ? filter.indices.length : segmentCount;
  const display = resolveListScrollDisplayIndex(idx, filter, displayed);
  if (display < 0) return null;
  return [fileId ?? '', idx, display, buildFilteredIndicesScrollKey(filter, displayed)].join(':');
}

// ---- the key-up reveal coordinator (one per application) ---------------------------

type KeyupHandler = (idx: number) => void;

// The key-up reveal waiting to be delivered, its timer and its clock.
const keyup: {
  pendingKeyup: { idx: number; scrollKey: string } | null;
  keyupTimer: unknown;
  keyupClock: PlaybackClock;
} = {
  pendingKeyup: null,
  keyupTimer: null,
  keyupClock: systemPlaybackClock,
};

export function registerListKeyboardKeyupRevealHandler(handler: KeyupHandler, clock: PlaybackClock = systemPlaybackClock): () => void {
  keyup.keyupClock = clock;
  return fillPageSlot('listKeyboardKeyupRevealHandler', handler);
}

function deliverKeyup(): void {
  const p = keyup.pendingKeyup;
  cancelListKeyboardKeyupReveal();
  if (p) pageSlot('listKeyboardKeyupRevealHandler')?.(p.idx);
}

export function queueListKeyboardKeyupReveal(p: { idx: number; scrollKey: string }): void {
  cancelListKeyboardKeyupReveal();
  keyup.pendingKeyup = p;
  keyup.keyupTimer = keyup.keyupClock.setTimeout(deliverKeyup, KEYUP_REVEAL_FALLBACK_MS);
}

/** The list reports its layout settled for a key: a matching queued reveal is delivered now. */
export function notifyListKeyboardLayoutSettled(scrollKey: string): void {
  if (keyup.pendingKeyup && keyup.pendingKeyup.scrollKey === scrollKey) deliverKeyup();
}

export function cancelListKeyboardKeyupReveal(): void {
  if (keyup.keyupTimer !== null) keyup.keyupClock.clearTimeout(keyup.keyupTimer);
  keyup.keyupTimer = null;
  keyup.pendingKeyup = null;
}

export function flushListKeyboardKeyupRevealFallback(): void {
  if (keyup.pendingKeyup) deliverKeyup();
}

// ---- advancing (one step per frame) --------------------------------------------------

export interface SegmentKeyboardBurstDeps {
  /** Selects with source "listKeyboard" and `burst`, keeping keyboard focus. */
  applyStep(idx: number): void;
  effectivePrimary(): number;
  isValidIndex(idx: number): boolean;
  /** The release: commit the index (queue its reveal and listen-jump). */
  commit(idx: number): void;
  focusSegmentText(idx: number): void;
  cancelPendingReveals(): void;
  /** No final index: reveal the primary if the transcript or waveform has focus. */
  finalizeViewport(): void;
  clock?: PlaybackClock;
}

export class SegmentKeyboardBurst {
  private pending: number | null = null;
  private frame: unknown = null;
  private immediate: number | null = null;
  private lastTarget: number | null = null;
  private readonly clock: PlaybackClock;

  constructor(private readonly deps: SegmentKeyboardBurstDeps) {
    this.clock = deps.clock ?? systemPlaybackClock;
  }

  get isActive(): boolean {
    return this.lastTarget !== null || this.pending !== null;
  }

  /** Where the burst stands: the next step goes on from here. */
  get currentTarget(): number | null {
    return this.pending ?? this.lastTarget;
  }

  scheduleAdvanceToSegment(target: number): void {
    this.pending = target;
    this.lastTarget = target;
    if (this.frame !== null) return;
    this.immediate = target;
    this.deps.applyStep(target);
    this.frame = this.clock.requestFrame(() => this.runFrame());
  }

  private runFrame(): void {
    this.frame = null;
    const t = this.pending;
    if (t !== null && t !== this.immediate) this.deps.applyStep(t);
    this.immediate = null;
  }

  /** The key-up of ↑ or ↓. */
  finalizeListKeyboardBurst(): void {
    if (this.frame !== null) {
      this.clock.cancelFrame(this.frame);
      this.runFrame();
    }
    this.deps.cancelPendingReveals();
    const target = this.pending ?? this.lastTarget ?? this.deps.effectivePrimary();
    this.pending = null;
    this.lastTarget = null;
    if (this.deps.isValidIndex(target)) {
      this.deps.commit(target);
      this.deps.focusSegmentText(target);
    } else {
      this.deps.finalizeViewport();
    }
  }

  dispose(): void {
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    this.frame = null;
  }
}

// ---- the deferred reveals --------------------------------------------------------------

export class SelectionRevealScheduler {
  private frame: unknown = null;
  private timer: unknown = null;
  private readonly clock: PlaybackClock;

  constructor(
    private readonly reveal: (idx: number) => void,
    clock?: PlaybackClock,
  ) {
    this.clock = clock ?? systemPlaybackClock;
  }

  cancel(): void {
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.frame = null;
    this.timer = null;
    cancelListKeyboardKeyupReveal();
  }

  /** "listKeyboard" waits 180 ms after the last step; other sources reveal on the next frame. */
  schedule(source: string, idx: number): void {
    this.cancel();
    if (source === 'listKeyboard') {
      this.timer = this.clock.setTimeout(() => {
        this.timer = null;
        this.reveal(idx);
      }, LIST_KEYBOARD_REVEAL_DEBOUNCE_MS);
      return;
    }
    this.frame = this.clock.requestFrame(() => {
      this.frame = null;
      this.reveal(idx);
    });
  }
}
