// Slots through which file operations elsewhere reach the library's cached
// file lists and the recent-files ledger, while the welcome view is mounted.
type Invalidator = (projectIds: readonly string[]) => void;

let invalidator: Invalidator | null = null;
let recentRefresh: (() => void) | null = null;

export function registerProjectFilesCacheInvalidator(fn: Invalidator | null): void {
  invalidator = fn;
}

export function registerRecentWorkspaceFilesRefresh(fn: (() => void) | null): void {
  recentRefresh = fn;
}

export function refreshRecentWorkspaceFiles(): void {
  try {
    recentRefresh?.();
  } catch {
    // a refresh that fails leaves the ledger as it was
  }
}

/** Drops and reloads the projects' cached file lists, then reloads the recent files. */
export function invalidateProjectFilesCaches(projectIds: readonly string[]): void {
  try {
    invalidator?.(projectIds);
  } catch {
    // nothing to do
  }
  refreshRecentWorkspaceFiles();
}
