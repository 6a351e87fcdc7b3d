// The choice of the playback host: a loaded transport always wins; without
// one the renderer's media element plays, except in the window, where the
// native engine is the only sound and nothing plays until it has loaded.
import type { PlaybackTransport } from './playbackTransport';
import type { MediaPlaybackHost } from './transportTypes';

/** The part of the waveform renderer (wavesurfer.js) a media-element host uses. */
export interface MediaRendererLike {
  play(): Promise<void> | void;
  pause(): void;
  setTime(timeSec: number): void;
  getCurrentTime(): number;
  isPlaying(): boolean;
  setPlaybackRate(rate: number, preservePitch?: boolean): void;
  /** The renderer's events (wavesurfer.js), to learn when a pause has really happened. */
  once?(event: 'pause', listener: () => void): unknown;
}

/** A pause settles when the element reports it (its own "pause" event), at the latest after 250 ms. */
const PAUSE_SETTLE_FALLBACK_MS = 250;

function pauseRenderer(r: MediaRendererLike): Promise<void> {
  if (!r.isPlaying()) {
    r.pause();
    return Promise.resolve();
  }
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, PAUSE_SETTLE_FALLBACK_MS);
    r.once?.('pause', () => {
      clearTimeout(timer);
      resolve();
    });
    r.pause();
    if (!r.once) {
      clearTimeout(timer);
      resolve();
    }
  });
}

const hostCache = new WeakMap<object, MediaPlaybackHost>();

function transportHost(t: PlaybackTransport): MediaPlaybackHost {
  return {
    play: () => t.play(),
    pause: () => t.pause(),
    setTime: (s) => t.seek(s),
    getCurrentTime: () => t.getCurrentTime(),
    getDisplayTime: () => t.getDisplayTime(),
    isPlaying: () => t.isPlaying(),
    setPlaybackRate: (r) => t.setRate(r),
    gateHost: t,
    isNative: t.kind === 'native',
  };
}

function rendererHost(r: MediaRendererLike): MediaPlaybackHost {
  return {
    play: async () => {
      await r.play();
    },
    pause: () => pauseRenderer(r),
    setTime: (s) => r.setTime(s),
    getCurrentTime: () => r.getCurrentTime(),
    getDisplayTime: () => r.getCurrentTime(),
    isPlaying: () => r.isPlaying(),
    setPlaybackRate: (rate) => r.setPlaybackRate(rate, true),
    gateHost: r,
    isNative: false,
  };
}

export function resolveMediaPlaybackHost(
  renderer: MediaRendererLike | null | undefined,
  transport: PlaybackTransport | null | undefined,
  opts: { requireTransport?: boolean } = {},
): MediaPlaybackHost | null {
  const source: object | null = transport ?? (opts.requireTransport ? null : renderer ?? null);
  if (!source) return null;
  let host = hostCache.get(source);
  if (!host) {
    host = transport ? transportHost(transport) : rendererHost(renderer!);
    hostCache.set(source, host);
  }
  return host;
}
