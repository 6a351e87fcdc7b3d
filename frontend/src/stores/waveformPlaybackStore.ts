// The waveform's fast-changing state: readiness of the media host and the
// native engine, load error, play state, duration, position, and the
// loaded transport. Kept apart from the workspace store every screen reads.
import { createStore } from 'zustand/vanilla';
import type { PlaybackTransport } from '../services/playback/playbackTransport';

export interface WaveformPlaybackState {
  /** The media host fired "ready". */
  isReady: boolean;
  /** The native engine has loaded the recording. */
  audioReady: boolean;
  loadError: string | null;
  /** The native engine's failure (no output device, a lost track); kept apart from the host's. */
  audioLoadError: string | null;
  isPlaying: boolean;
  duration: number;
  currentTime: number;
  /** Raised whenever a transport is published or withdrawn. */
  transportEpoch: number;
  /** The native transport of the open recording, once loaded. */
  transport: PlaybackTransport | null;
  /** True when the recording plays through the native engine (window mode). */
  useNativeTransport: boolean;
  /** The served mode's media element, when it hosts playback. */
  mediaElement: HTMLMediaElement | null;
}

export function initialWaveformPlaybackState(): WaveformPlaybackState {
  return {
    isReady: false,
    audioReady: false,
    loadError: null,
    audioLoadError: null,
    isPlaying: false,
    duration: 0,
    currentTime: 0,
    transportEpoch: 0,
    transport: null,
    useNativeTransport: false,
    mediaElement: null,
  };
}

export const waveformPlaybackStore = createStore<WaveformPlaybackState>()(() => initialWaveformPlaybackState());

export function patchWaveformPlayback(patch: Partial<WaveformPlaybackState>): void {
  waveformPlaybackStore.setState(patch);
}

export function bumpWaveformTransportEpoch(): void {
  waveformPlaybackStore.setState((s) => ({ transportEpoch: s.transportEpoch + 1 }));
}
