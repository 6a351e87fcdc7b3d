// One level file of a file's waveform peaks, read with waveform-data: the
// audiowaveform binary format, version 2, one channel of 16-bit values.
import WaveformData from 'waveform-data';

export interface PeaksLevel {
  sampleRate: number;
  /** Audio frames summarised by one peak. */
  samplesPerPeak: number;
  length: number;
  durationSec: number;
  /** Minimum and maximum of peak i as amplitudes in [-1, 1]. */
  min(i: number): number;
  max(i: number): number;
}

const FULL_SCALE = 32767;

export function readPeaksLevel(buffer: ArrayBuffer): PeaksLevel {
  const version = buffer.byteLength >= 4 ? new DataView(buffer).getInt32(0, true) : 0;
  const data = WaveformData.create(buffer);
  if (version !== 2 || data.channels !== 1 || data.bits !== 16) {
    throw new TypeError('peaks level: expected version 2, one channel, 16-bit values');
  }
  const channel = data.channel(0);
  return {
    sampleRate: data.sample_rate,
    samplesPerPeak: data.scale,
    length: data.length,
    durationSec: data.duration,
    min: (i) => channel.min_sample(i) / FULL_SCALE,
    max: (i) => channel.max_sample(i) / FULL_SCALE,
  };
}
