// Operations on one file of a project, and showing files and project
// folders in the system file manager.
import { invoke } from './invoke';
import type { FilePlacementResult } from './types/project';

export async function renameFile(fileId: string, name: string): Promise<void> {
  await invoke<void>('rename_file', { fileId, name });
}

export async function deleteFile(fileId: string): Promise<void> {
  await invoke<void>('delete_file', { fileId });
}

export function copyFileToProject(fileId: string, destProjectId: string): Promise<FilePlacementResult> {
  return invoke<FilePlacementResult>('copy_file_to_project', { fileId, destProjectId });
}

export function moveFileToProject(fileId: string, destProjectId: string): Promise<FilePlacementResult> {
  return invoke<FilePlacementResult>('move_file_to_project', { fileId, destProjectId });
}

export async function revealFileInFileManager(fileId: string): Promise<void> {
  await invoke<void>('reveal_file_in_file_manager', { fileId });
}

export async function revealProjectInFileManager(projectId: string): Promise<void> {
  await invoke<void>('reveal_project_in_file_manager', { projectId });
}
