// The page's side of the native audio engine. The engine is the only truth
// for play state and position; it reports both as ordered channel messages.
// The transport keeps a latch of them, confirms play, pause and seek by the
// matching message (polling the snapshot when one is late) and offers a
// display time that moves smoothly between the ~33 ms position messages.
import { Channel } from '../../ipc/bridge';
import * as api from '../../ipc/nativeAudioApi';
import type { NativeAudioEvent, NativeAudioSnapshot } from '../../ipc/types/nativeAudio';
import type { PlaybackTransport, PlaybackTransportEvents, PlaybackTransportLoadInput } from './playbackTransport';
import { sleep } from '../../utils/sleep';

export const STATE_ACK_TIMEOUT_MS = 2000;
export const SNAPSHOT_RECONCILE_ATTEMPTS = 4;
export const SNAPSHOT_RECONCILE_GAP_MS = 250;
export const SEEK_ACK_MATCH_SEC = 0.5;
export const DISPLAY_SMOOTH_TAU_SEC = 0.1;
export const DISPLAY_SMOOTH_MAX_DRIFT_SEC = 0.05;
export const SEEK_SETTLE_WINDOW_MS = 500;
export const SEEK_STALE_GUARD_TOLERANCE_SEC = 0.35;
export const SEEK_ABORT_BREAKER_MS = 120;
export const DISPOSED_TEXT = 'native audio transport disposed';

/** The next display time: converges on the projected authority, never backwards. */
export function computeSmoothDisplayStep(o: {
  tvPrev: number;
  taProjected: number;
  deltaSec: number;
  rate: number;
  tau?: number;
  maxDriftSec?: number;
}): number {
  const tau = o.tau ?? DISPLAY_SMOOTH_TAU_SEC;
  const maxDrift = o.maxDriftSec ?? DISPLAY_SMOOTH_MAX_DRIFT_SEC;
  if (o.deltaSec <= 0 || o.deltaSec > 0.1) return Math.max(o.taProjected, o.tvPrev);
  const predict = o.tvPrev + o.deltaSec * o.rate;
  if (o.taProjected - predict > maxDrift) return Math.max(o.tvPrev, o.taProjected);
  const alpha = 1 - Math.exp(-o.deltaSec / tau);
  return Math.max(o.tvPrev, predict + alpha * (o.taProjected - predict));
}

/** What the transport needs from outside; tests give their own. */
export interface NativeTransportDeps {
  load(path: string, durationSec: number, channel: Channel<NativeAudioEvent>): Promise<NativeAudioSnapshot>;
  play(): Promise<void>;
  pause(): Promise<void>;
  seek(timeSec: number): Promise<void>;
  setRate(rate: number): Promise<void>;
  snapshot(): Promise<NativeAudioSnapshot>;
  stop(): Promise<void>;
  now(): number;
}

export const commandNativeTransportDeps: NativeTransportDeps = {
  load: api.nativeAudioLoad,
  play: api.nativeAudioPlay,
  pause: api.nativeAudioPause,
  seek: api.nativeAudioSeek,
  setRate: api.nativeAudioSetRate,
  snapshot: api.nativeAudioSnapshot,
  stop: api.nativeAudioStop,
  now: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
};

function messageText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') return (err as { message: string }).message;
  return String(err);
}

interface Waiter {
  promise: Promise<void>;
  cancel(): void;
}

export interface NativeAudioPlaybackTransport extends PlaybackTransport {
  /** The channel of the current load, for diagnostics. */
  readonly channelId: string | null;
}

