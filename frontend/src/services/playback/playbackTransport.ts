// The contract between a playback engine client and the transport authority.

export interface PlaybackTransportLoadInput {
  mediaDiskPath: string;
  durationSec: number;
}

export interface PlaybackTransportEvents {
  onReady?: (durationSec: number) => void;
  onPlay?: () => void;
  onPause?: () => void;
  onSeeked?: (sec: number) => void;
  onTimeUpdate?: (sec: number) => void;
  onFinish?: () => void;
  onUnderrun?: (consecutive: number) => void;
  onDeviceChanged?: (message: string) => void;
  onError?: (message: string) => void;
}

export interface PlaybackTransport {
  readonly kind: 'native';
  load(input: PlaybackTransportLoadInput): Promise<void>;
  play(): Promise<void>;
  pause(): Promise<void>;
  seek(timeSec: number): Promise<void>;
  setRate(rate: number): Promise<void>;
  /** The authority latch: the engine's last reported position. */
  getCurrentTime(): number;
  /** Smoothed between the engine's messages; never runs backwards except by a seek. */
  getDisplayTime(): number;
  isPlaying(): boolean;
  getDuration(): number;
  subscribe(handlers: PlaybackTransportEvents): () => void;
  dispose(): Promise<void>;
  readonly disposed: boolean;
}
