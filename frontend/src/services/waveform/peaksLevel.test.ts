import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadWaveformDatFromPath, readPeaksLevel, resampleWaveformToWidth, waveformDataToWaveSurferPeaks } from './peaksLevel';

interface LevelOpts {
  version?: number;
  channels?: number;
  bits?: 8 | 16;
}

/** An audiowaveform binary file; channel c of pair i is (lo + c, hi - c). */
function levelFile(peaks: Array<[number, number]>, o: LevelOpts = {}): ArrayBuffer {
  const version = o.version ?? 2;
  const channels = o.channels ?? 1;
  const bytes = o.bits === 8 ? 1 : 2;
  const header = version === 2 ? 24 : 20;
  const buf = new ArrayBuffer(header + peaks.length * channels * 2 * bytes);
  const v = new DataView(buf);
  v.setInt32(0, version, true);
  v.setUint32(4, o.bits === 8 ? 1 : 0, true);
  v.setInt32(8, 44100, true);
  v.setInt32(12, 22050, true);
  v.setUint32(16, peaks.length, true);
  if (version === 2) v.setInt32(20, channels, true);
  let at = header;
  for (const [lo, hi] of peaks) {
    for (let c = 0; c < channels; c += 1) {
      if (bytes === 1) {
        v.setInt8(at, lo + c);
        v.setInt8(at + 1, hi - c);
      } else {
        v.setInt16(at, lo + c, true);
        v.setInt16(at + 2, hi - c, true);
      }
      at += 2 * bytes;
    }
  }
  return buf;
}

describe('readPeaksLevel', () => {
  it.each([
    ['version 2, 16-bit', levelFile([[-32767, 32767], [-100, 200]]), [-32767, 32767, -100, 200]],
    ['version 1 (20-byte header)', levelFile([[-5, 6], [-7, 8]], { version: 1 }), [-5, 6, -7, 8]],
    ['8-bit values', levelFile([[-128, 127], [-3, 4]], { bits: 8 }), [-128, 127, -3, 4]],
    ['two channels, read as channel 0', levelFile([[-10, 20], [-30, 40]], { channels: 2 }), [-10, 20, -30, 40]],
  ])('%s', (_name, file, pairs) => {
    const level = readPeaksLevel(file);
    expect(level.length).toBe(2);
    expect(level.durationSec).toBeCloseTo(1, 9);
    expect([...level.pairs]).toEqual(pairs);
    expect(waveformDataToWaveSurferPeaks(level)[0]![1]).toBeCloseTo(pairs[1]! / 32767, 9);
  });

  it('refuses other versions and files shorter than their header or stated length', () => {
    expect(() => readPeaksLevel(levelFile([[0, 1]], { version: 3 }))).toThrow(/version 3/);
    expect(() => readPeaksLevel(levelFile([[0, 1]]).slice(0, 16))).toThrow();
    expect(() => readPeaksLevel(levelFile([[0, 1], [2, 3]]).slice(0, 26))).toThrow(/length/);
  });

  it('resamples to a narrower width by min and max, never finer', () => {
    const level = readPeaksLevel(levelFile(Array.from({ length: 100 }, (_, i) => [-i, i] as [number, number])));
    const r = resampleWaveformToWidth(level, 10);
    expect(r.length).toBeLessThanOrEqual(10);
    expect(Math.max(...r.pairs)).toBe(99);
    expect(resampleWaveformToWidth(level, 500)).toBe(level);
  });
});

describe('loadWaveformDatFromPath', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('fetches the asset URL and names the HTTP status of a failure', async () => {
    const fetchMock = vi.fn(async () => new Response('', { status: 404 }));
    vi.stubGlobal('fetch', fetchMock);
    await expect(loadWaveformDatFromPath('/data/peaks/f_L1.dat')).rejects.toThrow('加载 peaks 失败: 404');
    expect(String((fetchMock.mock.calls[0] as unknown[])[0])).toContain(`/__asset/${encodeURIComponent('/data/peaks/f_L1.dat')}`);
    fetchMock.mockImplementationOnce(async () => new Response(levelFile([[-1, 1]])));
    expect((await loadWaveformDatFromPath('/data/peaks/f_L1.dat')).length).toBe(1);
  });
});
