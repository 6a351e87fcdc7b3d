// What the back end makes of a list it is sent, so that a page that holds
// what it saved can skip reading it back: the rules by which a save changes
// values (times rounded and clamped to the recording, whole-track
// placeholders dropped, blank texts of optional fields emptied) and the
// stage counts the file's summary shows.
import type { FileSummary, SegmentDto } from '../../ipc/types/project';

export interface StoredFormMedia {
  /** The recording's length as the page knows it; null when unknown. */
  durationSec: number | null;
  /** The file has a recording (its length decides how times are stored). */
  hasMedia: boolean;
}

const MIN_SEGMENT_SEC = 0.05;

/** x rounded to whole milliseconds, halves away from zero (as the back end rounds). */
function roundMs(x: number): number {
  if (!Number.isFinite(x)) return 0;
  return (Math.sign(x) * Math.round(Math.abs(x) * 1000)) / 1000;
}

const wellFormed: (s: string) => boolean =
  typeof (String.prototype as { isWellFormed?: () => boolean }).isWellFormed === 'function'
    ? (s) => (s as unknown as { isWellFormed(): boolean }).isWellFormed()
    : (s) => !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(s);

/** An optional text the back end keeps as it is: absent, or present and not blank (trimmed when `trimmed`). */
function keptOptional(v: string | null | undefined, trimmed: boolean): boolean {
  if (v === null || v === undefined) return true;
  const t = v.trim();
  return t !== '' && (!trimmed || t === v) && wellFormed(v);
}

/**
 * Whether the back end stores this list (already prepared for sending) with
 * every persisted value as sent, so that reading it back would bring the
 * same list. Unsure cases answer false: a recording whose length the page
 * does not know, a placeholder the save may drop, texts that are not
 * well-formed UTF-16.
 */
export function isStoredAsSent(list: readonly SegmentDto[], media: StoredFormMedia): boolean {
  const d = media.durationSec;
  const usable = typeof d === 'number' && Number.isFinite(d) && d > 0;
  if (media.hasMedia && !usable) return false;
  for (const s of list) {
    const uid = s.uid ?? '';
    if (uid === '' || uid.trim() !== uid) return false;
    if (!wellFormed(s.text ?? '') || !keptOptional(s.detail, false) || !keptOptional(s.annotation, true)) return false;
    if (!keptOptional(s.kind, true) || !keptOptional(s.finalize_via, true)) return false;
    if (s.text_stage !== null && s.text_stage !== undefined && s.text_stage.trim() !== s.text_stage) return false;
    if (!usable) continue;
    // Times: what the save's normalisation gives must be what was sent.
    const lo = Math.max(Math.min(s.start_sec, s.end_sec), 0);
    const hi = Math.max(s.start_sec, s.end_sec);
    const start = roundMs(lo);
    const e0 = start + MIN_SEGMENT_SEC;
    const end = roundMs(Math.min(Math.max(hi, e0), Math.max(d, e0)));
    if (start !== s.start_sec || end !== s.end_sec) return false;
    if (list.length >= 2) {
      const kind = (s.kind ?? '').trim();
      if (kind === 'placeholder') return false;
      if (kind !== 'speech' && (s.end_sec - s.start_sec) / d >= 0.85) return false;
    }
  }
  return true;
}

/** Counted as the file list counts them: not a placeholder, not the whole-track fallback, text not blank. */
function countsAsText(s: SegmentDto): boolean {
  return (s.kind ?? '') !== 'placeholder' && (s.detail ?? '') !== 'funasr_whole_track_fallback' && (s.text ?? '').replace(/^ +| +$/g, '') !== '';
}

/** The file's summary after a save of `list` at `atMs`: stage counts as the back end counts them. */
export function fileSummaryAfterSave(file: FileSummary, list: readonly SegmentDto[], atMs: number): FileSummary {
  let total = 0;
  let firstProof = 0;
  let finalized = 0;
  for (const s of list) {
    if (!countsAsText(s)) continue;
    total += 1;
    const stage = (s.text_stage ?? '').replace(/^ +| +$/g, '') || 'auto_transcribe';
    if (stage === 'first_proof') firstProof += 1;
    if (s.text_stage === 'finalized') finalized += 1;
  }
  return {
    ...file,
    updated_at_ms: atMs,
    segment_count: total,
    first_proof_count: firstProof,
    finalized_count: finalized,
    draft_count: Math.max(0, total - firstProof - finalized),
  };
}
