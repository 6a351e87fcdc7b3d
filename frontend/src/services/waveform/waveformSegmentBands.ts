// The segment bands under the waveform: geometry, windowing around the
// visible part, fills, separators drawn after all fills (so abutting bands
// cannot cover them) and frozen hatching. The host canvas and its repaint
// scheduling live with the segment overlay.
import type { SegmentDto } from '../../ipc/types/project';
import { resolveWaveformSegmentFillState, segmentPlaybackVisits, type WaveformSegmentFillState } from './segmentChrome';
import { paddedVisibleTimeWindow, timeToTimelinePx } from './waveformProjection';

export const SEGMENT_BAND_INDEX_WINDOW_MIN = 200;
export const SEGMENT_BAND_MIN_HEIGHT_PX = 20;
export const SEGMENT_BAND_MIN_WIDTH_PX = 2;
export const SEGMENT_BAND_HATCH_STEP_PX = 8;
export const SEGMENT_BAND_HATCH_ALPHA = 0.35;

export interface WaveformSegmentBandPalette {
  selected: string;
  inSelection: string;
  lowConfidence: string;
  visited: string;
  idle: string;
  border: string;
  selectedBorder: string;
  inSelectionBorder: string;
}

const FALLBACK: WaveformSegmentBandPalette = {
  selected: 'rgba(197, 138, 67, 0.28)',
  inSelection: 'rgba(197, 138, 67, 0.14)',
  lowConfidence: 'rgba(150, 53, 48, 0.12)',
  visited: 'rgba(90, 90, 95, 0.07)',
  idle: 'rgba(90, 90, 95, 0.04)',
  border: 'rgba(90, 90, 95, 0.28)',
  selectedBorder: '#c58a43',
  inSelectionBorder: 'rgba(197, 138, 67, 0.55)',
};

// Read from the theme once per page.
let cachedPalette: WaveformSegmentBandPalette | null = null;

export function readWaveformSegmentBandPalette(): WaveformSegmentBandPalette {
  if (cachedPalette) return cachedPalette;
  if (typeof document === 'undefined') return FALLBACK;
  const css = getComputedStyle(document.documentElement);
  const read = (name: string, fallback: string) => css.getPropertyValue(name).trim() || fallback;
  cachedPalette = {
    selected: read('--segment-fill-selected', FALLBACK.selected),
    inSelection: read('--segment-fill-in-selection-waveform', FALLBACK.inSelection),
    lowConfidence: read('--segment-fill-low-confidence', FALLBACK.lowConfidence),
    visited: read('--segment-fill-visited', FALLBACK.visited),
    idle: read('--segment-fill-idle', FALLBACK.idle),
    border: read('--segment-fill-border', FALLBACK.border),
    selectedBorder: read('--segment-fill-selected-border', FALLBACK.selectedBorder),
    inSelectionBorder: read('--segment-fill-in-selection-border', FALLBACK.inSelectionBorder),
  };
  return cachedPalette;
}

/** Called on appearance changes. */
export function invalidateWaveformSegmentBandPaletteCache(): void {
  cachedPalette = null;
}

type Bounds = Pick<SegmentDto, 'start_sec' | 'end_sec'>;

