// Project commands that reject with {code, message}: every rejection arrives
// as a CommandInvokeError so that callers can branch on the code.
import { invokeStructured } from './commandError';
import type {
  BundleFileNameResolution,
  ExchangeBundleImportPreview,
  ImportExchangeBundleResult,
  ProjectMetadata,
  RawProjectDetail,
  SegmentDto,
} from './types/project';

export async function deleteProject(projectId: string): Promise<void> {
  await invokeStructured<void>('project_delete', { projectId });
}

export function renameProject(projectId: string, name: string): Promise<RawProjectDetail> {
  return invokeStructured<RawProjectDetail>('rename_project', { projectId, name });
}

export function updateProjectMetadata(projectId: string, metadata: ProjectMetadata): Promise<RawProjectDetail> {
  return invokeStructured<RawProjectDetail>('update_project_metadata', {
    projectId,
    narrator: metadata.narrator,
    recordedAt: metadata.recorded_at,
    location: metadata.location,
    subject: metadata.subject,
    transcriber: metadata.transcriber,
  });
}

/** The saved path, or null when the user cancelled the save dialog. */
export function exportTextFile(defaultFilename: string, content: string): Promise<string | null> {
  return invokeStructured<string | null>('export_text_file', { defaultFilename, content });
}

export interface ExportProjectBundleRequest {
  projectId: string;
  fileId: string;
  defaultFilename: string;
  /** The open file's segments as edited, replacing the stored ones in the bundle. */
  segments: SegmentDto[];
}

/** The saved path, or null when the user cancelled the save dialog. */
export function exportProjectBundle(req: ExportProjectBundleRequest): Promise<string | null> {
  return invokeStructured<string | null>('export_project_bundle', { ...req });
}

export interface ExportLibraryBundleRequest {
  defaultFilename: string;
  overrideProjectId: string | null;
  overrideFileId: string | null;
  overrideSegments: SegmentDto[];
}

/** The saved path, or null when the user cancelled the save dialog. */
export function exportLibraryBundle(req: ExportLibraryBundleRequest): Promise<string | null> {
  return invokeStructured<string | null>('export_library_bundle', { ...req });
}

/** The chosen bundle's name conflicts, or null when the user cancelled. */
export function importExchangeBundlePreview(): Promise<ExchangeBundleImportPreview | null> {
  return invokeStructured<ExchangeBundleImportPreview | null>('import_exchange_bundle_preview');
}

export function importExchangeBundleApply(
  zipPath: string,
  resolutions: BundleFileNameResolution[],
): Promise<ImportExchangeBundleResult> {
  return invokeStructured<ImportExchangeBundleResult>('import_exchange_bundle_apply', { zipPath, resolutions });
}
