// What makes two segment lists equal for saving, and the shape a list takes
// before it is sent: uids present and unique, time order, no overlaps.
import type { SegmentDto } from '../../ipc/types/project';
import { trimAdjacentSegmentOverlaps } from './segmentBoundaryTrim';
import { clampSegmentTimeBounds } from './segmentGapPolicy';
import { joinMergedSegmentTexts } from './segmentListHelpers';
import { ensureSegmentUids, ensureUniqueSegmentUids, segmentUidOf } from './segmentUid';
import { isPlaceholderSegment } from '../waveform/waveformSegmentPackable';
import { sleep } from '../../utils/sleep';

export interface LearnBaselineText {
  uid: string;
  text: string;
}

/** The twelve persisted fields of one segment, in order, absent values normalised. */
function persistedFields(s: SegmentDto): [string, number, number, string, number | null, boolean, string | null, string | null, string, string | null, string | null, boolean] {
  return [
    s.uid ?? '',
    s.start_sec,
    s.end_sec,
    s.text ?? '',
    s.confidence ?? null,
    Boolean(s.low_confidence),
    s.detail ?? null,
    s.kind ?? null,
    s.text_stage ?? 'auto_transcribe',
    s.finalize_via ?? null,
    s.annotation ?? null,
    Boolean(s.frozen),
  ];
}

const field = (v: string | number | null | undefined) => (v === null || v === undefined ? '' : v);

function signatureLine(s: SegmentDto): string {
  return `${s.uid ?? ''}|${s.start_sec}|${s.end_sec}|${s.text ?? ''}|${field(s.confidence)}|${Boolean(s.low_confidence)}|${field(s.detail)}|${field(s.kind)}|${s.text_stage ?? 'auto_transcribe'}|${field(s.finalize_via)}|${field(s.annotation)}|${Boolean(s.frozen)}`;
}

/** One line per segment, the persisted fields joined by "|". */
export function segmentsPersistSignature(list: readonly SegmentDto[]): string {
  return list.map(signatureLine).join('\n');
}

export function segmentsPersistEqual(a: readonly SegmentDto[], b: readonly SegmentDto[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) {
    const x = persistedFields(a[i]!);
    const y = persistedFields(b[i]!);
    for (let k = 0; k < x.length; k += 1) if (x[k] !== y[k]) return false;
  }
  return true;
}

/** Differs from the saved list? The fingerprint answers the common case; a mismatch is confirmed field by field. */
export function hasUnsavedSegmentChangesAgainst(live: readonly SegmentDto[], saved: readonly SegmentDto[]): boolean {
  if (live.length !== saved.length) return true;
  if (segmentsPersistSignature(live) === segmentsPersistSignature(saved)) return false;
  return !segmentsPersistEqual(live, saved);
}

/** A deep copy renumbered 0..n-1. */
export function copyRenumbered(list: readonly SegmentDto[]): SegmentDto[] {
  return list.map((s, idx) => ({ ...s, idx }));
}

function isSortedByTime(list: readonly SegmentDto[]): boolean {
  for (let i = 1; i < list.length; i += 1) {
    const a = list[i - 1]!;
    const b = list[i]!;
    if (a.start_sec > b.start_sec || (a.start_sec === b.start_sec && a.end_sec > b.end_sec)) return false;
  }
  return true;
}

/**
 * The list as it is sent: every segment with a unique uid, in time order,
 * renumbered and free of overlaps. A known media duration also clamps times
 * to the media and drops whole-track placeholders while another segment
 * remains.
 */
export function prepareSegmentsForPersist(list: readonly SegmentDto[], mediaDurationSec = 0): SegmentDto[] {
  let out = ensureUniqueSegmentUids(ensureSegmentUids([...list]));
  if (mediaDurationSec > 0) {
    out = out.map((s) => {
      const b = clampSegmentTimeBounds(s.start_sec, s.end_sec, mediaDurationSec);
      return { ...s, start_sec: b.startSec, end_sec: b.endSec };
    });
    const kept = out.filter((s) => !isPlaceholderSegment(s, mediaDurationSec));
    if (kept.length > 0 && out.length >= 2) out = kept;
  }
  if (!isSortedByTime(out)) {
    out = out
      .map((s, order) => ({ s, order }))
      .sort((a, b) => a.s.start_sec - b.s.start_sec || a.s.end_sec - b.s.end_sec || a.order - b.order)
      .map((r) => r.s);
  }
  return trimAdjacentSegmentOverlaps(copyRenumbered(out));
}

/**
 * The text each staged segment had at the last save: its own saved text with
 * the texts of following saved segments that no longer exist (merged into it)
 * joined on; a new segment had none.
 */
export function segmentsToLearnBaselineAligned(saved: readonly SegmentDto[], staged: readonly SegmentDto[]): LearnBaselineText[] {
  const stagedUids = new Set<string>();
  for (const s of staged) {
    const u = segmentUidOf(s);
    if (u !== null) stagedUids.add(u);
  }
  const savedIndex = new Map<string, number>();
  saved.forEach((s, i) => {
    const u = segmentUidOf(s);
    if (u !== null && !savedIndex.has(u)) savedIndex.set(u, i);
  });
  const out: LearnBaselineText[] = [];
  const done = new Set<string>();
  for (const s of staged) {
    const u = segmentUidOf(s);
    if (u === null || done.has(u)) continue;
    done.add(u);
    const k = savedIndex.get(u);
    if (k === undefined) {
      out.push({ uid: u, text: '' });
      continue;
    }
    let text = saved[k]!.text ?? '';
    // Segments merged into this one follow it in the snapshot and are gone now.
    for (let j = k + 1; text !== '' && j < saved.length; j += 1) {
      const next = segmentUidOf(saved[j]!);
      if (next === null || stagedUids.has(next)) break;
      text = joinMergedSegmentTexts(text, saved[j]!.text ?? '');
    }
    out.push({ uid: u, text });
  }
  return out;
}

export type AutoSaveFooterStatus = 'idle' | 'pending' | 'saving' | 'saved' | 'failed' | 'conflict';

const FOOTER_LABELS: Readonly<Record<AutoSaveFooterStatus, string>> = {
  pending: '即将自动保存…',
  saving: '正在自动保存…',
  saved: '已自动保存',
  // The save's own error shows on the error line; the footer no longer claims it runs.
  failed: '自动保存未完成：修改尚未保存',
  // Another page saved the open file: nothing is saved over it until the user chooses.
  conflict: '自动保存已暂停：此文件已在另一页面保存',
  idle: '自动保存仅落库；已纳入记忆的词对会在保存时累计命中',
};

/** The footer's note, once, after another page's save was merged into this page's changes. */
export const SAVE_MERGED_NOTE = '已合并另一页面的保存';

export function autoSaveFooterLabel(status: AutoSaveFooterStatus): string {
  return FOOTER_LABELS[status];
}

export const AUTO_SAVE_DEBOUNCE_MS = 1500;

export const UNSAVED_CLOSE_DISCARD_PROMPT = '关闭后未保存的正文修改将丢失。\n可先保存并退出，或放弃修改后退出。';
export const UNSAVED_NAV_DISCARD_PROMPT = '离开后未保存的正文修改将丢失。\n可先保存再离开，或放弃修改后继续。';

/** Polls the in-flight flag; true once it is clear, false after maxMs. */
export async function waitForSaveIdle(flag: { current: boolean }, intervalMs = 50, maxMs = 15_000): Promise<boolean> {
  const start = Date.now();
  while (flag.current) {
    if (Date.now() - start > maxMs) return false;
    await sleep(intervalMs);
  }
  return true;
}
