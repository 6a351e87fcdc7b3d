// Language-model post-processing and delivery commands: stage-B proofreading
// with its cancel, export polish with its progress event, the Word writer
// and the edit-log rows the delivery export reads and writes.
import type { EditLogEntryDto } from './types/editLog';
import type { RefineSegmentItem } from './types/postprocess';
import { listen, type Unlisten } from './bridge';
import { invoke } from './invoke';
import type { PostprocessRuntimeBridge } from './types/llm';
import type { SegmentDto } from './types/project';

export interface LexiconEvidence {
  type: string;
  ref: string;
}

export interface StageBGroundedItem {
  uid: string;
  text: string;
  evidence: LexiconEvidence | null;
}

export interface StageBDropStats {
  parseMalformed: number;
  unchanged: number;
  invalid: number;
  ungrounded: number;
  evidenceMismatch: number;
  llmHomophone: number;
}

export interface StageBProofreadResponse {
  items: StageBGroundedItem[];
  warnings?: string[];
  dropStats?: Partial<StageBDropStats>;
  packMeta?: { glossaryCount?: number; rulesCount?: number; truncated?: boolean } | null;
  provider?: string;
}

export function stageBProofread(req: {
  request_id: string;
  segments: RefineSegmentItem[];
  runtime: PostprocessRuntimeBridge;
}): Promise<StageBProofreadResponse> {
  return invoke<StageBProofreadResponse>('postprocess_stage_b_proofread', { req: { task: 'stage_b_proofread', ...req } });
}

export function cancelStageBProofread(requestId: string): Promise<unknown> {
  return invoke<unknown>('postprocess_cancel_auto_punctuate', { req: { request_id: requestId } });
}

export interface ExportPolishRequest {
  requestId?: string;
  body: string;
  lineCount: number;
  runtime: PostprocessRuntimeBridge;
  ruleHints?: string;
  glossaryHints?: string;
}

export interface ExportPolishResponse {
  punctLines: string[];
  breakAfterLine: number[];
  provider?: string;
}

export function exportPolish(req: ExportPolishRequest): Promise<ExportPolishResponse> {
  return invoke<ExportPolishResponse>('postprocess_export_polish', { req: { task: 'export_polish', ...req } });
}

export interface ExportPolishProgress {
  batch: number;
  total: number;
}

export function listenExportPolishProgress(handler: (p: ExportPolishProgress) => void): Unlisten {
  return listen<ExportPolishProgress>('export-polish-progress', handler);
}

export interface ExportDocxArgs {
  defaultFilename: string;
  title: string;
  exportMode: 'verbatim' | 'lecture' | 'clean';
  segments: SegmentDto[];
  exportMetaLine: string | null;
  appendixLines: string[];
  polishedParagraphs: string[] | null;
  polishBeforeJoined: string | null;
  /** The transcript's lines as a list, beside the joined text. */
  polishBeforeLines: string[] | null;
  polishCorrectedLines: string[] | null;
  polishTrackChanges: boolean | null;
  polishTrackAuthor: string | null;
  deliveryTimeBlocks: Array<{ startSec: number; endSec: number; unitCount: number }> | null;
  recordingFileName: string | null;
  footerTranscriberName: string | null;
  footerTranscribedAt: string | null;
}

/** The written path, or null when the save dialog was cancelled. */
export function exportDocx(args: ExportDocxArgs): Promise<string | null> {
  return invoke<string | null>('export_docx', { ...args });
}

export function listProjectEditLog(projectId: string, limit: number): Promise<EditLogEntryDto[]> {
  return invoke<EditLogEntryDto[]>('project_list_edit_log', { projectId, limit });
}

export function recordProjectEditLog(projectId: string, kind: string, detail: string): Promise<unknown> {
  return invoke<unknown>('project_record_edit_log', { projectId, kind, detail });
}
