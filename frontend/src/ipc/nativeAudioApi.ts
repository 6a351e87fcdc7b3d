// The back end's audio player: load a recording with a channel for its
// messages, then play, pause, seek, rate, snapshot and stop.
import type { Channel } from './bridge';
import { invoke } from './invoke';
import type { NativeAudioEvent, NativeAudioSnapshot } from './types/nativeAudio';

export type { NativeAudioEvent, NativeAudioSnapshot } from './types/nativeAudio';

export function nativeAudioLoad(path: string, durationSec: number, channel: Channel<NativeAudioEvent>): Promise<NativeAudioSnapshot> {
  return invoke<NativeAudioSnapshot>('native_audio_load', { path, durationSec, onEvent: channel });
}

export function nativeAudioPlay(): Promise<void> {
  return invoke<void>('native_audio_play');
}

export function nativeAudioPause(): Promise<void> {
  return invoke<void>('native_audio_pause');
}

export function nativeAudioSeek(timeSec: number): Promise<void> {
  return invoke<void>('native_audio_seek', { timeSec });
}

export function nativeAudioSetRate(rate: number): Promise<void> {
  return invoke<void>('native_audio_set_rate', { rate });
}

export function nativeAudioSnapshot(): Promise<NativeAudioSnapshot> {
  return invoke<NativeAudioSnapshot>('native_audio_snapshot');
}

/** Never fails in the back end; with nothing loaded it does nothing. */
export function nativeAudioStop(): Promise<void> {
  return invoke<void>('native_audio_stop');
}
