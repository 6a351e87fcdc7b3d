// The record rules of structure changes: the two halves of a split and the
// merge of two neighbours, with everything each field inherits.
import type { SegmentDto } from '../../ipc/types/project';
import { nearestGraphemeBoundary } from '../text/grapheme';
import { runningTextSeparator } from '../text/runningText';
import { roundSec3 } from '../../utils/mediaSeconds';
import { SEGMENT_MIN_SPAN_SEC } from './segmentGapPolicy';
import { inheritSplitLeftStage, mergeSegmentStageFields, newSegmentWithDefaultStage } from './segmentStagePersist';
import { createSegmentUid } from './segmentUid';

export const SPLIT_MARGIN_SEC = 0.02;

/**
 * Where the text of a segment split at `cut` is divided: the grapheme
 * boundary nearest to round(length × time ratio), so a surrogate pair or a
 * combined emoji is never cut apart.
 */
export function splitTextPosition(text: string, startSec: number, endSec: number, cut: number): number {
  if (text === '') return 0;
  const span = endSec - startSec;
  if (!(span > 0)) return text.length;
  const ratio = Math.min(1, Math.max(0, (cut - startSec) / span));
  return nearestGraphemeBoundary(text, Math.round(text.length * ratio));
}

/**
 * The two texts of a split at `cut`. A text with white space between its
 * words is divided at the white-space run nearest to the proportional
 * position (ties to the left), and that run goes to neither half, so no word
 * is cut and a merge joins the halves back with one space. A text without
 * such a run (Chinese, one word) is cut at the proportional position.
 */
export function splitSegmentText(text: string, startSec: number, endSec: number, cut: number): [string, string] {
  const pos = splitTextPosition(text, startSec, endSec, cut);
  if (pos <= 0) return ['', text];
  if (pos >= text.length) return [text, ''];
  let best: { from: number; to: number; distance: number } | null = null;
  for (const m of text.matchAll(/\s+/gu)) {
    const from = m.index;
    const to = from + m[0].length;
    // Only runs between words; white space at either end divides nothing.
    if (from === 0 || to === text.length) continue;
    const distance = pos < from ? from - pos : pos > to ? pos - to : 0;
    if (best === null || distance < best.distance) best = { from, to, distance };
    if (from > pos) break;
  }
  if (best === null) return [text.slice(0, pos), text.slice(pos)];
  return [text.slice(0, best.from), text.slice(best.to)];
}

/**
 * The two halves of a split, or null when the cut lies within 0.02 s of an
 * end or a half would be shorter than the shortest segment the save keeps
 * (0.05 s): the save would widen it into its neighbour.
 */
export function buildSplitPair(seg: SegmentDto, cutSec: number): [SegmentDto, SegmentDto] | null {
  const cut = roundSec3(cutSec);
  if (!(cut > seg.start_sec + SPLIT_MARGIN_SEC) || !(cut < seg.end_sec - SPLIT_MARGIN_SEC)) return null;
  if (roundSec3(cut - seg.start_sec) < SEGMENT_MIN_SPAN_SEC || roundSec3(seg.end_sec - cut) < SEGMENT_MIN_SPAN_SEC) return null;
  const [leftText, rightText] = splitSegmentText(seg.text ?? '', seg.start_sec, seg.end_sec, cut);
  const left: SegmentDto = {
    ...seg,
    end_sec: cut,
    text: leftText,
    kind: 'speech',
    ...inheritSplitLeftStage(seg),
  };
  const right: SegmentDto = newSegmentWithDefaultStage({
    uid: createSegmentUid(),
    idx: seg.idx + 1,
    start_sec: cut,
    end_sec: seg.end_sec,
    text: rightText,
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: 'speech' as const,
    annotation: null,
    frozen: false,
  });
  return [left, right];
}

/** Two texts joined on one line as running text: directly beside CJK text, with one space between words. */
export function joinMergedSegmentTexts(a: string, b: string): string {
  const left = (a ?? '').replace(/\s+$/u, '');
  const right = (b ?? '').replace(/^\s+/u, '');
  return left + runningTextSeparator(left, right) + right;
}

export const ANNOTATION_JOIN = '\n\n---\n\n';

function joinAnnotations(a: string | null | undefined, b: string | null | undefined): string | null {
  const x = (a ?? '').trim();
  const y = (b ?? '').trim();
  if (x === '' && y === '') return null;
  if (x === '') return y;
  if (y === '') return x;
  return `${x}${ANNOTATION_JOIN}${y}`;
}

function joinDetails(a: string | null | undefined, b: string | null | undefined): string | null {
  const parts = [a, b].filter((d): d is string => typeof d === 'string' && d !== '');
  return parts.length === 0 ? null : parts.join(' / ');
}

function minConfidence(a: number | null | undefined, b: number | null | undefined): number | null {
  const x = typeof a === 'number' ? a : null;
  const y = typeof b === 'number' ? b : null;
  if (x !== null && y !== null) return Math.min(x, y);
  return x ?? y;
}

/** One segment from a and its right neighbour b; nothing of b's is lost. */
export function mergeTwoSegments(a: SegmentDto, b: SegmentDto): SegmentDto {
  return {
    ...a,
    start_sec: Math.min(a.start_sec, b.start_sec),
    end_sec: Math.max(a.end_sec, b.end_sec),
    text: joinMergedSegmentTexts(a.text, b.text),
    confidence: minConfidence(a.confidence, b.confidence),
    low_confidence: Boolean(a.low_confidence) || Boolean(b.low_confidence),
    detail: joinDetails(a.detail, b.detail),
    kind: 'speech',
    annotation: joinAnnotations(a.annotation, b.annotation),
    ...mergeSegmentStageFields(a, b),
    frozen: false,
  };
}
