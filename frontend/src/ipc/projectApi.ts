// Projects, files and imports: the commands that answer with a plain text on
// failure.
import { invoke } from './invoke';
import type {
  FileDetail,
  FileSummary,
  ImportDuplicateCheck,
  ProjectSummary,
  RawProjectDetail,
  TranscriptImportOutcome,
} from './types/project';

/** Every project, newest update first. */
export function listProjects(): Promise<ProjectSummary[]> {
  return invoke<ProjectSummary[]>('project_list');
}

export function loadProjectDetail(projectId: string): Promise<RawProjectDetail> {
  return invoke<RawProjectDetail>('project_load', { projectId });
}

/** The project's files, oldest first. */
export function listFiles(projectId: string): Promise<FileSummary[]> {
  return invoke<FileSummary[]>('list_files', { projectId });
}

export function loadFile(fileId: string): Promise<FileDetail> {
  return invoke<FileDetail>('load_file', { fileId });
}

export function createEmptyProject(name: string): Promise<RawProjectDetail> {
  return invoke<RawProjectDetail>('create_empty_project', { name });
}

export function createProjectFromAudio(name: string, srcPath: string): Promise<RawProjectDetail> {
  return invoke<RawProjectDetail>('project_create_from_audio', { name, srcPath });
}

export function createProjectFromText(name: string, srcPath: string): Promise<RawProjectDetail> {
  return invoke<RawProjectDetail>('create_project_from_text', { name, srcPath });
}

export function importAudioToProject(projectId: string, name: string, srcPath: string): Promise<RawProjectDetail> {
  return invoke<RawProjectDetail>('import_audio_to_project', { projectId, name, srcPath });
}

export function importTranscriptToProject(
  projectId: string,
  srcPath: string,
  targetFileId: string | null,
): Promise<TranscriptImportOutcome> {
  return invoke<TranscriptImportOutcome>('import_transcript_to_project', { projectId, srcPath, targetFileId });
}

export function checkProjectImportDuplicate(
  projectId: string,
  srcPath: string,
  replaceTargetFileId: string | null = null,
): Promise<ImportDuplicateCheck> {
  return invoke<ImportDuplicateCheck>('check_project_import_duplicate', { projectId, srcPath, replaceTargetFileId });
}

export async function openAppDataFolder(): Promise<void> {
  await invoke<void>('open_app_data_folder');
}
