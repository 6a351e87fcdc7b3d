// Developer aids of the waveform, off unless switched on from the console or
// by their stored key: the scroll profile counts what every scroll and
// playback frame costs (one line a second, one per scroll burst), the zoom
// profile times the steps of the frames after a zoom change. Each keeps its
// last 48 lines. Counting while off costs one flag test.
import { createDevProfileLines, createDevProfileSwitch } from '../devProfileLog';

export const SCROLL_PROFILE_STORAGE_KEY = 'velto.dev.waveformScrollProfile';
export const ZOOM_PROFILE_STORAGE_KEY = 'velto.dev.waveformZoomProfile';
export const SCROLL_PROFILE_TICK_MS = 1000;
export const SCROLL_PROFILE_BURST_MS = 120;

const fmt = (ms: number) => `${ms.toFixed(1)}ms`;
const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

// ---- scroll profile ----------------------------------------------------------

export const SCROLL_PROFILE_COUNTERS = [
  'audioTicks',
  'playbackFrames',
  'tierFrames',
  'bandRepaints',
  'bandSkips',
  'rulerRepaints',
  'rulerSkips',
  'minimapWrites',
] as const;
export const SCROLL_PROFILE_TIMERS = ['subscribersMs', 'bandPaintMs', 'rulerPaintMs'] as const;
export type ScrollProfileCounter = (typeof SCROLL_PROFILE_COUNTERS)[number];
export type ScrollProfileTimer = (typeof SCROLL_PROFILE_TIMERS)[number];
export type ScrollProfileCounters = Record<ScrollProfileCounter | ScrollProfileTimer, number>;

const zeroCounters = (): ScrollProfileCounters =>
  Object.fromEntries([...SCROLL_PROFILE_COUNTERS, ...SCROLL_PROFILE_TIMERS].map((k) => [k, 0])) as ScrollProfileCounters;

const scrollSwitch = createDevProfileSwitch(SCROLL_PROFILE_STORAGE_KEY);
// The scroll profile of this page: its running totals, the current tick and burst.
const scrollProfile: {
  totals: ScrollProfileCounters;
  sinceTick: ScrollProfileCounters;
  sinceBurst: ScrollProfileCounters | null;
  burst: { startAt: number; lastAt: number; timer: ReturnType<typeof setTimeout> } | null;
  tickTimer: ReturnType<typeof setInterval> | null;
} = {
  totals: zeroCounters(),
  sinceTick: zeroCounters(),
  sinceBurst: null,
  burst: null,
  tickTimer: null,
};
const scrollLines = createDevProfileLines();

/** "[scroll-profile] tick audioTicks=3 … subscribersMs=1.2ms …": counters as counts, timers in ms. */
export function formatScrollProfileLine(kind: 'tick' | 'burst', c: ScrollProfileCounters, burstMs?: number): string {
  const parts = [`[scroll-profile] ${kind}`];
  if (burstMs !== undefined) parts.push(`duration=${fmt(burstMs)}`);
  for (const k of SCROLL_PROFILE_COUNTERS) parts.push(`${k}=${c[k]}`);
  for (const k of SCROLL_PROFILE_TIMERS) parts.push(`${k}=${fmt(c[k])}`);
  return parts.join(' ');
}

function add(name: ScrollProfileCounter | ScrollProfileTimer, v: number): void {
  scrollProfile.totals[name] += v;
  scrollProfile.sinceTick[name] += v;
  if (scrollProfile.sinceBurst) scrollProfile.sinceBurst[name] += v;
}

export function countScrollProfile(name: ScrollProfileCounter, n = 1): void {
  if (scrollSwitch.on) add(name, n);
}

export function timeScrollProfile(name: ScrollProfileTimer, ms: number): void {
  if (scrollSwitch.on && Number.isFinite(ms)) add(name, ms);
}

export function isScrollProfileEnabled(): boolean {
  return scrollSwitch.on;
}

/** A native scroll of the timeline: a burst ends 120 ms after the last one. */
export function noteScrollProfileScroll(): void {
  if (!scrollSwitch.on) return;
  const t = now();
  if (scrollProfile.burst) clearTimeout(scrollProfile.burst.timer);
  else scrollProfile.sinceBurst = zeroCounters();
  const startAt = scrollProfile.burst?.startAt ?? t;
  scrollProfile.burst = {
    startAt,
    lastAt: t,
    timer: setTimeout(() => {
      const b = scrollProfile.burst;
      const c = scrollProfile.sinceBurst;
      scrollProfile.burst = null;
      scrollProfile.sinceBurst = null;
      if (b && c && b.lastAt - b.startAt >= SCROLL_PROFILE_BURST_MS) scrollLines.record(formatScrollProfileLine('burst', c, b.lastAt - b.startAt));
    }, SCROLL_PROFILE_BURST_MS),
  };
}

