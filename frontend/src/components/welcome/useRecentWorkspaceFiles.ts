// The "最近" ledger's rows: the 8 newest files of the 20 newest projects,
// re-fetched when the library changes; only the newest fetch applies.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { ProjectSummary } from '../../ipc/types/project';
import {
  hasScannableWorkspaceFiles,
  listRecentWorkspaceFiles,
  recentScanProjectIds,
  type RecentWorkspaceFile,
} from '../../services/welcome/lastWorkspace';

export interface RecentWorkspaceFilesState {
  files: RecentWorkspaceFile[];
  loading: boolean;
  refresh: () => void;
}

export function useRecentWorkspaceFiles(projects: readonly ProjectSummary[]): RecentWorkspaceFilesState {
  const scanIds = useMemo(() => recentScanProjectIds(projects), [projects]);
  const scanKey = scanIds.join('|');
  const scannable = useMemo(() => hasScannableWorkspaceFiles(projects), [projects]);
  const [files, setFiles] = useState<RecentWorkspaceFile[]>([]);
  const [loading, setLoading] = useState(false);
  const generation = useRef(0);
  const latest = useRef({ scanIds, scannable });
  latest.current = { scanIds, scannable };

  const refresh = useCallback(() => {
    generation.current += 1;
    const gen = generation.current;
    const { scanIds: ids, scannable: any } = latest.current;
    if (ids.length === 0 || !any) {
      setFiles([]);
      setLoading(false);
      return;
    }
    setLoading(true);
    listRecentWorkspaceFiles(ids, 8).then(
      (rows) => {
        if (gen !== generation.current) return;
        setFiles(rows);
        setLoading(false);
      },
      () => {
        if (gen !== generation.current) return;
        setFiles([]);
        setLoading(false);
      },
    );
  }, []);

  // A new scan set (a project created, renamed, changed or deleted) or a change of scannability.
  const updatedKey = projects.map((p) => `${p.id}:${p.updated_at_ms}:${p.file_count}`).join('|');
  useEffect(() => {
    refresh();
  }, [scanKey, scannable, updatedKey, refresh]);

  return { files, loading, refresh };
}
