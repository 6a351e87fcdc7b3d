// Slots through which file operations elsewhere reach the library's cached
// file lists and the recent-files ledger, while the welcome view is mounted.
import { fillPageSlot, pageSlot } from '../pageSlots';

type Invalidator = (projectIds: readonly string[]) => void;

export function registerProjectFilesCacheInvalidator(fn: Invalidator): () => void {
  return fillPageSlot('projectFilesCacheInvalidator', fn);
}

export function registerRecentWorkspaceFilesRefresh(fn: () => void): () => void {
  return fillPageSlot('recentWorkspaceFilesRefresh', fn);
}

export function refreshRecentWorkspaceFiles(): void {
  try {
    pageSlot('recentWorkspaceFilesRefresh')?.();
  } catch {
    // a refresh that fails leaves the ledger as it was
  }
}

/** Drops and reloads the projects' cached file lists, then reloads the recent files. */
export function invalidateProjectFilesCaches(projectIds: readonly string[]): void {
  try {
    pageSlot('projectFilesCacheInvalidator')?.(projectIds);
  } catch {
    // nothing to do
  }
  refreshRecentWorkspaceFiles();
}

// A project just created is the open one, but the library lists it among the
// others instead of expanding it alone (which hides every other project):
// until its file count changes or one of its files is opened. One per page:
// the page has one open project.
let justCreated: { projectId: string; fileCount: number } | null = null;

export function noteProjectJustCreated(projectId: string, fileCount: number): void {
  justCreated = { projectId, fileCount };
}

/** Whether the open project is one just created and not used since. */
export function isProjectJustCreated(projectId: string, fileCount: number): boolean {
  if (justCreated?.projectId !== projectId) return false;
  if (justCreated.fileCount === fileCount) return true;
  justCreated = null;
  return false;
}

export function forgetJustCreatedProject(): void {
  justCreated = null;
}
