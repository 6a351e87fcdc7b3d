// Project, file, segment and bundle payloads as the back end sends them
// (row-shaped records keep their snake_case field names).

export type FileType = 'text' | 'paired' | 'audio_only';

export type SegmentTextStage = 'auto_transcribe' | 'ai_revised' | 'manual_transcribe' | 'first_proof' | 'finalized';

export interface SegmentDto {
  uid?: string;
  idx: number;
  start_sec: number;
  end_sec: number;
  text: string;
  confidence: number | null;
  low_confidence: boolean;
  detail: string | null;
  kind?: 'speech' | 'placeholder' | null;
  text_stage?: SegmentTextStage | null;
  finalize_via?: 'confirm_edit' | 'mark_only' | null;
  annotation?: string | null;
  frozen?: boolean;
}

export interface FileSummary {
  id: string;
  name: string;
  file_type: FileType;
  updated_at_ms: number;
  duration_sec: number | null;
  segment_count: number;
  draft_count: number;
  first_proof_count: number;
  finalized_count: number;
  import_source_size: number | null;
  media_missing: boolean;
}

export interface ProjectMetadata {
  narrator: string | null;
  recorded_at: string | null;
  location: string | null;
  subject: string | null;
  transcriber: string | null;
}

export interface RawProjectDetail extends ProjectMetadata {
  id: string;
  name: string;
  created_at_ms: number;
  updated_at_ms: number;
  files: FileSummary[];
}

export interface BundleFileNameConflict {
  id: string;
  incomingName: string;
  suggestedName: string;
  existingFileId: string | null;
  existingProjectId: string | null;
  existingProjectName: string | null;
  sourceProjectLabel: string;
  sourceKey: string;
}

export interface ExchangeBundleImportPreview {
  zipPath: string;
  kind: string;
  conflicts: BundleFileNameConflict[];
}

export type BundleFileNameResolution =
  | { id: string; action: 'overwrite'; renameTo: null }
  | { id: string; action: 'rename'; renameTo: string };

export interface ImportExchangeBundleResult {
  project: RawProjectDetail;
  importedCount: number;
  failedCount: number;
  failedLabels: string[];
  lexiconWarning: string | null;
}

export interface ProjectSummary {
  id: string;
  name: string;
  file_count: number;
  updated_at_ms: number;
}

export interface FileDetail {
  id: string;
  project_id: string;
  name: string;
  file_type: FileType;
  audio_path?: string | null;
  duration_sec: number | null;
  created_at_ms: number;
  updated_at_ms: number;
  segments: SegmentDto[];
}

export type TranscriptImportOutcome =
  | { outcome: 'attached'; project: RawProjectDetail; file_id: string }
  | { outcome: 'created_text'; project: RawProjectDetail; file_id: string }
  | { outcome: 'need_target'; candidates: FileSummary[]; transcript_stem: string };

export interface ImportDuplicateFileMatch {
  fileId: string;
  fileName: string;
}

export interface ImportDuplicateCheck {
  bySourcePath: ImportDuplicateFileMatch[];
  byContentHash: ImportDuplicateFileMatch[];
}

export interface FilePlacementResult {
  fileId: string;
  finalName: string;
  renamed: boolean;
}
