import { describe, expect, it } from 'vitest';
import { readPeaksLevel } from './peaksLevel';

function levelFile(peaks: Array<[number, number]>, opts: { channels?: number; version?: number } = {}): ArrayBuffer {
  const channels = opts.channels ?? 1;
  const buf = new ArrayBuffer(24 + peaks.length * 4 * channels);
  const view = new DataView(buf);
  view.setInt32(0, opts.version ?? 2, true);
  view.setUint32(4, 0, true);
  view.setUint32(8, 44100, true);
  view.setUint32(12, 22050, true);
  view.setUint32(16, peaks.length, true);
  view.setInt32(20, channels, true);
  let at = 24;
  for (const [lo, hi] of peaks) {
    for (let c = 0; c < channels; c += 1) {
      view.setInt16(at, lo, true);
      view.setInt16(at + 2, hi, true);
      at += 4;
    }
  }
  return buf;
}

describe('readPeaksLevel', () => {
  it('reads rate, scale, length and amplitudes of a level file', () => {
    const level = readPeaksLevel(levelFile([[-32767, 32767], [-16384, 16384], [0, 0]]));
    expect(level.sampleRate).toBe(44100);
    expect(level.samplesPerPeak).toBe(22050);
    expect(level.length).toBe(3);
    expect(level.durationSec).toBeCloseTo(1.5, 6);
    expect(level.min(0)).toBe(-1);
    expect(level.max(1)).toBeCloseTo(16384 / 32767, 9);
    expect(level.max(2)).toBe(0);
  });

  it('refuses files the back end never writes', () => {
    expect(() => readPeaksLevel(levelFile([[0, 1]], { channels: 2 }))).toThrow(/one channel/);
    expect(() => readPeaksLevel(levelFile([[0, 1]], { version: 1 }))).toThrow();
  });
});
