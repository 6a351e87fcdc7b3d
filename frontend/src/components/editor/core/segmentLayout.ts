// Row metrics of the transcript editor and of the waveform's segment lanes,
// both derived from the transcript font size.
import { clampTranscriptFontPx, TRANSCRIPT_FONT_MAX, TRANSCRIPT_FONT_MIN } from '../../../stores/waveformPrefs';

export const TRANSCRIPT_FONT_MIN_PX = TRANSCRIPT_FONT_MIN;
export const TRANSCRIPT_FONT_MAX_PX = TRANSCRIPT_FONT_MAX;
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
