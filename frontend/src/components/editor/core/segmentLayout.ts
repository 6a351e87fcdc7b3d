// Row metrics of the transcript editor and of the waveform's segment lanes,
// both derived from the transcript font size, and the lanes themselves.
import { isPlaceholderSegment, selectPackableSegmentIndices } from '../../../services/waveform/waveformSegmentPackable';

export const TRANSCRIPT_FONT_MIN_PX = 11;
export const TRANSCRIPT_FONT_MAX_PX = 44;
export const TRANSCRIPT_EDITOR_LINE_HEIGHT = 1.72;
export const TRANSCRIPT_EDITOR_MIN_LINE_PX = 75;
export const TRANSCRIPT_EDITOR_META_STACK_PX = 34;
export const TRANSCRIPT_EDITOR_LINE_PAD_MIN_PX = 12;
export const TRANSCRIPT_EDITOR_PLAY_SIZE = '1.75rem';
export const TRANSCRIPT_EDITOR_META_CONTENT_GAP = '0.4rem';
export const TRANSCRIPT_EDITOR_LINE_PADDING_LEFT = `calc(${TRANSCRIPT_EDITOR_PLAY_SIZE} + 2 * ${TRANSCRIPT_EDITOR_META_CONTENT_GAP})`;
export const TRANSCRIPT_META_WIDTH_DEFAULT = 96;

export interface TranscriptEditorRowMetrics {
  fontPx: number;
  contentLinePx: number;
  minRowPx: number;
  linePadPx: number;
}

export function clampTranscriptFontPx(f: number): number {
  if (!Number.isFinite(f)) return 16;
  return Math.min(TRANSCRIPT_FONT_MAX_PX, Math.max(TRANSCRIPT_FONT_MIN_PX, f));
}

export function transcriptEditorRowMetrics(fontPx: number): TranscriptEditorRowMetrics {
  const f = clampTranscriptFontPx(fontPx);
  const contentLinePx = Math.round(f * TRANSCRIPT_EDITOR_LINE_HEIGHT);
  const minRowPx = Math.max(
    TRANSCRIPT_EDITOR_MIN_LINE_PX,
    TRANSCRIPT_EDITOR_META_STACK_PX + 2 * TRANSCRIPT_EDITOR_LINE_PAD_MIN_PX,
    contentLinePx + 2 * TRANSCRIPT_EDITOR_LINE_PAD_MIN_PX,
  );
  const linePadPx = Math.max(TRANSCRIPT_EDITOR_LINE_PAD_MIN_PX, Math.floor((minRowPx - contentLinePx) / 2));
  return { fontPx: f, contentLinePx, minRowPx, linePadPx };
}

export function computeTranscriptMetaGutterWidthPx(w: number = TRANSCRIPT_META_WIDTH_DEFAULT): number {
  return Math.max(80, Math.round(w));
}

export function computeSegmentLaneRowPx(fontPx: number): number {
  const f = clampTranscriptFontPx(fontPx);
  return Math.max(64, 26 + 2 * Math.ceil(f * 1.55));
}

export function clampSegmentLaneRowPx(px: number): number {
  return Math.min(computeSegmentLaneRowPx(TRANSCRIPT_FONT_MAX_PX), Math.max(computeSegmentLaneRowPx(TRANSCRIPT_FONT_MIN_PX), px));
}

/** The font size whose lane height is closest to px (the smallest on ties). */
export function transcriptFontPxFromSegmentRowPx(px: number): number {
  const target = clampSegmentLaneRowPx(px);
  let best = TRANSCRIPT_FONT_MIN_PX;
  let bestD = Infinity;
  for (let f = TRANSCRIPT_FONT_MIN_PX; f <= TRANSCRIPT_FONT_MAX_PX; f += 1) {
    const d = Math.abs(computeSegmentLaneRowPx(f) - target);
    if (d < bestD) {
      best = f;
      bestD = d;
    }
  }
  return best;
}

