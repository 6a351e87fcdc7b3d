// Saving a file's segments and the edit log written with every save.
import { invoke } from './invoke';
import type { SegmentDto } from './types/project';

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
