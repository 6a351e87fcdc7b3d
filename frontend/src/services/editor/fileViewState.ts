// Where each file's editor view was left (selected segment, zoom, scroll,
// playhead), kept in local storage per file id, and the seek target of a
// restore.
import { logDesktopUi } from '../desktopUiLog';
import { clampPxPerSec } from '../waveform/pxPerSecClamp';
import type { FileViewStateCaptureValue } from './fileViewStateBridge';

export const FILE_VIEW_STATE_KEY_PREFIX = 'velto:file-view-state:v1:';
export const FILE_VIEW_RESUME_PREROLL_SEC = 1;
export const FILE_VIEW_NEAR_END_RESTART_SEC = 2;

export interface FileViewState extends FileViewStateCaptureValue {
  updatedAtMs: number;
}

export const fileViewStateStorageKey = (fileId: string) => `${FILE_VIEW_STATE_KEY_PREFIX}${fileId}`;

const finiteAtLeast0 = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

/** A stored value, or null when any field breaks its rule. */
export function parseFileViewState(raw: string | null): FileViewState | null {
  if (raw === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  const uid = r.selectedSegmentUid;
  if (!finiteAtLeast0(r.playheadSec) || !finiteAtLeast0(r.tierScrollLeftPx)) return null;
  if (!(uid === null || (typeof uid === 'string' && uid !== ''))) return null;
  const px = r.layoutPxPerSec;
  if (typeof px !== 'number' || !Number.isFinite(px) || px <= 0) return null;
  if (typeof r.updatedAtMs !== 'number' || !Number.isFinite(r.updatedAtMs)) return null;
  return {
    playheadSec: r.playheadSec,
    selectedSegmentUid: uid,
    tierScrollLeftPx: r.tierScrollLeftPx,
    layoutPxPerSec: clampPxPerSec(px),
    updatedAtMs: r.updatedAtMs,
  };
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readFileViewState(fileId: string): FileViewState | null {
  let raw: string | null = null;
  try {
    raw = storage()?.getItem(fileViewStateStorageKey(fileId)) ?? null;
  } catch {
    raw = null;
  }
  if (raw === null) {
    logDesktopUi('INFO', `[fvsr] read miss file=${fileId} (no saved state)`);
    return null;
  }
  const parsed = parseFileViewState(raw);
  if (!parsed) logDesktopUi('INFO', `[fvsr] read parse failure file=${fileId} raw=${raw.slice(0, 120)}`);
  else logDesktopUi('INFO', `[fvsr] read hit file=${fileId} uid=${parsed.selectedSegmentUid ?? 'null'} zoom=${parsed.layoutPxPerSec}`);
  return parsed;
}

export function writeFileViewState(fileId: string, capture: FileViewStateCaptureValue, now = Date.now()): void {
  const value: FileViewState = {
    playheadSec: Math.max(0, Number.isFinite(capture.playheadSec) ? capture.playheadSec : 0),
    selectedSegmentUid: capture.selectedSegmentUid || null,
    tierScrollLeftPx: Math.max(0, Number.isFinite(capture.tierScrollLeftPx) ? capture.tierScrollLeftPx : 0),
    layoutPxPerSec: clampPxPerSec(capture.layoutPxPerSec),
    updatedAtMs: now,
  };
  try {
    storage()?.setItem(fileViewStateStorageKey(fileId), JSON.stringify(value));
    logDesktopUi('INFO', `[fvsr] write file=${fileId} uid=${value.selectedSegmentUid ?? 'null'} zoom=${value.layoutPxPerSec} playhead=${value.playheadSec.toFixed(2)}`);
  } catch {
    // quota or private mode: the view simply is not remembered
  }
}

export function clearFileViewState(fileId: string): void {
  try {
    storage()?.removeItem(fileViewStateStorageKey(fileId));
  } catch {
    // nothing to do
  }
}

/** Where playback resumes without a saved segment: a second before the saved playhead. */
export function resolveResumePlayheadSec(
  playheadSec: number,
  durationSec: number,
  prerollSec = FILE_VIEW_RESUME_PREROLL_SEC,
  nearEndSec = FILE_VIEW_NEAR_END_RESTART_SEC,
): number {
  if (!(durationSec > 0.5)) return Math.max(0, playheadSec - prerollSec);
  if (playheadSec >= durationSec - nearEndSec) return 0;
  return Math.min(durationSec, Math.max(0, playheadSec - prerollSec));
}

/** The restore's seek: the saved segment's start (near the end: the beginning), else the resume playhead. */
export function resolveRestoreSeekSec(p: { playheadSec: number; segmentStartSec: number | null; durationSec: number; nearEndSec?: number }): number {
  const nearEnd = p.nearEndSec ?? FILE_VIEW_NEAR_END_RESTART_SEC;
  if (p.segmentStartSec === null) return resolveResumePlayheadSec(p.playheadSec, p.durationSec, FILE_VIEW_RESUME_PREROLL_SEC, nearEnd);
  const t = p.segmentStartSec;
  if (p.durationSec > 0.5) return t >= p.durationSec - nearEnd ? 0 : Math.min(t, p.durationSec);
  return t;
}
