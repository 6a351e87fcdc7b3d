// The native player's snapshot and its channel messages.

export interface NativeAudioSnapshot {
  playing: boolean;
  currentTimeSec: number;
  durationSec: number;
  rate: number;
  path?: string;
}

export type NativeAudioEvent =
  | { event: 'ready'; data: { durationSec: number } }
  | { event: 'playing' }
  | { event: 'paused' }
  | { event: 'seeked'; data: { sec: number } }
  | { event: 'timeUpdate'; data: { sec: number } }
  | { event: 'ended' }
  | { event: 'underrun'; data: { consecutive: number } }
  | { event: 'deviceChanged'; data: { message: string } }
  | { event: 'error'; data: { message: string } };
