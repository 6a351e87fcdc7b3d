// Rows for unit tests with every field set, the caller's changes on top: a
// plain speech segment, a file of a project's list, a project as loaded and
// a file as opened.
import type { FileDetail, FileSummary, RawProjectDetail, SegmentDto } from '../ipc/types/project';

export function makeSegment(over: Partial<SegmentDto> & Pick<SegmentDto, 'idx' | 'start_sec' | 'end_sec'>): SegmentDto {
  return {
    uid: `u${over.idx}`,
    text: '',
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: 'speech',
    text_stage: 'auto_transcribe',
    finalize_via: null,
    annotation: null,
    frozen: false,
    ...over,
  };
}

export function makeFileSummary(over: Partial<FileSummary> & Pick<FileSummary, 'id'>): FileSummary {
  return {
    name: over.id,
    file_type: 'audio_only',
    updated_at_ms: 1,
    duration_sec: null,
    segment_count: 0,
    draft_count: 0,
    first_proof_count: 0,
    finalized_count: 0,
    import_source_size: null,
    media_missing: false,
    ...over,
  };
}

export function makeProjectDetail(over: Partial<RawProjectDetail> & Pick<RawProjectDetail, 'id'>): RawProjectDetail {
  return {
    name: over.id,
    created_at_ms: 1,
    updated_at_ms: 1,
    narrator: null,
    recorded_at: null,
    location: null,
    subject: null,
    transcriber: null,
    files: [],
    ...over,
  };
}

export function makeFileDetail(over: Partial<FileDetail> & Pick<FileDetail, 'id'>): FileDetail {
  return {
    project_id: 'p1',
    name: over.id,
    file_type: 'audio_only',
    duration_sec: null,
    created_at_ms: 1,
    updated_at_ms: 1,
    segments: [],
    ...over,
  };
}
