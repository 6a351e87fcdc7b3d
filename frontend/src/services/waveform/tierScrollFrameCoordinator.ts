// One animation-frame callback for everything that follows the waveform's
// scroll: playback subscribers first (by priority), then the painters.
// Coalesced when the scroll has not moved within 12 ms.
import { countScrollProfile, isScrollProfileEnabled, timeScrollProfile } from './waveformDevProfiles';
import { clearPageSlotForTests, fillPageSlot, pageSlot, type TierViewportMetrics } from '../pageSlots';

export type { TierViewportMetrics };

export interface PlaybackRenderSnapshot {
  timeSec: number;
  scrollLeftPx: number;
  fractionalPx: number;
  centerFollowDriving: boolean;
  edgeFollowDriving: boolean;
  playheadViewportLeftPx: number;
}

type PlaybackSubscriber = { cb: (timeSec: number) => void; priority: number; order: number };

const COALESCE_MS = 12;

const scrollSubscribers = new Set<() => void>();
// The page's one frame loop: its subscribers, the frame asked for, and what the
// last scroll and playback frames left behind.
const frames: {
  playbackSubscribers: PlaybackSubscriber[];
  subscriptionOrder: number;
  scheduled: number | null;
  lastScroll: number | null;
  lastScrollAt: number;
  force: boolean;
  pendingPlaybackTime: number | null;
  framePlaybackTime: number | null;
  fractionalPx: number;
  renderSnapshot: PlaybackRenderSnapshot | null;
  frameActive: boolean;
  frameMetrics: TierViewportMetrics | null;
} = {
  playbackSubscribers: [],
  subscriptionOrder: 0,
  scheduled: null,
  lastScroll: null,
  lastScrollAt: 0,
  force: false,
  pendingPlaybackTime: null,
  framePlaybackTime: null,
  fractionalPx: 0,
  renderSnapshot: null,
  frameActive: false,
  frameMetrics: null,
};

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

export function registerTierScrollFrameMetricsSupplier(supplier: () => TierViewportMetrics | null): () => void {
  return fillPageSlot('tierScrollFrameMetricsSupplier', supplier);
}

export function subscribeTierScrollFrame(fn: () => void): () => void {
  scrollSubscribers.add(fn);
  return () => scrollSubscribers.delete(fn);
}

export function subscribePlaybackFrame(cb: (timeSec: number) => void, priority = 1): () => void {
  const entry = { cb, priority, order: frames.subscriptionOrder++ };
  frames.playbackSubscribers = [...frames.playbackSubscribers, entry].sort((a, b) => a.priority - b.priority || a.order - b.order);
  return () => {
    frames.playbackSubscribers = frames.playbackSubscribers.filter((e) => e !== entry);
  };
}

export function scheduleTierScrollFrame(): void {
  if (frames.scheduled !== null) return;
  if (typeof requestAnimationFrame !== 'function') return;
  frames.scheduled = requestAnimationFrame(() => {
    frames.scheduled = null;
    runTierScrollFrame();
  });
}

export function schedulePlaybackViewportFrame(timeSec: number): void {
  frames.pendingPlaybackTime = timeSec;
  scheduleTierScrollFrame();
}

export function requestWaveformSegmentBandPaint(opts?: { force?: boolean }): void {
  if (opts?.force) frames.force = true;
  scheduleTierScrollFrame();
}

export function flushTierScrollFrame(opts?: { force?: boolean }): void {
  if (frames.frameActive) return;
  if (frames.scheduled !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frames.scheduled);
  frames.scheduled = null;
  if (opts?.force) frames.force = true;
  runTierScrollFrame();
}

function takeMetrics(): void {
  const metricsSupplier = pageSlot('tierScrollFrameMetricsSupplier');
  frames.frameMetrics = metricsSupplier ? metricsSupplier() : null;
}

function runTierScrollFrame(): void {
  if (frames.frameActive) return;
  takeMetrics();
  const t = now();
  const scroll = frames.frameMetrics?.scrollLeftPx ?? null;
  if (!frames.force && frames.pendingPlaybackTime === null && scroll === frames.lastScroll && t - frames.lastScrollAt < COALESCE_MS) {
    frames.frameMetrics = null;
    return;
  }
  frames.force = false;
  frames.lastScroll = scroll;
  frames.lastScrollAt = t;
  frames.frameActive = true;
  const profiling = isScrollProfileEnabled();
  countScrollProfile('tierFrames');
  try {
    if (frames.pendingPlaybackTime !== null) {
      countScrollProfile('playbackFrames');
      frames.framePlaybackTime = frames.pendingPlaybackTime;
      let retook = false;
      for (const s of frames.playbackSubscribers) {
        if (!retook && s.priority > 0) {
          takeMetrics();
          retook = true;
        }
        try {
          s.cb(frames.framePlaybackTime);
        } catch (err) {
          console.error('[tier-frame] playback subscriber failed', err);
        }
      }
      takeMetrics();
      frames.pendingPlaybackTime = null;
    }
    const s0 = profiling ? now() : 0;
    for (const fn of [...scrollSubscribers]) {
      try {
        fn();
      } catch (err) {
        console.error('[tier-frame] scroll subscriber failed', err);
      }
    }
    if (profiling) timeScrollProfile('subscribersMs', now() - s0);
  } finally {
    frames.framePlaybackTime = null;
    frames.frameMetrics = null;
    frames.frameActive = false;
    frames.renderSnapshot = null;
  }
}

export function readPlaybackTimeDuringViewportFrame(): number | null {
  return frames.framePlaybackTime;
}

export function readTierViewportMetricsDuringScrollFrame(): TierViewportMetrics | null {
  return frames.frameActive ? frames.frameMetrics : null;
}

export function isTierScrollFrameActive(): boolean {
  return frames.frameActive;
}

export function setPlaybackFractionalPx(px: number): void {
  frames.fractionalPx = Number.isFinite(px) ? px : 0;
}

export function readPlaybackFractionalPx(): number {
  return frames.fractionalPx;
}

export function writePlaybackRenderSnapshot(s: PlaybackRenderSnapshot | null): void {
  frames.renderSnapshot = s;
}

export function readPlaybackRenderSnapshot(): PlaybackRenderSnapshot | null {
  return frames.renderSnapshot;
}

/** For tests: forget subscribers and state. */
export function resetTierScrollFrameCoordinatorForTests(): void {
  scrollSubscribers.clear();
  frames.playbackSubscribers = [];
  frames.scheduled = null;
  frames.lastScroll = null;
  frames.lastScrollAt = 0;
  frames.force = false;
  frames.pendingPlaybackTime = null;
  frames.frameActive = false;
  frames.frameMetrics = null;
  clearPageSlotForTests('tierScrollFrameMetricsSupplier');
}
