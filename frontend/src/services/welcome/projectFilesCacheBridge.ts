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
