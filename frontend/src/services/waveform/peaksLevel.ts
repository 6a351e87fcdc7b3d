// One level file of a file's peaks: fetched through the asset handler and
// read with waveform-data. Versions 1 and 2 of the audiowaveform binary
// format, 16- or 8-bit values; only channel 0 is drawn.
import WaveformData from 'waveform-data';
import { peakLevelAssetUrl } from '../../ipc/waveformPeaksApi';

/** A decoded level: channel 0 as interleaved (min, max) integers. */
export interface PeaksLevel {
  data: WaveformData;
  sampleRate: number;
  /** Audio frames summarised by one pair. */
  scale: number;
  length: number;
  channels: number;
  durationSec: number;
  /** [min0, max0, min1, max1, …] of channel 0, as stored. */
  pairs: Int16Array;
}

export const PEAKS_FULL_SCALE = 32767;

function headerSize(version: number): number {
  return version === 2 ? 24 : 20;
}

/** Reads a level file's bytes; other versions, short or truncated files are refused. */
export function readPeaksLevel(buffer: ArrayBuffer): PeaksLevel {
  if (buffer.byteLength < 4) throw new RangeError('peaks file shorter than its header');
  const view = new DataView(buffer);
  const version = view.getInt32(0, true);
  if (version !== 1 && version !== 2) throw new TypeError(`unsupported peaks file version ${version}`);
  if (buffer.byteLength < headerSize(version)) throw new RangeError('peaks file shorter than its header');
  const data = WaveformData.create(buffer);
  return levelFromWaveformData(data);
}

/** Wraps decoded data (a file or a resample) with channel 0 as pairs. */
export function levelFromWaveformData(data: WaveformData): PeaksLevel {
  const length = data.length;
  const channels = Math.max(1, data.channels);
  const bytesPerValue = data.bits === 8 ? 1 : 2;
  const view = (data as unknown as { _data: DataView; _offset: number });
  const needed = view._offset + length * channels * 2 * bytesPerValue;
  if (view._data.byteLength < needed) throw new RangeError('peaks file shorter than its stated length');
  let pairs: Int16Array;
  const absOffset = view._data.byteOffset + view._offset;
  if (channels === 1 && bytesPerValue === 2 && absOffset % 2 === 0) {
    pairs = new Int16Array(view._data.buffer, absOffset, length * 2);
  } else {
    pairs = new Int16Array(length * 2);
    const ch = data.channel(0);
    for (let i = 0; i < length; i += 1) {
      pairs[2 * i] = ch.min_sample(i);
      pairs[2 * i + 1] = ch.max_sample(i);
    }
  }
  return {
    data,
    sampleRate: data.sample_rate,
    scale: data.scale,
    length,
    channels,
    durationSec: waveformDurationSec(data),
    pairs,
  };
}

export function waveformDurationSec(data: { length: number; scale: number; sample_rate: number }): number {
  return data.sample_rate > 0 ? (data.length * data.scale) / data.sample_rate : 0;
}

/** Fetches and decodes one level file; a status other than 2xx fails with "加载 peaks 失败: <status>". */
export async function loadWaveformDatFromPath(diskPath: string): Promise<PeaksLevel> {
  const res = await fetch(peakLevelAssetUrl(diskPath), { credentials: 'same-origin' });
  if (!res.ok) throw new Error(`加载 peaks 失败: ${res.status}`);
  // Read as a blob first: the browser gathers the body away from the page's
  // thread, which is busy laying out the editor screen as the levels arrive.
  return readPeaksLevel(await (await res.blob()).arrayBuffer());
}

/** Channel 0 as one interleaved float array in [-1, 1]. */
export function waveformDataToWaveSurferPeaks(level: PeaksLevel): Float32Array[] {
  const out = new Float32Array(level.length * 2);
  const p = level.pairs;
  for (let i = 0; i < out.length; i += 1) out[i] = p[i]! / PEAKS_FULL_SCALE;
  return [out];
}

const ASYNC_THRESHOLD_VALUES = 200_000;
const ASYNC_SLICE_PAIRS = 32_768;

/** The same conversion, yielding to the display between slices of a large level. */
export async function waveformDataToWaveSurferPeaksAsync(level: PeaksLevel): Promise<Float32Array[]> {
  if (level.length * 2 < ASYNC_THRESHOLD_VALUES) return waveformDataToWaveSurferPeaks(level);
  const out = new Float32Array(level.length * 2);
  const p = level.pairs;
  for (let start = 0; start < level.length; start += ASYNC_SLICE_PAIRS) {
    const end = Math.min(level.length, start + ASYNC_SLICE_PAIRS);
    for (let i = 2 * start; i < 2 * end; i += 1) out[i] = p[i]! / PEAKS_FULL_SCALE;
    if (end < level.length) await new Promise<void>((r) => requestAnimationFrame(() => r()));
  }
  return [out];
}

/** At most `targetWidth` pairs (min of mins, max of maxes); never finer than the level. */
export function resampleWaveformToWidth(level: PeaksLevel, targetWidth: number): PeaksLevel {
  const w = Math.max(1, Math.floor(targetWidth));
  if (w >= level.length) return level;
  return levelFromWaveformData(level.data.resample({ width: w }));
}