export const SEGMENT_LANE_ROW_PX = computeSegmentLaneRowPx(13);

// ---- waveform lanes ----------------------------------------------------------------

/** Overlaps up to this share a lane: the usual boundary overlap of recognised speech. */
export const SEGMENT_LANE_OVERLAP_SHARE_SEC = 2;
const CONTAIN_EPS_SEC = 1e-9;

export interface SegmentLaneLayout {
  laneByIndex: number[];
  laneCount: number;
  dominantSpanIndices: number[];
}

type LaneSpan = { start_sec: number; end_sec: number; kind?: string | null };

function needsSeparateLanes(a: { lo: number; hi: number }, b: { lo: number; hi: number }): boolean {
  const overlap = Math.min(a.hi, b.hi) - Math.max(a.lo, b.lo);
  if (overlap <= SEGMENT_LANE_OVERLAP_SHARE_SEC) return false;
  const aHoldsB = a.lo <= b.lo + CONTAIN_EPS_SEC && a.hi >= b.hi - CONTAIN_EPS_SEC;
  const bHoldsA = b.lo <= a.lo + CONTAIN_EPS_SEC && b.hi >= a.hi - CONTAIN_EPS_SEC;
  return !aHoldsB && !bHoldsA;
}

/** Whether two lists hold the same bounds and kinds, all the lanes depend on. */
export function sameLaneSpans(a: readonly LaneSpan[], b: readonly LaneSpan[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = a[i]!;
    const y = b[i]!;
    if (x.start_sec !== y.start_sec || x.end_sec !== y.end_sec || (x.kind ?? '') !== (y.kind ?? '')) return false;
  }
  return true;
}

/** Packable segments in first-fit lanes; whole-track placeholders are left out. */
export function assignSegmentOverlapLanes(segments: readonly LaneSpan[], durationSec: number): SegmentLaneLayout {
  const { packableIndices, dominantSpanIndices } = selectPackableSegmentIndices(segments as never, durationSec);
  const laneByIndex = new Array<number>(segments.length).fill(0);
  const spans = packableIndices.map((i) => {
    const s = segments[i]!;
    return { i, lo: Math.min(s.start_sec, s.end_sec), hi: Math.max(s.start_sec, s.end_sec) };
  });
  spans.sort((a, b) => a.lo - b.lo || a.hi - b.hi);
  // Per lane only the members that may still overlap a later span by more
  // than the share: spans come by start, so one ending before start + share
  // never separates from anything later.
  const lanes: Array<Array<{ lo: number; hi: number }>> = [];
  for (const s of spans) {
    let lane = -1;
    for (let k = 0; k < lanes.length; k += 1) {
      const live = lanes[k]!.filter((m) => m.hi > s.lo + SEGMENT_LANE_OVERLAP_SHARE_SEC);
      lanes[k] = live;
      if (lane < 0 && live.every((m) => !needsSeparateLanes(m, s))) lane = k;
    }
    if (lane < 0) {
      lane = lanes.length;
      lanes.push([]);
    }
    lanes[lane]!.push(s);
    laneByIndex[s.i] = lane;
  }
  return { laneByIndex, laneCount: lanes.length, dominantSpanIndices };
}

/**
 * Whether a layout made for another duration holds at this one: the
 * duration only decides which segments are whole-track placeholders, so
 * the same placeholders give the same lanes (the first lanes are laid out
 * before the recording's duration is known).
 */
export function segmentLaneLayoutHoldsAt(layout: SegmentLaneLayout, segments: readonly LaneSpan[], durationSec: number): boolean {
  const dominant = layout.dominantSpanIndices;
  let k = 0;
  for (let i = 0; i < segments.length; i += 1) {
    const was = dominant[k] === i;
    if (isPlaceholderSegment(segments[i] as never, durationSec) !== was) return false;
    if (was) k += 1;
  }
  return k === dominant.length;
}
