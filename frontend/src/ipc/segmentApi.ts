// Saving a file's segments and the edit log written with every save.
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

export interface FileSaveSegmentsArgs {
  fileId: string;
  segments: SegmentDto[];
  countHits: boolean;
  explicitPairs: ExplicitCorrectionPair[];
  learnBaselineTexts: LearnBaselineText[];
}

/** Replaces the file's segments by uid in one transaction and logs the save. */
export async function fileSaveSegments(args: FileSaveSegmentsArgs): Promise<void> {
  await invoke<void>('file_save_segments', { ...args });
}

/** The project's newest edit-log rows (newest first). */
export async function projectListEditLog(projectId: string, limit = 50): Promise<EditLogEntryDto[]> {
  return invoke<EditLogEntryDto[]>('project_list_edit_log', { projectId, limit });
}

/** Puts the snapshot of an edit-log row back into the file; the back end logs the restore as a new row. */
export async function fileRestoreSegmentsFromEditLog(fileId: string, editLogId: number): Promise<void> {
  await invoke<void>('file_restore_segments_from_edit_log', { fileId, editLogId });
}