function startTicks(): void {
  if (scrollProfile.tickTimer !== null || typeof setInterval !== 'function') return;
  scrollProfile.tickTimer = setInterval(() => {
    const c = scrollProfile.sinceTick;
    scrollProfile.sinceTick = zeroCounters();
    scrollLines.record(formatScrollProfileLine('tick', c));
  }, SCROLL_PROFILE_TICK_MS);
}

function stopTicks(): void {
  if (scrollProfile.tickTimer !== null) clearInterval(scrollProfile.tickTimer);
  scrollProfile.tickTimer = null;
  if (scrollProfile.burst) clearTimeout(scrollProfile.burst.timer);
  scrollProfile.burst = null;
  scrollProfile.sinceBurst = null;
}

if (scrollSwitch.on) startTicks();

export interface ScrollProfileConsole {
  help(): string;
  enable(): void;
  disable(): void;
  enabled(): boolean;
  counters(): ScrollProfileCounters;
  recent(): string[];
  print(): void;
  reset(): void;
}

export const scrollProfileConsole: ScrollProfileConsole = {
  help: () =>
    'scroll profile: enable() / disable() (kept under velto.dev.waveformScrollProfile), enabled(), counters() since the last reset, ' +
    'recent() and print() for the last 48 lines ("[scroll-profile] tick" every second, "[scroll-profile] burst" after a scroll of 120 ms or more), reset()',
  enable() {
    scrollSwitch.enable();
    startTicks();
  },
  disable() {
    scrollSwitch.disable();
    stopTicks();
  },
  enabled: () => scrollSwitch.on,
  counters: () => ({ ...scrollProfile.totals }),
  recent: () => scrollLines.recent(),
  print: () => scrollLines.print(),
  reset() {
    scrollProfile.totals = zeroCounters();
    scrollProfile.sinceTick = zeroCounters();
    if (scrollProfile.sinceBurst) scrollProfile.sinceBurst = zeroCounters();
    scrollLines.clear();
  },
};

// ---- zoom profile --------------------------------------------------------------

export const ZOOM_PROFILE_SPANS = ['resample', 'wsLoad', 'wsZoom', 'reRender', 'segmentBands'] as const;
export type ZoomProfileSpan = (typeof ZOOM_PROFILE_SPANS)[number];

const zoomSwitch = createDevProfileSwitch(ZOOM_PROFILE_STORAGE_KEY);
// The zoom profile of this page: the numbering and the zoom being measured.
const zoomProfile: {
  zoomSequence: number;
  activeZoom: { label: string; startAt: number; spans: Partial<Record<ZoomProfileSpan, number>> } | null;
} = {
  zoomSequence: 0,
  activeZoom: null,
};
const zoomLines = createDevProfileLines();

/** "[wf-profile] #3 zoom 56→112 resample=0.4ms wsLoad=0.0ms … total=12.3ms". */
export function formatZoomProfileLine(seq: number, label: string, spans: Partial<Record<ZoomProfileSpan, number>>, totalMs: number): string {
  const parts = [`[wf-profile] #${seq}`, label];
  for (const name of ZOOM_PROFILE_SPANS) parts.push(`${name}=${fmt(spans[name] ?? 0)}`);
  parts.push(`total=${fmt(totalMs)}`);
  return parts.join(' ');
}

/**
 * A zoom change begins a profiled frame: the painters of the next two
 * animation frames add their spans, then its line is written. A change
 * while one is open folds into it.
 */
export function beginZoomProfileFrame(label: string): void {
  if (!zoomSwitch.on || zoomProfile.activeZoom || typeof requestAnimationFrame !== 'function') return;
  const frame = { label, startAt: now(), spans: {} };
  zoomProfile.activeZoom = frame;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (zoomProfile.activeZoom === frame) zoomProfile.activeZoom = null;
      zoomProfile.zoomSequence += 1;
      zoomLines.record(formatZoomProfileLine(zoomProfile.zoomSequence, frame.label, frame.spans, now() - frame.startAt));
    }),
  );
}

export function addZoomProfileSpan(name: ZoomProfileSpan, ms: number): void {
  if (zoomProfile.activeZoom && Number.isFinite(ms)) zoomProfile.activeZoom.spans[name] = (zoomProfile.activeZoom.spans[name] ?? 0) + ms;
}

export function isZoomProfileFrameOpen(): boolean {
  return zoomProfile.activeZoom !== null;
}

export interface ZoomProfileConsole {
  help(): string;
  enable(): void;
  disable(): void;
  enabled(): boolean;
  recent(): string[];
  print(): void;
}

export const zoomProfileConsole: ZoomProfileConsole = {
  help: () =>
    'waveform zoom profile: enable() / disable() (kept under velto.dev.waveformZoomProfile), enabled(), recent() and print() for the last 48 ' +
    '"[wf-profile]" lines: resample, wsLoad, wsZoom, reRender and segmentBands of the frames after each zoom change',
  enable: () => zoomSwitch.enable(),
  disable() {
    zoomSwitch.disable();
    zoomProfile.activeZoom = null;
  },
  enabled: () => zoomSwitch.on,
  recent: () => zoomLines.recent(),
  print: () => zoomLines.print(),
};
