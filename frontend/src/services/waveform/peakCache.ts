// The decoded peaks of the open file: every level the back end reported,
// loaded on demand under a 96 MiB budget, one load in flight per level.
import {
  loadWaveformDatFromPath,
  resampleWaveformToWidth,
  waveformDataToWaveSurferPeaks,
  waveformDataToWaveSurferPeaksAsync,
  type PeaksLevel,
} from './peaksLevel';
import { ByteBudgetLruMap, estimateWaveformLikeBytes } from './peakCacheByteBudget';
import { pickPeakLodLevel } from './peakLevels';
import { extractViewportWindowPeaks, resolveViewportPeaksPxPerSec } from './waveformViewportPeaks';

export const PEAK_CACHE_BUDGET_BYTES = 96 * 1024 * 1024;

export interface PeakLevelEntry {
  level: number;
  pixelsPerSecond: number;
  path: string;
}

export interface LoadedPeakLevel {
  level: number;
  pixelsPerSecond: number;
  data: PeaksLevel;
}

export interface WaveSurferPeaksBundle {
  peaks: Float32Array[];
  duration: number;
}

export type PeakLevelLoader = (path: string) => Promise<PeaksLevel>;

const ASYNC_MINIMAP_PAIRS = 4000;

export class PeakCache {
  readonly durationSec: number;
  readonly sampleRate: number;
  private readonly known = new Map<number, PeakLevelEntry>();
  private readonly loaded = new ByteBudgetLruMap<number, LoadedPeakLevel>(PEAK_CACHE_BUDGET_BYTES);
  private readonly pending = new Map<number, Promise<LoadedPeakLevel>>();
  // Loads begun before a dispose do not refill the cache.
  private epoch = 0;

  private constructor(
    levels: LoadedPeakLevel[],
    entries: PeakLevelEntry[],
    private readonly loader: PeakLevelLoader,
  ) {
    let finest: LoadedPeakLevel | null = null;
    for (const l of levels) if (!finest || l.pixelsPerSecond > finest.pixelsPerSecond) finest = l;
    this.durationSec = finest ? finest.data.durationSec : 0;
    this.sampleRate = finest ? finest.data.sampleRate : 0;
    for (const e of entries) this.known.set(e.level, e);
    for (const l of levels) this.store(l);
  }

  /**
   * A cache with every given level loaded (fetched in parallel); null for
   * none. `alongside` levels are fetched at the same time without being
   * waited for: the cache is handed out with them still loading, and
   * `ensureLevel` joins that load.
   */
  static async fromLevelUrls(
    entries: PeakLevelEntry[],
    loader: PeakLevelLoader = loadWaveformDatFromPath,
    alongside: PeakLevelEntry[] = [],
  ): Promise<PeakCache | null> {
    if (entries.length === 0) return null;
    const early = alongside.filter((a) => !entries.some((e) => e.level === a.level)).map((a) => ({ entry: a, data: loader(a.path) }));
    // A failed early load fails the `ensureLevel` that joins it, not the cache.
    for (const e of early) e.data.catch(() => undefined);
    const levels = await Promise.all(
      entries.map(async (e) => ({ level: e.level, pixelsPerSecond: e.pixelsPerSecond, data: await loader(e.path) })),
    );
    const cache = new PeakCache(levels, entries, loader);
    for (const e of early) cache.adoptLoad(e.entry, e.data).catch(() => undefined);
    return cache;
  }

  registerLevels(entries: PeakLevelEntry[]): void {
    for (const e of entries) this.known.set(e.level, e);
  }

  knownLevels(): number[] {
    return [...this.known.keys()].sort((a, b) => a - b);
  }

  loadedLevels(): number[] {
    return this.loaded.values().map((l) => l.level).filter((l) => this.loaded.has(l)).sort((a, b) => a - b);
  }

  isLoaded(level: number): boolean {
    return this.loaded.has(level);
  }

  /** The known level a zoom draws from: the picked one, else the finest known. */
  knownLevelFor(pxPerSec: number): number {
    const t = pickPeakLodLevel(pxPerSec);
    if (this.known.has(t)) return t;
    const ks = this.knownLevels();
    return ks.length > 0 ? ks[ks.length - 1]! : t;
  }

  ensureLevelForPxPerSec(pxPerSec: number): Promise<LoadedPeakLevel> {
    return this.ensureLevel(this.knownLevelFor(pxPerSec));
  }

