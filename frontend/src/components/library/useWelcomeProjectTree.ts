// The library's tree: one expanded project at a time, and a cache of each
// project's files as list_files returned them.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listFiles } from '../../ipc/projectApi';
import type { FileSummary } from '../../ipc/types/project';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { failureText } from '../../services/ui/humanizeInvokeError';
import { resolveWorkspaceShellVariant } from '../../services/workspaceShellVariant';
import { shallowEqual, useControllerState } from '../../hooks/useControllerState';
import { expansionAfterToggle, expansionAfterWorkspaceChange, type LibraryWorkspaceView } from './libraryExpansion';

export interface WelcomeProjectTree {
  expandedProjectId: string | null;
  projectFilesById: Readonly<Record<string, FileSummary[]>>;
  loadingFilesById: Readonly<Record<string, boolean>>;
  toggleProjectExpanded(projectId: string, isExpanded: boolean): void;
  handleOpenProjectFile(projectId: string, fileId: string): Promise<void>;
  invalidateProjectFilesCaches(projectIds: readonly string[]): void;
}

/**
 * Loads the project when it is not the open one and waits for the load; true
 * when the project is then open. Refuses while busy.
 */
export async function ensureLibraryProjectActive(controller: ProjectControllerApi, projectId: string): Promise<boolean> {
  if (controller.busy) return false;
  if (controller.current?.id === projectId) return true;
  try {
    return await controller.loadProject(projectId);
  } catch (err) {
    controller.setError(failureText(err));
    return false;
  }
}

export function useWelcomeProjectTree(controller: ProjectControllerApi): WelcomeProjectTree {
  const [expandedProjectId, setExpanded] = useState<string | null>(null);
  const [projectFilesById, setFiles] = useState<Record<string, FileSummary[]>>({});
  const [loadingFilesById, setLoading] = useState<Record<string, boolean>>({});
  const latest = useRef({ controller, projectFilesById, loadingFilesById });
  latest.current = { controller, projectFilesById, loadingFilesById };
  // A reply is kept only when no later load of the same project started.
  const loadSeq = useRef(new Map<string, number>());

  const loadFiles = useCallback(async (projectId: string) => {
    const seq = (loadSeq.current.get(projectId) ?? 0) + 1;
    loadSeq.current.set(projectId, seq);
    setLoading((m) => ({ ...m, [projectId]: true }));
    let files: FileSummary[] = [];
    try {
      files = await listFiles(projectId);
    } catch (err) {
      latest.current.controller.setError(failureText(err));
    }
    if (loadSeq.current.get(projectId) !== seq) return;
    setFiles((m) => ({ ...m, [projectId]: files }));
    setLoading((m) => {
      const next = { ...m };
      delete next[projectId];
      return next;
    });
  }, []);

  const toggleProjectExpanded = useCallback(
    (projectId: string, isExpanded: boolean) => {
      setExpanded((cur) => expansionAfterToggle(cur, projectId, isExpanded));
      if (isExpanded) return;
      const { projectFilesById: cache, loadingFilesById: loading } = latest.current;
      if (!(projectId in cache) && !loading[projectId]) void loadFiles(projectId);
    },
    [loadFiles],
  );

  const invalidateProjectFilesCaches = useCallback(
    (projectIds: readonly string[]) => {
      const ids = [...new Set(projectIds)];
      setFiles((m) => {
        const next = { ...m };
        for (const id of ids) delete next[id];
        return next;
      });
      for (const id of ids) void loadFiles(id);
    },
    [loadFiles],
  );

  const handleOpenProjectFile = useCallback(async (projectId: string, fileId: string) => {
    const c = latest.current.controller;
    if (c.current?.id !== projectId) {
      const loaded = await c.loadProject(projectId);
      if (!loaded) return;
    }
    await latest.current.controller.openFile(fileId);
  }, []);

  // Leaving for the editor or another project ends the user's expansion.
  const view = useControllerState(
    controller,
    (c): LibraryWorkspaceView => ({ openProjectId: c.current?.id ?? null, editor: resolveWorkspaceShellVariant(c) === 'editor' }),
    shallowEqual,
  );
  const previousView = useRef(view);
  useEffect(() => {
    const prev = previousView.current;
    previousView.current = view;
    setExpanded((cur) => expansionAfterWorkspaceChange(cur, prev, view));
  }, [view]);

  // The open project's rows are its cache (they are newer than any list_files).
  const open = useControllerState(controller, (c) => c.current);
  const openId = open?.id ?? null;
  const openUpdated = open?.updated_at_ms ?? null;
  const openFiles = open?.files;
  useEffect(() => {
    if (!openId) return;
    if (openFiles) {
      loadSeq.current.set(openId, (loadSeq.current.get(openId) ?? 0) + 1);
      setFiles((m) => ({ ...m, [openId]: openFiles }));
    } else {
      void loadFiles(openId);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [openId, openUpdated, openFiles]);

  return {
    expandedProjectId,
    projectFilesById,
    loadingFilesById,
    toggleProjectExpanded,
    handleOpenProjectFile,
    invalidateProjectFilesCaches,
  };
}
