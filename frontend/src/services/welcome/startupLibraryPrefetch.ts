// The library's first read, started with the page instead of after the
// start-up calls and the first render: the project list and the file lists
// the "最近" ledger scans. The lists of the projects the last run scanned go
// out beside the project list; those of projects it did not know follow the
// project list. Each answer is handed out once, to the first reader after
// start-up; every later read asks the back end again. An answer that has
// arrived can be read at once (arrivedPrefetch), so that the first render
// shows it without waiting a turn.
import { listFiles, listProjects } from '../../ipc/projectApi';
import type { FileSummary, ProjectSummary } from '../../ipc/types/project';
import { hasScannableWorkspaceFiles, readRememberedRecentScanIds, recentScanProjectIds, rememberRecentScanIds } from './lastWorkspace';

// Past this age an unread answer is dropped rather than shown as current.
const FRESH_MS = 10_000;

// The start-up reads of this page, and when they left.
const prefetch: {
  projects: Promise<ProjectSummary[]> | null;
  files: Map<string, Promise<FileSummary[]>> | null;
  startedAt: number;
  settled: Promise<void>;
} = {
  projects: null,
  files: null,
  startedAt: 0,
  settled: Promise.resolve(),
};

// The answers that have arrived, by the promise that brought them.
const arrived = new WeakMap<Promise<unknown>, unknown>();

function fresh(): boolean {
  return performance.now() - prefetch.startedAt <= FRESH_MS;
}

// Kept as it arrives; a prefetch nobody reads must not surface as an unhandled rejection.
function tracked<T>(p: Promise<T>): Promise<T> {
  p.then(
    (v) => void arrived.set(p, v),
    () => undefined,
  );
  return p;
}

/** The value a prefetched read answered with, once it has arrived; else undefined. */
export function arrivedPrefetch<T>(p: Promise<T>): T | undefined {
  return arrived.get(p) as T | undefined;
}

/** Starts the reads; a second call while the first answers are unread does nothing. */
export function startLibraryPrefetch(): void {
  if (prefetch.projects !== null || prefetch.files !== null) return;
  const pending = new Map<string, Promise<FileSummary[]>>();
  prefetch.startedAt = performance.now();
  prefetch.files = pending;
  prefetch.projects = tracked(listProjects());
  for (const id of readRememberedRecentScanIds()) pending.set(id, tracked(listFiles(id)));
  prefetch.settled = prefetch.projects
    .then((list) => {
      const ids = hasScannableWorkspaceFiles(list) ? recentScanProjectIds(list) : [];
      rememberRecentScanIds(ids);
      // Read already, or the ledger has scanned without waiting: nothing to add.
      if (prefetch.files === pending) for (const id of ids) if (!pending.has(id)) pending.set(id, tracked(listFiles(id)));
      return Promise.allSettled([...pending.values()]);
    })
    .then(
      () => undefined,
      () => undefined,
    );
}

/** Resolves once the project list and the file lists it led to have answered (or failed). */
export function libraryPrefetchSettled(): Promise<void> {
  return prefetch.settled;
}

/** The prefetched project list, once. */
export function takePrefetchedProjects(): Promise<ProjectSummary[]> | null {
  const p = prefetch.projects;
  prefetch.projects = null;
  return p && fresh() ? p : null;
}

/**
 * The prefetched file lists, once, all together: what the first scan does not
 * use is dropped, so no later scan can read an old answer.
 */
export function takePrefetchedFileLists(): ReadonlyMap<string, Promise<FileSummary[]>> {
  const m = prefetch.files;
  prefetch.files = null;
  return m && fresh() ? m : new Map();
}

/** For tests: forget whatever was prefetched. */
export function resetLibraryPrefetchForTests(): void {
  prefetch.projects = null;
  prefetch.files = null;
  prefetch.settled = Promise.resolve();
}