  async ensureCoarsestLevel(): Promise<LoadedPeakLevel | null> {
    const ks = this.knownLevels();
    if (ks.length === 0) return null;
    return this.ensureLevel(ks[0]!);
  }

  /** A loaded level for the zoom, without loading: the right one, else the finest loaded. */
  pickBaseLevel(pxPerSec: number): LoadedPeakLevel | null {
    const k = this.knownLevelFor(pxPerSec);
    if (this.loaded.has(k)) return this.loaded.get(k)!;
    for (const l of [3, 2, 1, 0]) if (this.loaded.has(l)) return this.loaded.get(l)!;
    return null;
  }

  ensureLevel(level: number): Promise<LoadedPeakLevel> {
    const hit = this.loaded.get(level);
    if (hit) return Promise.resolve(hit);
    const inFlight = this.pending.get(level);
    if (inFlight) return inFlight;
    const entry = this.known.get(level);
    if (!entry) return Promise.reject(new Error(`PeakCache 缺少 LOD ${level}`));
    return this.adoptLoad(entry, this.loader(entry.path));
  }

  /** A level's load in flight becomes the cache's: stored when it arrives, joined by `ensureLevel` meanwhile. */
  private adoptLoad(entry: PeakLevelEntry, load: Promise<PeaksLevel>): Promise<LoadedPeakLevel> {
    const level = entry.level;
    this.known.set(level, entry);
    const epoch = this.epoch;
    const p = load
      .then((data) => {
        const l: LoadedPeakLevel = { level, pixelsPerSecond: entry.pixelsPerSecond, data };
        if (epoch === this.epoch) this.store(l);
        return l;
      })
      .finally(() => {
        if (this.pending.get(level) === p) this.pending.delete(level);
      });
    this.pending.set(level, p);
    return p;
  }

  getViewportWindowPeaks(opts: {
    pxPerSec: number;
    durationSec: number;
    timelineWidthPx: number;
    windowLeftPx: number;
    windowWidthPx: number;
    into?: Float32Array;
  }): Float32Array | null {
    const px = resolveViewportPeaksPxPerSec(opts.timelineWidthPx, opts.durationSec, opts.pxPerSec);
    const base = this.pickBaseLevel(px);
    if (!base) return null;
    return extractViewportWindowPeaks(
      {
        data: base.data,
        durationSec: opts.durationSec > 0 ? opts.durationSec : this.durationSec,
        timelineWidthPx: opts.timelineWidthPx,
        windowLeftPx: opts.windowLeftPx,
        windowWidthPx: opts.windowWidthPx,
      },
      opts.into,
    );
  }

  /** The coarsest loaded level, resampled to the overview's width. */
  getMinimapPeaks(overviewWidthPx: number, layoutMediaDurationSec?: number): WaveSurferPeaksBundle | null {
    const coarse = this.coarsestLoaded();
    if (!coarse) return null;
    const data = resampleWaveformToWidth(coarse.data, Math.max(1, Math.floor(overviewWidthPx)));
    return { peaks: waveformDataToWaveSurferPeaks(data), duration: this.bundleDuration(layoutMediaDurationSec) };
  }

  async getMinimapPeaksAsync(overviewWidthPx: number, layoutMediaDurationSec?: number): Promise<WaveSurferPeaksBundle | null> {
    try {
      const coarse = await this.ensureCoarsestLevel();
      if (!coarse) return null;
      const data = resampleWaveformToWidth(coarse.data, Math.max(1, Math.floor(overviewWidthPx)));
      const peaks = data.length > ASYNC_MINIMAP_PAIRS ? await waveformDataToWaveSurferPeaksAsync(data) : waveformDataToWaveSurferPeaks(data);
      return { peaks, duration: this.bundleDuration(layoutMediaDurationSec) };
    } catch {
      return null;
    }
  }

  dispose(): void {
    this.epoch += 1;
    this.loaded.clear();
    this.pending.clear();
  }

  private coarsestLoaded(): LoadedPeakLevel | null {
    for (const l of [0, 1, 2, 3]) if (this.loaded.has(l)) return this.loaded.get(l)!;
    return null;
  }

  private bundleDuration(layout?: number): number {
    return layout !== undefined && layout > 0 ? layout : this.durationSec;
  }

  private store(l: LoadedPeakLevel): void {
    this.loaded.set(l.level, l, estimateWaveformLikeBytes(l.data.length, l.data.channels));
  }
}
