// The "最近" ledger's rows: the 8 newest files of the 20 newest projects.
// Fetched as soon as the library changes (not after the next paint); only
// the newest fetch applies. Start-up's lists, when all have arrived, are
// applied at once, in the render that asks for them.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { listFiles } from '../ipc/projectApi';
import type { ProjectSummary } from '../ipc/types/project';
import {
  hasScannableWorkspaceFiles,
  listRecentWorkspaceFiles,
  newestWorkspaceFiles,
  recentScanProjectIds,
  rememberRecentScanIds,
  type RecentWorkspaceFile,
} from '../services/welcome/lastWorkspace';
import { arrivedPrefetch, takePrefetchedFileLists } from '../services/welcome/startupLibraryPrefetch';

export interface RecentFilesState {
  files: RecentWorkspaceFile[];
  loading: boolean;
}

export interface RecentFilesStore {
  store: StoreApi<RecentFilesState>;
  refresh(): void;
  /** Fetches again when the scan set, its scannability or a project's rows changed. */
  onProjects(projects: readonly ProjectSummary[]): void;
}

function libraryKey(projects: readonly ProjectSummary[]): string {
  return projects.map((p) => `${p.id}:${p.updated_at_ms}:${p.file_count}`).join('|');
}

export function createRecentFilesStore(readProjects: () => readonly ProjectSummary[]): RecentFilesStore {
  const store = createStore<RecentFilesState>()(() => ({ files: [], loading: false }));
  let generation = 0;
  let lastKey: string | null = null;

  const refresh = () => {
    generation += 1;
    const gen = generation;
    const projects = readProjects();
    const ids = recentScanProjectIds(projects);
    if (ids.length === 0 || !hasScannableWorkspaceFiles(projects)) {
      store.setState({ files: [], loading: false });
      return;
    }
    rememberRecentScanIds(ids);
    const prefetched = takePrefetchedFileLists();
    const arrivedLists = ids.map((projectId) => {
      const p = prefetched.get(projectId);
      const files = p ? arrivedPrefetch(p) : undefined;
      return files ? { projectId, files } : null;
    });
    if (arrivedLists.every((l) => l !== null)) {
      store.setState({ files: newestWorkspaceFiles(arrivedLists, 8), loading: false });
      return;
    }
    store.setState({ loading: true });
    listRecentWorkspaceFiles(ids, 8, (id) => prefetched.get(id) ?? listFiles(id)).then(
      (files) => {
        if (gen === generation) store.setState({ files, loading: false });
      },
      () => {
        if (gen === generation) store.setState({ files: [], loading: false });
      },
    );
  };

  return {
    store,
    refresh,
    onProjects(projects) {
      const key = libraryKey(projects);
      if (key === lastKey) return;
      lastKey = key;
      refresh();
    },
  };
}