/** First index whose end (at least its start) is at or after t; segments sorted by start. */
export function findFirstSegmentIndexEndingAtOrAfter(segments: readonly Bounds[], t: number): number {
  let lo = 0;
  let hi = segments.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const s = segments[mid]!;
    if (Math.max(s.start_sec, s.end_sec) < t) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Last index whose start (at most its end) is at or before t; -1 for none. */
export function findLastSegmentIndexStartingAtOrBefore(segments: readonly Bounds[], t: number): number {
  let lo = 0;
  let hi = segments.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const s = segments[mid]!;
    if (Math.min(s.start_sec, s.end_sec) <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

export interface DrawSegmentBandsInput {
  ctx: CanvasRenderingContext2D;
  segments: readonly Pick<SegmentDto, 'start_sec' | 'end_sec' | 'low_confidence' | 'frozen'>[];
  dominantSpanSet?: ReadonlySet<number>;
  scrollLeftPx: number;
  viewportWidthPx: number;
  timelineWidthPx: number;
  durationSec: number;
  layoutHeightPx: number;
  selectedIdx: number;
  selectedIndices?: ReadonlySet<number> | null;
  selectionLo?: number | null;
  selectionHi?: number | null;
  selectionCount?: number | null;
  playheadSec?: number | null;
  skipIndexSet?: ReadonlySet<number>;
  listVisibleIndexSet?: ReadonlySet<number> | null;
  dirtyIndices?: readonly number[] | null;
  palette: WaveformSegmentBandPalette;
  /** The fill of a band's state; the default reads the palette. */
  fillFor?: (idx: number, state: WaveformSegmentFillState) => string;
}

export function drawWaveformSegmentBands(o: DrawSegmentBandsInput): number[] {
  const w = Math.max(1, Math.floor(o.viewportWidthPx));
  const h = Math.max(1, Math.floor(o.layoutHeightPx));
  const { ctx, segments, palette } = o;
  const dirty = o.dirtyIndices && o.dirtyIndices.length > 0 ? new Set(o.dirtyIndices) : null;
  if (!dirty) ctx.clearRect(0, 0, w, h);
  if (segments.length === 0 || !(o.durationSec > 0) || !(o.timelineWidthPx > 0)) return [];
  const win = paddedVisibleTimeWindow({ scrollLeftPx: o.scrollLeftPx, viewportWidthPx: w, timelineWidthPx: o.timelineWidthPx, durationSec: o.durationSec });
  const bandH = Math.max(SEGMENT_BAND_MIN_HEIGHT_PX, h);
  let first = 0;
  let last = segments.length - 1;
  if (segments.length >= SEGMENT_BAND_INDEX_WINDOW_MIN) {
    first = findFirstSegmentIndexEndingAtOrAfter(segments, win.start);
    last = findLastSegmentIndexStartingAtOrBefore(segments, win.end);
  }
  interface Band {
    idx: number;
    x: number;
    width: number;
    state: WaveformSegmentFillState;
  }
  const bands: Band[] = [];
  for (let i = first; i <= last; i += 1) {
    if (dirty && !dirty.has(i)) continue;
    const s = segments[i]!;
    const lo = Math.min(s.start_sec, s.end_sec);
    const hi = Math.max(s.start_sec, s.end_sec);
    if (hi < win.start || lo > win.end) continue;
    const left = timeToTimelinePx(lo, o.timelineWidthPx, o.durationSec);
    const width = Math.max(SEGMENT_BAND_MIN_WIDTH_PX, timeToTimelinePx(hi, o.timelineWidthPx, o.durationSec) - left);
    const x = left - o.scrollLeftPx;
    if (x + width < 0 || x > w) continue;
    const state = resolveWaveformSegmentFillState({
      idx: i,
      selectedIdx: o.selectedIdx,
      selectedIndices: o.selectedIndices,
      selectionLo: o.selectionLo,
      selectionHi: o.selectionHi,
      selectionCount: o.selectionCount,
    });
    bands.push({ idx: i, x, width, state });
  }
  const fillFor =
    o.fillFor ??
    ((idx: number, st: WaveformSegmentFillState) => {
      const s = segments[idx]!;
      if (st.selected && !st.multiSelectActive) return palette.selected;
      if (st.selected || st.inSelection) return palette.inSelection;
      if (s.low_confidence) return palette.lowConfidence;
      return segmentPlaybackVisits(s, o.playheadSec) === 'visited' ? palette.visited : palette.idle;
    });
  const hatch = (b: Band) => {
    ctx.save();
    ctx.beginPath();
    ctx.rect(b.x, 0, b.width, bandH);
    ctx.clip();
    ctx.globalAlpha = SEGMENT_BAND_HATCH_ALPHA;
    ctx.strokeStyle = palette.selectedBorder;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let x = b.x - bandH; x <= b.x + b.width + bandH; x += SEGMENT_BAND_HATCH_STEP_PX) {
      ctx.moveTo(x, bandH);
      ctx.lineTo(x + bandH, 0);
    }
    ctx.stroke();
    ctx.restore();
  };
  const canvasPaints = (i: number) => !(o.dominantSpanSet?.has(i) || o.skipIndexSet?.has(i));
  for (const b of bands) {
    if (dirty) ctx.clearRect(b.x, 0, b.width, bandH);
    const s = segments[b.idx]!;
    if (!canvasPaints(b.idx)) {
      if (s.frozen && !o.skipIndexSet?.has(b.idx)) hatch(b);
      continue;
    }
    if (o.listVisibleIndexSet && !o.listVisibleIndexSet.has(b.idx)) continue;
    ctx.fillStyle = fillFor(b.idx, b.state);
    ctx.fillRect(b.x, 0, b.width, bandH);
    if (s.frozen) hatch(b);
  }
  ctx.fillStyle = palette.border;
  for (const b of bands) {
    if (!canvasPaints(b.idx)) continue;
    ctx.fillRect(Math.round(b.x + b.width) - 1, 0, 1, bandH);
    if (b.idx > 0 && !canvasPaints(b.idx - 1)) ctx.fillRect(Math.round(b.x) - 1, 0, 1, bandH);
  }
  return bands.map((b) => b.idx);
}
