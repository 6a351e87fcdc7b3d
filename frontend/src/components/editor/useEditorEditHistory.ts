// The edit history of the open project: the list of edit-log rows above the
// footer and the restore of one row's snapshot into the open file.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { projectListEditLog } from '../../ipc/segmentApi';
import type { EditLogEntryDto } from '../../services/editor/editLogHistory';
import { failureText } from '../../services/ui/humanizeInvokeError';
import { closeEditorDialog, editorDialogsStore, openEditorDialog } from '../../stores/editorDialogsStore';

export const EDIT_LOG_LIST_LIMIT = 50;

export interface EditorEditHistoryDeps {
  projectId: string | null;
  restoreEditorFromEditLog(editLogId: number): Promise<boolean>;
}

export interface EditorEditHistory {
  open: boolean;
  loading: boolean;
  error: string;
  rows: EditLogEntryDto[];
  restoreTarget: EditLogEntryDto | null;
  restoring: boolean;
  toggleHistory(): void;
  closeHistory(): void;
  reload(): Promise<void>;
  requestRestore(row: EditLogEntryDto): void;
  cancelRestore(): void;
  confirmRestore(): Promise<void>;
}

export function useEditorEditHistory(deps: EditorEditHistoryDeps): EditorEditHistory {
  const open = useStore(editorDialogsStore, (s) => s.open === 'editHistory');
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [rows, setRows] = useState<EditLogEntryDto[]>([]);
  const [restoreTarget, setRestoreTarget] = useState<EditLogEntryDto | null>(null);
  const [restoring, setRestoring] = useState(false);
  const depsRef = useRef(deps);
  depsRef.current = deps;
  // A reply for an older request (or another project) is dropped.
  const ticket = useRef(0);

  const reload = useCallback(async () => {
    const projectId = depsRef.current.projectId;
    const mine = ++ticket.current;
    setLoading(true);
    setError('');
    try {
      const list = projectId ? await projectListEditLog(projectId, EDIT_LOG_LIST_LIMIT) : [];
      if (mine === ticket.current) setRows(list);
    } catch (err) {
      if (mine === ticket.current) setError(failureText(err));
    } finally {
      if (mine === ticket.current) setLoading(false);
    }
  }, []);

  // Opened from anywhere (the footer button, a shortcut): load the rows.
  useEffect(() => {
    if (open) void reload();
  }, [open, reload, deps.projectId]);

  const closeHistory = useCallback(() => closeEditorDialog('editHistory'), []);
  const toggleHistory = useCallback(() => {
    if (editorDialogsStore.getState().open === 'editHistory') closeEditorDialog('editHistory');
    else openEditorDialog('editHistory');
  }, []);

  const confirmRestore = useCallback(async () => {
    if (!restoreTarget || restoring) return;
    setRestoring(true);
    try {
      const done = await depsRef.current.restoreEditorFromEditLog(restoreTarget.id);
      if (done) {
        setRestoreTarget(null);
        await reload();
      }
    } catch (err) {
      setError(failureText(err));
    } finally {
      setRestoring(false);
    }
  }, [restoreTarget, restoring, reload]);

  return {
    open,
    loading,
    error,
    rows,
    restoreTarget,
    restoring,
    toggleHistory,
    closeHistory,
    reload,
    requestRestore: setRestoreTarget,
    cancelRestore: () => {
      if (!restoring) setRestoreTarget(null);
    },
    confirmRestore,
  };
}
