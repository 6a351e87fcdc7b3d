// One animation-frame callback for everything that follows the waveform's
// scroll: playback subscribers first (by priority), then the painters.
// Coalesced when the scroll has not moved within 12 ms.
import { countScrollProfile, isScrollProfileEnabled, timeScrollProfile } from './waveformDevProfiles';
import { fillPageSlot, pageSlot } from '../pageSlots';

export interface TierViewportMetrics {
  scrollLeftPx: number;
  viewportWidthPx: number;
}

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
let playbackSubscribers: PlaybackSubscriber[] = [];
let subscriptionOrder = 0;
let scheduled: number | null = null;
let lastScroll: number | null = null;
let lastScrollAt = 0;
let force = false;
let pendingPlaybackTime: number | null = null;
let framePlaybackTime: number | null = null;
let fractionalPx = 0;
let renderSnapshot: PlaybackRenderSnapshot | null = null;
let frameActive = false;
let frameMetrics: TierViewportMetrics | null = null;

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

export function registerTierScrollFrameMetricsSupplier(supplier: (() => TierViewportMetrics | null) | null): void {
  fillPageSlot('tierScrollFrameMetricsSupplier', supplier);
}

export function subscribeTierScrollFrame(fn: () => void): () => void {
  scrollSubscribers.add(fn);
  return () => scrollSubscribers.delete(fn);
}

export function subscribePlaybackFrame(cb: (timeSec: number) => void, priority = 1): () => void {
  const entry = { cb, priority, order: subscriptionOrder++ };
  playbackSubscribers = [...playbackSubscribers, entry].sort((a, b) => a.priority - b.priority || a.order - b.order);
  return () => {
    playbackSubscribers = playbackSubscribers.filter((e) => e !== entry);
  };
}

export function scheduleTierScrollFrame(): void {
  if (scheduled !== null) return;
  if (typeof requestAnimationFrame !== 'function') return;
  scheduled = requestAnimationFrame(() => {
    scheduled = null;
    runTierScrollFrame();
  });
}

export function schedulePlaybackViewportFrame(timeSec: number): void {
  pendingPlaybackTime = timeSec;
  scheduleTierScrollFrame();
}

export function requestWaveformSegmentBandPaint(opts?: { force?: boolean }): void {
  if (opts?.force) force = true;
  scheduleTierScrollFrame();
}

export function flushTierScrollFrame(opts?: { force?: boolean }): void {
  if (frameActive) return;
  if (scheduled !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(scheduled);
  scheduled = null;
  if (opts?.force) force = true;
  runTierScrollFrame();
}

function takeMetrics(): void {
  const metricsSupplier = pageSlot('tierScrollFrameMetricsSupplier');
  frameMetrics = metricsSupplier ? metricsSupplier() : null;
}

function runTierScrollFrame(): void {
  if (frameActive) return;
  takeMetrics();
  const t = now();
  const scroll = frameMetrics?.scrollLeftPx ?? null;
  if (!force && pendingPlaybackTime === null && scroll === lastScroll && t - lastScrollAt < COALESCE_MS) {
    frameMetrics = null;
    return;
  }
  force = false;
  lastScroll = scroll;
  lastScrollAt = t;
  frameActive = true;
  const profiling = isScrollProfileEnabled();
  countScrollProfile('tierFrames');
  try {
    if (pendingPlaybackTime !== null) {
      countScrollProfile('playbackFrames');
      framePlaybackTime = pendingPlaybackTime;
      let retook = false;
      for (const s of playbackSubscribers) {
        if (!retook && s.priority > 0) {
          takeMetrics();
          retook = true;
        }
        try {
          s.cb(framePlaybackTime);
        } catch (err) {
          console.error('[tier-frame] playback subscriber failed', err);
        }
      }
      takeMetrics();
      pendingPlaybackTime = null;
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
    framePlaybackTime = null;
    frameMetrics = null;
    frameActive = false;
    renderSnapshot = null;
  }
}

export function readPlaybackTimeDuringViewportFrame(): number | null {
  return framePlaybackTime;
}

export function readTierViewportMetricsDuringScrollFrame(): TierViewportMetrics | null {
  return frameActive ? frameMetrics : null;
}

export function isTierScrollFrameActive(): boolean {
  return frameActive;
}

export function setPlaybackFractionalPx(px: number): void {
  fractionalPx = Number.isFinite(px) ? px : 0;
}

export function readPlaybackFractionalPx(): number {
  return fractionalPx;
}

export function writePlaybackRenderSnapshot(s: PlaybackRenderSnapshot | null): void {
  renderSnapshot = s;
}

export function readPlaybackRenderSnapshot(): PlaybackRenderSnapshot | null {
  return renderSnapshot;
}

/** For tests: forget subscribers and state. */
export function resetTierScrollFrameCoordinatorForTests(): void {
  scrollSubscribers.clear();
  playbackSubscribers = [];
  scheduled = null;
  lastScroll = null;
  lastScrollAt = 0;
  force = false;
  pendingPlaybackTime = null;
  frameActive = false;
  frameMetrics = null;
  fillPageSlot('tierScrollFrameMetricsSupplier', null);
}
