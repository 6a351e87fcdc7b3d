// One serial queue of media operations per playback host, so that a pause,
// a seek and a play never overlap. A media element's audio session may
// deadlock on a pause followed at once by a play, so there a play waits
// 80 ms after the last finished pause; the native host waits for nothing.
import { sleepOn, systemPlaybackClock, type PlaybackClock } from './playbackClock';

export type MediaOpKind = 'pause' | 'seek' | 'play';

export const MEDIA_PAUSE_TO_PLAY_GAP_MS = 80;

interface GateRecord {
  tail: Promise<void>;
  lastPauseCompletedAt: number | null;
  playInFlight: boolean;
}

export interface MediaGateOptions {
  pauseToPlayGapMs?: number;
  clock?: PlaybackClock;
}

/** A host or its identity object. */
type GateKey = object | { gateHost: object };

const gates = new WeakMap<object, GateRecord>();

function keyOf(host: GateKey): object {
  const k = (host as { gateHost?: unknown }).gateHost;
  return k && typeof k === 'object' ? k : host;
}

function gateOf(host: GateKey): GateRecord {
  const key = keyOf(host);
  let g = gates.get(key);
  if (!g) {
    g = { tail: Promise.resolve(), lastPauseCompletedAt: null, playInFlight: false };
    gates.set(key, g);
  }
  return g;
}

/** Runs op after the host's previous operation has settled, whatever its outcome. */
export function enqueueMediaOp<T>(host: GateKey, kind: MediaOpKind, op: () => Promise<T> | T, opts: MediaGateOptions = {}): Promise<T> {
  const g = gateOf(host);
  const clock = opts.clock ?? systemPlaybackClock;
  const run = async (): Promise<T> => {
    if (kind === 'play') {
      const gap = opts.pauseToPlayGapMs ?? MEDIA_PAUSE_TO_PLAY_GAP_MS;
      if (gap > 0 && g.lastPauseCompletedAt !== null) await sleepOn(clock, gap - (clock.now() - g.lastPauseCompletedAt));
    }
    try {
      return await op();
    } finally {
      if (kind === 'pause') g.lastPauseCompletedAt = clock.now();
    }
  };
  const result = g.tail.then(run, run);
  g.tail = result.then(
    () => undefined,
    () => undefined,
  );
  return result;
}

/** "busy" without running while a play is in flight on the host. */
export async function runGatedMediaPlay(host: GateKey, play: () => Promise<void> | void, opts: MediaGateOptions = {}): Promise<'ok' | 'busy'> {
  if (!tryBeginMediaPlay(host)) return 'busy';
  try {
    await enqueueMediaOp(host, 'play', play, opts);
    return 'ok';
  } finally {
    endMediaPlay(host);
  }
}

export function runGatedMediaPause(host: GateKey, pause: () => Promise<void> | void, opts: MediaGateOptions = {}): Promise<void> {
  return enqueueMediaOp(host, 'pause', pause, opts);
}

export function runGatedMediaSeek(host: GateKey, seek: () => Promise<void> | void, opts: MediaGateOptions = {}): Promise<void> {
  return enqueueMediaOp(host, 'seek', seek, opts);
}

export function tryBeginMediaPlay(host: GateKey): boolean {
  const g = gateOf(host);
  if (g.playInFlight) return false;
  g.playInFlight = true;
  return true;
}

export function endMediaPlay(host: GateKey): void {
  gateOf(host).playInFlight = false;
}

export function isMediaPlayInFlight(host: GateKey): boolean {
  return gateOf(host).playInFlight;
}

/** Stamps a pause that happened outside the queue. */
export function noteMediaPaused(host: GateKey, clock: PlaybackClock = systemPlaybackClock): void {
  gateOf(host).lastPauseCompletedAt = clock.now();
}

/** The gate options of a host: no pause-to-play gap for the native engine. */
export function mediaGateOptionsFor(host: { isNative: boolean }, clock?: PlaybackClock): MediaGateOptions {
  return host.isNative ? { pauseToPlayGapMs: 0, clock } : { clock };
}
