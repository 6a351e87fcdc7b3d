// The correction-memory workspace: the pairs, their search and sort, the
// editor, batch delete and accept, and the wrong forms with several rights.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { acceptCorrectionRule, deleteCorrectionMemory, listCorrectionMemory, saveCorrectionMemory } from '../../ipc/correctionApi';
import {
  correctionMemoryRowKey,
  filterAndSortCorrectionMemory,
  groupCorrectionMemoryConflicts,
} from '../../services/glossary/correctionMemoryHelpers';
import type { CorrectionMemoryEntryRow } from '../../ipc/correctionRecords';
import type { GlossaryListSortMode } from '../../services/glossary/glossaryTermHelpers';
import { humanizeInvokeError } from '../../services/ui/humanizeInvokeError';
import { useBatchSelection } from './useBatchSelection';

export interface CorrectionMemoryDraft {
  wrong: string;
  right: string;
  acceptedAsRule: boolean;
}

export interface CorrectionMemoryEditorState {
  open: boolean;
  /** The key of the row being edited; null in create mode. */
  editingKey: string | null;
  draft: CorrectionMemoryDraft;
}

const EMPTY_DRAFT: CorrectionMemoryDraft = { wrong: '', right: '', acceptedAsRule: false };
const CLOSED: CorrectionMemoryEditorState = { open: false, editingKey: null, draft: EMPTY_DRAFT };

export function useCorrectionMemoryController() {
  const [rows, setRows] = useState<CorrectionMemoryEntryRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [status, setStatus] = useState('');
  const [search, setSearchState] = useState('');
  const [sort, setSort] = useState<GlossaryListSortMode>('updated');
  const [editor, setEditor] = useState<CorrectionMemoryEditorState>(CLOSED);
  const selection = useBatchSelection<string>();
  const editorRef = useRef(editor);
  editorRef.current = editor;

  const refresh = useCallback(async () => {
    try {
      const list = await listCorrectionMemory();
      setRows(list);
      setLoadError('');
      selection.prune(new Set(list.map(correctionMemoryRowKey)));
    } catch (err) {
      setLoadError(humanizeInvokeError(err));
    } finally {
      setLoaded(true);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const setSearch = useCallback(
    (q: string) => {
      setSearchState(q);
      selection.clear();
    },
    [selection],
  );

  const filtered = useMemo(() => filterAndSortCorrectionMemory(rows, { search, sort }), [rows, search, sort]);
  const stableCount = useMemo(() => rows.filter((r) => r.isStable).length, [rows]);
  const conflicts = useMemo(() => groupCorrectionMemoryConflicts(rows), [rows]);
  const byKey = useMemo(() => new Map(rows.map((r) => [correctionMemoryRowKey(r), r])), [rows]);
  const checkedRows = selection.checked.map((k) => byKey.get(k)).filter((r): r is CorrectionMemoryEntryRow => r !== undefined);
  // Preview labels follow the list order.
  const listOrder = new Map(filtered.map((r, i) => [correctionMemoryRowKey(r), i]));
  const previewLabels = [...checkedRows]
    .sort((a, b) => (listOrder.get(correctionMemoryRowKey(a)) ?? Infinity) - (listOrder.get(correctionMemoryRowKey(b)) ?? Infinity))
    .slice(0, 3)
    .map((r) => `${r.wrong}→${r.right}`);
  const acceptable = checkedRows.filter((r) => !r.acceptedAsRule);

  const run = useCallback(async (op: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await op();
    } catch (err) {
      setError(humanizeInvokeError(err));
    } finally {
      setBusy(false);
    }
  }, []);

  const openCreate = useCallback(() => setEditor({ open: true, editingKey: null, draft: EMPTY_DRAFT }), []);
  const openEdit = useCallback(
    (r: CorrectionMemoryEntryRow) => setEditor({ open: true, editingKey: correctionMemoryRowKey(r), draft: { wrong: r.wrong, right: r.right, acceptedAsRule: r.acceptedAsRule } }),
    [],
  );
  const closeEditor = useCallback(() => setEditor(CLOSED), []);
  const setDraft = useCallback((patch: Partial<CorrectionMemoryDraft>) => setEditor((e) => ({ ...e, draft: { ...e.draft, ...patch } })), []);
  const canSave = editor.draft.wrong.trim() !== '' && editor.draft.right.trim() !== '' && editor.draft.wrong.trim() !== editor.draft.right.trim();

  const saveEditor = useCallback(async () => {
    const e = editorRef.current;
    const wrong = e.draft.wrong.trim();
    const right = e.draft.right.trim();
    if (wrong === '' || right === '' || wrong === right) return;
    const editing = e.editingKey !== null ? byKey.get(e.editingKey) : undefined;
    await run(async () => {
      await saveCorrectionMemory({
        wrong,
        right,
        acceptedAsRule: e.draft.acceptedAsRule,
        ...(editing ? { replaceWrong: editing.wrong, replaceRight: editing.right } : {}),
      });
      await refresh();
      setStatus(editing ? '已更新纠错记忆' : '已添加纠错记忆');
      setEditor(CLOSED);
    });
  }, [byKey, run, refresh]);

  const deletePairs = useCallback(
    async (targets: readonly CorrectionMemoryEntryRow[]) => {
      let done = 0;
      await run(async () => {
        try {
          for (const r of targets) {
            await deleteCorrectionMemory(r.wrong, r.right);
            const key = correctionMemoryRowKey(r);
            selection.remove([key]);
            if (editorRef.current.editingKey === key) setEditor(CLOSED);
            done += 1;
          }
        } finally {
          await refresh();
        }
        setStatus(done === 1 ? '已删除 1 条纠错记忆' : `已删除 ${done} 条纠错记忆`);
      });
    },
    [run, refresh, selection],
  );

  const deleteEditor = useCallback(() => {
    const key = editorRef.current.editingKey;
    const row = key !== null ? byKey.get(key) : undefined;
    return row ? deletePairs([row]) : Promise.resolve();
  }, [byKey, deletePairs]);

  const batchDelete = useCallback(async () => {
    if (!selection.deleteConfirm) {
      selection.armDelete();
      return;
    }
    await deletePairs(checkedRows);
  }, [selection, deletePairs, checkedRows]);

  const batchAccept = useCallback(async () => {
    const targets = acceptable;
    if (targets.length === 0) return;
    selection.disarmDelete();
    await run(async () => {
      try {
        for (const r of targets) await acceptCorrectionRule(r.wrong, r.right);
      } finally {
        await refresh();
      }
      const e = editorRef.current;
      if (e.editingKey !== null && targets.some((r) => correctionMemoryRowKey(r) === e.editingKey)) setDraft({ acceptedAsRule: true });
      setStatus(targets.length === 1 ? `已采纳规则：${targets[0]!.wrong} → ${targets[0]!.right}` : `已采纳 ${targets.length} 条为规则`);
    });
  }, [acceptable, run, refresh, selection, setDraft]);

  return {
    rows,
    loaded,
    filtered,
    stableCount,
    conflicts,
    loadError,
    busy,
    error,
    status,
    search,
    setSearch,
    sort,
    setSort,
    refresh,
    editor,
    openCreate,
    openEdit,
    closeEditor,
    setDraft,
    canSave,
    saveEditor,
    deleteEditor,
    selection,
    previewLabels,
    canAccept: acceptable.length > 0,
    batchDelete,
    batchAccept,
  };
}

export type CorrectionMemoryController = ReturnType<typeof useCorrectionMemoryController>;
