// Saving a file's segments and the edit log written with every save.
import { listen, type Unlisten } from './bridge';
import { invoke } from './invoke';
import type { SegmentDto } from './types/project';
import type { EditLogEntryDto } from './types/editLog';

export interface ExplicitCorrectionPair {
  beforeText: string;
  afterText: string;
}

export interface LearnBaselineText {
  uid: string;
  text: string;
}

/** Another page's saved segments that a save keeps this page's version over (served mode). */
export interface ReplacedSavedSegments {
  /** The page that saved them. */
  page: string;
  /** The history row that holds that page's version. */
  editLogId: number | null;
  uids: string[];
}

export interface FileSaveSegmentsArgs {
  fileId: string;
  segments: SegmentDto[];
  countHits: boolean;
  explicitPairs: ExplicitCorrectionPair[];
  learnBaselineTexts: LearnBaselineText[];
  /** Announced with the save, so each page that saved them is told. */
  replacedSaves?: ReplacedSavedSegments[];
}

/** The arguments as the command takes them. */
type FileSaveSegmentsWire = {
  fileId: string;
  segments: SegmentDto[];
  countHits: boolean;
  explicitPairs: ExplicitCorrectionPair[];
  learnBaselineTexts: LearnBaselineText[];
  replacedSaves?: ReplacedSavedSegments[];
};

/**
 * Replaces the file's segments by uid in one transaction and logs the save.
 * `keepalive`: the request outlives the page (it is going away); the
 * browser carries such a request only when its body is small enough.
 */
export async function fileSaveSegments(args: FileSaveSegmentsArgs, options: { keepalive?: boolean } = {}): Promise<void> {
  const wire: FileSaveSegmentsWire = {
    fileId: args.fileId,
    segments: args.segments,
    countHits: args.countHits,
    explicitPairs: args.explicitPairs,
    learnBaselineTexts: args.learnBaselineTexts,
  };
  if (args.replacedSaves && args.replacedSaves.length > 0) wire.replacedSaves = args.replacedSaves;
  await invoke<void>('file_save_segments', wire, options);
}

/** The project's newest edit-log rows (newest first). */
export async function projectListEditLog(projectId: string, limit = 50): Promise<EditLogEntryDto[]> {
  return invoke<EditLogEntryDto[]>('project_list_edit_log', { projectId, limit });
}

/** Puts the snapshot of an edit-log row back into the file; the back end logs the restore as a new row. */
export async function fileRestoreSegmentsFromEditLog(fileId: string, editLogId: number): Promise<void> {
  await invoke<void>('file_restore_segments_from_edit_log', { fileId, editLogId });
}

/**
 * Pushed (served mode) after every save or restore of a file's segments, in
 * the order they were written: `origin` is the page that sent it (its
 * served page id; empty for other clients), `editLogId` the history row that
 * holds the saved version (null when it could not be read).
 */
export interface FileSegmentsSavedEvent {
  fileId: string;
  projectId: string | null;
  editLogId: number | null;
  origin: string;
  /** The segments (uids) this write added, changed or removed; null when it did not say (it may have changed any). */
  changedUids: string[] | null;
  /** Other pages' saves whose segments this save keeps its own version over; empty for none. */
  replacedSaves: ReplacedSavedSegments[];
}

function readReplaced(v: unknown): ReplacedSavedSegments | null {
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  if (typeof r.page !== 'string' || r.page === '') return null;
  return {
    page: r.page,
    editLogId: typeof r.editLogId === 'number' && Number.isInteger(r.editLogId) ? r.editLogId : null,
    uids: Array.isArray(r.uids) ? r.uids.filter((u): u is string => typeof u === 'string') : [],
  };
}

export const FILE_SEGMENTS_SAVED_EVENT = 'file-segments-saved';

function readSavedEvent(p: unknown): FileSegmentsSavedEvent | null {
  if (typeof p !== 'object' || p === null) return null;
  const r = p as Record<string, unknown>;
  if (typeof r.fileId !== 'string' || r.fileId === '') return null;
  return {
    fileId: r.fileId,
    projectId: typeof r.projectId === 'string' ? r.projectId : null,
    editLogId: typeof r.editLogId === 'number' && Number.isInteger(r.editLogId) ? r.editLogId : null,
    origin: typeof r.origin === 'string' ? r.origin : '',
    changedUids: Array.isArray(r.changedUids) ? r.changedUids.filter((u): u is string => typeof u === 'string') : null,
    replacedSaves: Array.isArray(r.replacedSaves)
      ? r.replacedSaves.map(readReplaced).filter((x): x is ReplacedSavedSegments => x !== null)
      : [],
  };
}

export function listenFileSegmentsSaved(handler: (e: FileSegmentsSavedEvent) => void): Unlisten {
  return listen<unknown>(FILE_SEGMENTS_SAVED_EVENT, (p) => {
    const e = readSavedEvent(p);
    if (e) handler(e);
  });
}
