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

// Letters and digits of the scripts that put spaces between words; a cut
// between two of them would cut a word in half.
const SPACED_WORD_CHAR = /[\p{Script=Latin}\p{Script=Greek}\p{Script=Cyrillic}\p{Nd}]/u;
const MARK = /\p{M}/u;

/** Whether the code unit at i belongs to a spaced-script word (a mark counts with the letter it follows). */
function inSpacedWord(text: string, i: number): boolean {
  let j = i;
  while (j > 0 && MARK.test(text[j]!)) j -= 1;
  return SPACED_WORD_CHAR.test(text[j]!);
}

/**
 * Moves a cut that falls strictly inside a spaced-script word to the word's
 * nearer edge (ties to the left). An edge with nothing but white space
 * between it and an end of the text is no edge: it would leave a half
 * empty, so a text of one word is still cut where the time says.
 */
function cutOutsideSpacedWord(text: string, pos: number): number {
  if (!inSpacedWord(text, pos - 1) || !inSpacedWord(text, pos)) return pos;
  let from = pos - 1;
  while (from > 0 && inSpacedWord(text, from - 1)) from -= 1;
  let to = pos + 1;
  while (to < text.length && inSpacedWord(text, to)) to += 1;
  const leftEdge = text.slice(0, from).trim() !== '';
  const rightEdge = text.slice(to).trim() !== '';
  if (leftEdge && rightEdge) return pos - from <= to - pos ? from : to;
  if (leftEdge) return from;
  if (rightEdge) return to;
  return pos;
}

/**
 * The two texts of a split at `cut`: cut at the proportional position, moved
 * out of a word of a script written with spaces (Latin, Greek, Cyrillic,
 * digits) to its nearer edge. Between CJK characters, and beside them,
 * nothing moves. White space at the cut goes to neither half, so a merge
 * joins the halves back with one space.
 */
export function splitSegmentText(text: string, startSec: number, endSec: number, cut: number): [string, string] {
  const pos = splitTextPosition(text, startSec, endSec, cut);
  if (pos <= 0) return ['', text];
  if (pos >= text.length) return [text, ''];
  const at = cutOutsideSpacedWord(text, pos);
  return [text.slice(0, at).replace(/\s+$/u, ''), text.slice(at).replace(/^\s+/u, '')];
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