export function createNativeAudioPlaybackTransport(deps: NativeTransportDeps = commandNativeTransportDeps): NativeAudioPlaybackTransport {
  let playing = false;
  let currentTimeSec = 0;
  let durationSec = 0;
  let rate = 1;
  let disposed = false;
  let readyEmitted = false;
  let lastEventSec: number | null = null;
  let lastEventAtMs = 0;
  let lastDisplaySec = 0;
  let lastEvaluationTimeMs: number | null = null;
  let guardTargetSec = 0;
  let guardUntilMs = 0;
  let noJumpUntilMs = 0;
  let pendingSeekAbort: (() => void) | null = null;
  let channel: Channel<NativeAudioEvent> | null = null;
  let handlerSets: PlaybackTransportEvents[] = [];

  const now = () => deps.now();

  const emit = <K extends keyof PlaybackTransportEvents>(name: K, ...args: Parameters<NonNullable<PlaybackTransportEvents[K]>>) => {
    for (const h of [...handlerSets]) {
      const fn = h[name] as ((...a: unknown[]) => void) | undefined;
      if (!fn) continue;
      try {
        fn(...args);
      } catch (err) {
        console.error(`[native-transport] ${name} handler failed`, err);
      }
    }
  };

  const subscribe = (handlers: PlaybackTransportEvents) => {
    handlerSets = [...handlerSets, handlers];
    return () => {
      handlerSets = handlerSets.filter((h) => h !== handlers);
    };
  };

  const anchor = (t: number) => {
    currentTimeSec = t;
    lastEventSec = t;
    lastEventAtMs = now();
  };
  const resetDisplay = (t: number) => {
    lastDisplaySec = t;
    lastEvaluationTimeMs = now();
  };
  const armGuard = (t: number) => {
    guardTargetSec = t;
    guardUntilMs = now() + SEEK_SETTLE_WINDOW_MS;
    noJumpUntilMs = now() + SEEK_SETTLE_WINDOW_MS;
  };

  const emitReady = () => {
    if (readyEmitted) return;
    readyEmitted = true;
    emit('onReady', durationSec);
  };

  const getDisplayTime = (): number => {
    if (!playing || lastEventSec === null) return Math.max(currentTimeSec, lastDisplaySec);
    const t = now();
    let projected = lastEventSec + ((t - lastEventAtMs) / 1000) * rate;
    if (durationSec > 0) projected = Math.min(projected, durationSec);
    const deltaSec = lastEvaluationTimeMs === null ? 0 : (t - lastEvaluationTimeMs) / 1000;
    let next = computeSmoothDisplayStep({
      tvPrev: lastDisplaySec,
      taProjected: projected,
      deltaSec,
      rate,
      maxDriftSec: t < noJumpUntilMs ? Infinity : DISPLAY_SMOOTH_MAX_DRIFT_SEC,
    });
    if (durationSec > 0) next = Math.min(next, durationSec);
    lastDisplaySec = next;
    lastEvaluationTimeMs = t;
    return next;
  };

  const applyPlaying = () => {
    playing = true;
    const resume = Math.max(currentTimeSec, lastDisplaySec);
    anchor(resume);
    resetDisplay(resume);
    emit('onPlay');
  };

  const applyPaused = () => {
    const freeze = getDisplayTime();
    playing = false;
    anchor(freeze);
    resetDisplay(freeze);
    emit('onPause');
  };

  const onMessage = (m: NativeAudioEvent) => {
    if (disposed || !m || typeof m !== 'object') return;
    switch (m.event) {
      case 'ready':
        if (m.data && m.data.durationSec > 0) durationSec = m.data.durationSec;
        emitReady();
        break;
      case 'playing':
        applyPlaying();
        break;
      case 'paused':
        applyPaused();
        break;
      case 'seeked': {
        const sec = m.data.sec;
        armGuard(sec);
        anchor(sec);
        resetDisplay(sec);
        emit('onSeeked', sec);
        emit('onTimeUpdate', sec);
        break;
      }
      case 'timeUpdate': {
        const sec = m.data.sec;
        if (now() < guardUntilMs) {
          if (Math.abs(sec - guardTargetSec) > SEEK_STALE_GUARD_TOLERANCE_SEC) return;
          guardUntilMs = 0;
        }
        anchor(sec);
        emit('onTimeUpdate', sec);
        break;
      }
      case 'ended':
        playing = false;
        if (durationSec > 0) {
          anchor(durationSec);
          resetDisplay(durationSec);
        }
        emit('onPause');
        emit('onFinish');
        break;
      case 'underrun':
        emit('onUnderrun', m.data.consecutive);
        break;
      case 'deviceChanged':
        emit('onDeviceChanged', m.data.message);
        break;
      case 'error':
        emit('onError', m.data.message);
        break;
    }
  };

  /** Resolves when a confirming handler fires; fails on an engine error or after 2 s. */
  const waitFor = (label: string, confirm: (resolve: () => void) => PlaybackTransportEvents): Waiter => {
    if (disposed) return { promise: Promise.reject(new Error(DISPOSED_TEXT)), cancel: () => undefined };
    let unsubscribe: (() => void) | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let settle: ((err?: Error) => void) | null = null;
    const promise = new Promise<void>((resolve, reject) => {
      settle = (err) => {
        if (!settle) return;
        settle = null;
        if (timer !== null) clearTimeout(timer);
        unsubscribe?.();
        if (err) reject(err);
        else resolve();
      };
      const ok = () => settle?.();
      unsubscribe = subscribe({ ...confirm(ok), onError: (msg) => settle?.(new Error(msg)) });
      timer = setTimeout(() => settle?.(new Error(`native audio ${label} timed out`)), STATE_ACK_TIMEOUT_MS);
    });
    promise.catch(() => undefined);
    return { promise, cancel: () => settle?.(new Error(`native audio ${label} cancelled`)) };
  };


  /** After a missed confirmation: up to four snapshot polls, 250 ms apart. */
  const reconcile = async (matches: (s: NativeAudioSnapshot) => boolean, isAborted: () => boolean = () => false): Promise<boolean> => {
    for (let i = 0; i < SNAPSHOT_RECONCILE_ATTEMPTS; i += 1) {
      if (disposed || isAborted()) return true;
      try {
        const s = await deps.snapshot();
        if (disposed || isAborted()) return true;
        if (matches(s)) return true;
      } catch {
        // the next poll may answer
      }
      if (i < SNAPSHOT_RECONCILE_ATTEMPTS - 1) await sleep(SNAPSHOT_RECONCILE_GAP_MS);
    }
    return false;
  };

  const confirmOrRaise = async (waiter: Waiter, label: string, matches: (s: NativeAudioSnapshot) => boolean) => {
    try {
      await waiter.promise;
      return;
    } catch (err) {
      if (disposed) return;
      const text = messageText(err);
      if (!text.endsWith('timed out')) throw err;
    }
    if (await reconcile(matches)) return;
    const text = `native audio ${label} timed out`;
    emit('onError', text);
    throw new Error(text);
  };

  const transport: NativeAudioPlaybackTransport = {
    kind: 'native',
    get disposed() {
      return disposed;
    },
    get channelId() {
      return channel?.id ?? null;
    },

    async load(input: PlaybackTransportLoadInput) {
      if (disposed) throw new Error(DISPOSED_TEXT);
      readyEmitted = false;
      channel?.close();
      channel = new Channel<NativeAudioEvent>(onMessage);
      durationSec = input.durationSec > 0 ? input.durationSec : 0;
      const snap = await deps.load(input.mediaDiskPath, durationSec, channel);
      if (disposed) return;
      playing = !!snap.playing;
      rate = snap.rate > 0 ? snap.rate : 1;
      anchor(snap.currentTimeSec || 0);
      resetDisplay(snap.currentTimeSec || 0);
      if (snap.durationSec > 0) durationSec = snap.durationSec;
      emitReady();
    },

    async play() {
      if (disposed) throw new Error(DISPOSED_TEXT);
      if (playing) return;
      const waiter = waitFor('play', (ok) => ({ onPlay: ok }));
      try {
        await deps.play();
      } catch (err) {
        waiter.cancel();
        throw err;
      }
      await confirmOrRaise(waiter, 'play', (s) => {
        if (playing) return true;
        if (s.playing) {
          onMessage({ event: 'playing' });
          return true;
        }
        return false;
      });
    },

    async pause() {
      if (disposed || !playing) return;
      const waiter = waitFor('pause', (ok) => ({ onPause: ok, onFinish: ok }));
      try {
        await deps.pause();
      } catch (err) {
        waiter.cancel();
        throw err;
      }
      await confirmOrRaise(waiter, 'pause', (s) => {
        if (!playing) return true;
        if (!s.playing) {
          onMessage({ event: 'paused' });
          return true;
        }
        return false;
      });
    },

    async seek(t: number) {
      if (disposed) return;
      pendingSeekAbort?.();
      armGuard(t);
      anchor(t);
      resetDisplay(t);
      let aborted = false;
      let released = false;
      let breaker: ReturnType<typeof setTimeout> | null = null;
      const waiter = waitFor('seek', (ok) => ({
        onSeeked: (sec) => {
          if (Math.abs(sec - t) <= SEEK_ACK_MATCH_SEC) {
            released = true;
            ok();
          }
        },
      }));
      let endCall: () => void = () => undefined;
      const abortedDone = new Promise<void>((r) => (endCall = r));
      const abort = () => {
        aborted = true;
        waiter.cancel();
        if (breaker !== null) clearTimeout(breaker);
        endCall();
      };
      const release = () => {
        if (released || aborted || disposed) return;
        released = true;
        emit('onSeeked', t);
        emit('onTimeUpdate', t);
      };
      pendingSeekAbort = abort;
      try {
        await deps.seek(t);
      } catch (err) {
        abort();
        if (pendingSeekAbort === abort) pendingSeekAbort = null;
        throw err;
      }
      if (disposed || aborted) return;
      const settle = (async () => {
        try {
          let confirmed = true;
          try {
            await waiter.promise;
          } catch {
            if (aborted || disposed) return;
            confirmed = await reconcile((s) => {
              const p = s.currentTimeSec;
              armGuard(p);
              anchor(p);
              resetDisplay(p);
              released = true;
              emit('onSeeked', p);
              emit('onTimeUpdate', p);
              return true;
            }, () => aborted);
          }
          if (!confirmed && !aborted) release();
        } catch {
          // a seek never fails for want of a confirmation
        } finally {
          if (breaker !== null) clearTimeout(breaker);
          if (pendingSeekAbort === abort) pendingSeekAbort = null;
        }
      })();
      const breakerDone = new Promise<void>((r) => {
        breaker = setTimeout(() => {
          breaker = null;
          release();
          r();
        }, SEEK_ABORT_BREAKER_MS);
      });
      await Promise.race([settle, breakerDone, abortedDone]);
    },

    async setRate(r: number) {
      if (disposed) return;
      if (playing) {
        const at = currentTimeSec;
        lastEventSec = at;
        lastEventAtMs = now();
        resetDisplay(Math.max(lastDisplaySec, at));
      }
      rate = r;
      await deps.setRate(r);
    },

    getCurrentTime: () => currentTimeSec,
    getDisplayTime,
    isPlaying: () => playing,
    getDuration: () => durationSec,
    subscribe,

    async dispose() {
      if (disposed) return;
      disposed = true;
      pendingSeekAbort?.();
      pendingSeekAbort = null;
      handlerSets = [];
      channel?.close();
      playing = false;
      try {
        await deps.stop();
      } catch {
        // stopping never matters more than leaving
      }
    },
  };
  return transport;
}
