// One native transport per opened recording: created, loaded, published and
// disposed (engine stopped) when the file changes or the editor closes. The
// React hook useNativePlaybackController drives it from an effect; the close
// gate's pre-switch hook awaits `release` so that the old engine is silent
// before the next file's load.
import { logDesktopUi } from '../desktopUiLog';
import { toast } from '../ui/toast';
import { createNativeAudioPlaybackTransport, type NativeTransportDeps } from './nativeAudioPlaybackTransport';
import type { PlaybackTransport } from './playbackTransport';

export const NATIVE_LOAD_FAILED_TEXT = '原生音频引擎加载失败';
export const NATIVE_PLAY_TIMED_OUT_TEXT = '未能开始播放：音频引擎没有响应，请再试一次';
export const NATIVE_PAUSE_TIMED_OUT_TEXT = '未能暂停播放：音频引擎没有响应，请再试一次';

/**
 * A play or pause the engine never confirmed: said in Chinese as a passing
 * notice (the next try may work), not as the load error that stays over the
 * waveform. Null for any other error.
 */
export function nativeTransportStepFailureText(message: string): string | null {
  if (message === 'native audio play timed out') return NATIVE_PLAY_TIMED_OUT_TEXT;
  if (message === 'native audio pause timed out') return NATIVE_PAUSE_TIMED_OUT_TEXT;
  return null;
}

export interface NativePlaybackSinks {
  setIsPlaying(playing: boolean): void;
  setDuration(sec: number): void;
  setCurrentTime(sec: number): void;
  setLoadError(text: string | null): void;
  setAudioReady?(ready: boolean): void;
  onTransportEpoch?(): void;
  /** Publishes (or clears) the loaded transport for the playback modules. */
  publishTransport(t: PlaybackTransport | null): void;
  applyGlobalPlaybackRate?(t: PlaybackTransport): void;
  /** The visual clock's anchor while playing (else the time is published). */
  onAudioprocess?(sec: number): void;
  /** Stores the last committed UI time. */
  commitUiTime?(sec: number): void;
  /** The layout duration, set once when it is still 0. */
  layoutDurationRef?: { current: number };
  log?(level: 'INFO' | 'WARN' | 'ERROR', message: string): void;
  /** A play or pause that failed (a warning toast unless given). */
  notifyStepFailure?(text: string): void;
}

function messageText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && typeof (err as { message?: unknown }).message === 'string') return (err as { message: string }).message;
  return '';
}

export interface NativePlaybackRun {
  /** Ignore this run's later events, unpublish and stop its engine. */
  release(): Promise<void>;
  readonly transport: PlaybackTransport;
}

/** Starts one run: create, subscribe, load; failures become the load error. */
export function startNativePlaybackRun(
  mediaDiskPath: string,
  durationHintSec: number,
  sinks: NativePlaybackSinks,
  deps?: NativeTransportDeps,
): NativePlaybackRun {
  const log = sinks.log ?? logDesktopUi;
  let live = true;
  let published = false;
  sinks.setAudioReady?.(false);
  const transport = createNativeAudioPlaybackTransport(deps);
  const unsubscribe = transport.subscribe({
    onPlay: () => live && sinks.setIsPlaying(true),
    onPause: () => live && sinks.setIsPlaying(false),
    onFinish: () => live && sinks.setIsPlaying(false),
    onReady: (d) => {
      if (!live || !(d > 0)) return;
      if (sinks.layoutDurationRef && !(sinks.layoutDurationRef.current > 0)) sinks.layoutDurationRef.current = d;
      sinks.setDuration(d);
    },
    onTimeUpdate: (t) => {
      if (!live) return;
      sinks.commitUiTime?.(t);
      if (transport.isPlaying() && sinks.onAudioprocess) sinks.onAudioprocess(t);
      else sinks.setCurrentTime(t);
    },
    onDeviceChanged: (m) => live && log('WARN', `[s4] audio device changed: ${m}`),
    onUnderrun: (n) => live && log('WARN', `[s4] audio underrun consecutive=${n}`),
    onError: (m) => {
      if (!live) return;
      log('ERROR', `native audio: ${m}`);
      const stepFailure = nativeTransportStepFailureText(m);
      if (stepFailure === null) sinks.setLoadError(m);
      else (sinks.notifyStepFailure ?? toast.warning)(stepFailure);
    },
  });
  transport
    .load({ mediaDiskPath, durationSec: Math.max(0, durationHintSec) })
    .then(() => {
      if (!live) return;
      published = true;
      sinks.publishTransport(transport);
      sinks.applyGlobalPlaybackRate?.(transport);
      sinks.setAudioReady?.(true);
      sinks.onTransportEpoch?.();
      log('INFO', '[s4] native audio loaded');
    })
    .catch((err: unknown) => {
      if (!live) return;
      const text = messageText(err);
      log('ERROR', `native audio load failed: ${text}`);
      sinks.setAudioReady?.(false);
      sinks.setLoadError(text || NATIVE_LOAD_FAILED_TEXT);
    });

  let releasing: Promise<void> | null = null;
  return {
    transport,
    release() {
      if (releasing) return releasing;
      live = false;
      unsubscribe();
      if (published) sinks.publishTransport(null);
      sinks.setAudioReady?.(false);
      releasing = transport.dispose().then(() => {
        if (published) sinks.onTransportEpoch?.();
      });
      return releasing;
    },
  };
}

// ---- the pre-switch hook -------------------------------------------------
// Whatever plays the open file registers its teardown here; the close gate
// awaits them all before the open file changes or closes.

const preSwitchTeardowns = new Set<() => Promise<void> | void>();

export function registerWaveformPreSwitch(teardown: () => Promise<void> | void): () => void {
  preSwitchTeardowns.add(teardown);
  return () => preSwitchTeardowns.delete(teardown);
}

export async function runWaveformPreSwitch(): Promise<void> {
  const all = [...preSwitchTeardowns];
  await Promise.all(
    all.map(async (fn) => {
      try {
        await fn();
      } catch {
        // a teardown that fails must not keep the user on the old file
      }
    }),
  );
}
