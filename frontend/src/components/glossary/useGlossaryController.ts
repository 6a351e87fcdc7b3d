// The vocabulary workspace: the loaded list with its client filter and sort,
// the term editor, batch actions, bulk add, table import and CSV export.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isShellRuntime } from '../../config/env';
import {
  addGlossaryTerm,
  addGlossaryTerms,
  deleteGlossaryTerm,
  deleteGlossaryTerms,
  glossaryHotwordsPreview,
  importGlossaryFromFile,
  listGlossaryTerms,
  setGlossaryHotwords,
  updateGlossaryTerm,
} from '../../ipc/glossaryApi';
import { exportTextFile } from '../../ipc/projectCrudApi';
import { formatGlossaryHotwordsTranscribeSummary } from '../../services/glossary/glossaryHotwords';
import type { GlossaryHotwordsPreview } from '../../ipc/types/stt';
import { splitGlossaryPaste } from '../../services/glossary/glossaryPasteSplit';
import {
  buildGlossaryCsvExport,
  filterAndSortGlossaryTerms,
  formatGlossaryBatchMessage,
  formatGlossaryBulkAddMessage,
  formatGlossaryHotwordBatchMessage,
  formatGlossaryTableImportMessage,
  GLOSSARY_CSV_DEFAULT_NAME,
  GLOSSARY_LIST_DISPLAY_CAP,
  type GlossaryHotwordFilter,
  type GlossaryListSortMode,
} from '../../services/glossary/glossaryTermHelpers';
import type { GlossaryTermDto } from '../../ipc/glossaryRecords';
import { humanizeInvokeError } from '../../services/ui/humanizeInvokeError';
import { useBatchSelection } from './useBatchSelection';
import { savedFileLabel } from '../../services/ui/savedFileLabel';

export interface GlossaryEditorDraft {
  term: string;
  aliases: string;
  domain: string;
  note: string;
  hotwordEnabled: boolean;
}

export const EMPTY_GLOSSARY_DRAFT: GlossaryEditorDraft = { term: '', aliases: '', domain: '', note: '', hotwordEnabled: true };

export interface GlossaryEditorState {
  open: boolean;
  mode: 'create' | 'edit';
  selectedId: number | null;
  draft: GlossaryEditorDraft;
}

const CLOSED_EDITOR: GlossaryEditorState = { open: false, mode: 'create', selectedId: null, draft: EMPTY_GLOSSARY_DRAFT };
const SEARCH_DEBOUNCE_MS = 250;

export const GLOSSARY_EXPORT_OUTSIDE_SHELL = '浏览器预览无法导出，请在桌面应用中操作。';
export const GLOSSARY_IMPORT_OUTSIDE_SHELL = '浏览器预览无法导入表格，请在桌面应用中操作。';

function draftOf(t: GlossaryTermDto): GlossaryEditorDraft {
  return { term: t.term, aliases: t.aliases, domain: t.domain, note: t.note, hotwordEnabled: t.hotword_enabled };
}

export function useGlossaryController() {
  const [terms, setTerms] = useState<GlossaryTermDto[]>([]);
  // The whole glossary's counts, whatever the search narrowed the list to.
  const [counts, setCounts] = useState({ total: 0, enabled: 0 });
  const [loaded, setLoaded] = useState(false);
  const [searchQuery, setSearchQuery] = useState('');
  const [hotwordFilter, setHotwordFilterState] = useState<GlossaryHotwordFilter>('all');
  const [sortMode, setSortMode] = useState<GlossaryListSortMode>('updated');
  const [preview, setPreview] = useState<GlossaryHotwordsPreview | null>(null);
  const [previewLoaded, setPreviewLoaded] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [statusMessage, setStatusMessage] = useState('');
  const [editor, setEditor] = useState<GlossaryEditorState>(CLOSED_EDITOR);
  const selection = useBatchSelection<number>();
  const lastQuery = useRef<string | null>(null);
  const editorRef = useRef(editor);
  editorRef.current = editor;

  const refresh = useCallback(
    async (query?: string) => {
      const q = query && query.trim() !== '' ? query.trim() : null;
      lastQuery.current = q ?? '';
      try {
        const [list, all] = await Promise.all([listGlossaryTerms(q), q === null ? null : listGlossaryTerms(null)]);
        setTerms(list);
        const whole = all ?? list;
        setCounts({ total: whole.length, enabled: whole.filter((t) => t.hotword_enabled).length });
        setLoadError('');
        selection.prune(new Set(list.map((t) => t.id)));
      } catch (err) {
        setLoadError(humanizeInvokeError(err));
        return;
      } finally {
        setLoaded(true);
      }
      try {
        setPreview(await glossaryHotwordsPreview());
      } catch {
        // the previous preview stays
      }
      setPreviewLoaded(true);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // The server narrows the list 250 ms after the last change of the trimmed search text.
  useEffect(() => {
    const q = searchQuery.trim();
    if (lastQuery.current === null || q === lastQuery.current) return undefined;
    const timer = setTimeout(() => {
      if (q !== lastQuery.current) void refresh(q);
    }, SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [searchQuery, refresh]);

  // A status line answers the action before; the next action clears it.
  const clearStatus = useCallback(() => setStatusMessage(''), []);
  const setSearch = useCallback(
    (text: string) => {
      setSearchQuery(text);
      selection.clear();
      clearStatus();
    },
    [selection, clearStatus],
  );
  const setHotwordFilter = useCallback(
    (f: GlossaryHotwordFilter) => {
      setHotwordFilterState(f);
      selection.clear();
      clearStatus();
    },
    [selection, clearStatus],
  );
  const setSort = useCallback(
    (m: GlossaryListSortMode) => {
      setSortMode(m);
      clearStatus();
    },
    [clearStatus],
  );

  const filtered = useMemo(() => filterAndSortGlossaryTerms(terms, { hotwordFilter, search: searchQuery, sort: sortMode }), [terms, hotwordFilter, searchQuery, sortMode]);
  const shown = useMemo(() => filtered.slice(0, GLOSSARY_LIST_DISPLAY_CAP), [filtered]);

  /** Runs one mutation with the busy flag; the list reloads whole afterwards. */
  const run = useCallback(
    async (op: () => Promise<void>) => {
      setBusy(true);
      setError('');
      setStatusMessage('');
      try {
        await op();
      } catch (err) {
        setError(humanizeInvokeError(err));
      } finally {
        setBusy(false);
      }
    },
    [],
  );

  const openCreate = useCallback(() => {
    clearStatus();
    setEditor({ open: true, mode: 'create', selectedId: null, draft: EMPTY_GLOSSARY_DRAFT });
  }, [clearStatus]);
  const openEdit = useCallback(
    (t: GlossaryTermDto) => {
      clearStatus();
      setEditor({ open: true, mode: 'edit', selectedId: t.id, draft: draftOf(t) });
    },
    [clearStatus],
  );
  const closeEditor = useCallback(() => {
    clearStatus();
    setEditor(CLOSED_EDITOR);
  }, [clearStatus]);
  const editDraft = useCallback((patch: Partial<GlossaryEditorDraft>) => setEditor((e) => ({ ...e, draft: { ...e.draft, ...patch } })), []);
  // Typing the next term is the next action.
  const setDraft = useCallback(
    (patch: Partial<GlossaryEditorDraft>) => {
      clearStatus();
      editDraft(patch);
    },
    [clearStatus, editDraft],
  );

  const saveDraft = useCallback(async () => {
    const e = editorRef.current;
    const term = e.draft.term.trim();
    if (term === '') {
      setError('请填写主术语。');
      return;
    }
    const fields = { term, aliases: e.draft.aliases.trim(), domain: e.draft.domain.trim(), note: e.draft.note.trim(), hotwordEnabled: e.draft.hotwordEnabled };
    await run(async () => {
      if (e.mode === 'edit' && e.selectedId !== null) {
        await updateGlossaryTerm(e.selectedId, fields);
        setStatusMessage('已保存修改。');
      } else {
        await addGlossaryTerm(fields);
        setStatusMessage('已添加词条。');
        setEditor((cur) => ({ ...cur, mode: 'create', selectedId: null, draft: EMPTY_GLOSSARY_DRAFT }));
      }
      await refresh();
    });
  }, [run, refresh]);

  const deleteFromEditor = useCallback(async () => {
    const id = editorRef.current.selectedId;
    if (id === null) return;
    await run(async () => {
      await deleteGlossaryTerm(id);
      selection.remove([id]);
      setEditor(CLOSED_EDITOR);
      await refresh();
      setStatusMessage('已删除。');
    });
  }, [run, refresh, selection]);

  const termsById = useMemo(() => new Map(terms.map((t) => [t.id, t])), [terms]);
  const checkedTerms = selection.checked.map((id) => termsById.get(id)).filter((t): t is GlossaryTermDto => t !== undefined);
  const canIncludeHotwords = checkedTerms.some((t) => !t.hotword_enabled);
  const canExcludeHotwords = checkedTerms.some((t) => t.hotword_enabled);

  const setHotwordsFor = useCallback(
    async (ids: number[], enabled: boolean, single: boolean) => {
      if (ids.length === 0) return;
      selection.disarmDelete();
      await run(async () => {
        const r = await setGlossaryHotwords(ids, enabled);
        const e = editorRef.current;
        if (e.selectedId !== null && ids.includes(e.selectedId) && r.affected > 0) editDraft({ hotwordEnabled: enabled });
        if (single && r.affected === 0) setError('未能更新该术语的热词状态。');
        else setStatusMessage(formatGlossaryHotwordBatchMessage(enabled, r));
        await refresh();
      });
    },
    [run, refresh, selection, editDraft],
  );

  const batchSetHotword = useCallback(
    (enabled: boolean) => setHotwordsFor(checkedTerms.filter((t) => t.hotword_enabled !== enabled).map((t) => t.id), enabled, false),
    [checkedTerms, setHotwordsFor],
  );
  const toggleRowHotword = useCallback((t: GlossaryTermDto) => setHotwordsFor([t.id], !t.hotword_enabled, true), [setHotwordsFor]);

  const batchDelete = useCallback(async () => {
    if (!selection.deleteConfirm) {
      selection.armDelete();
      return;
    }
    const ids = [...selection.checked];
    await run(async () => {
      const r = await deleteGlossaryTerms(ids);
      selection.clear();
      const e = editorRef.current;
      if (e.selectedId !== null && ids.includes(e.selectedId)) setEditor(CLOSED_EDITOR);
      setStatusMessage(formatGlossaryBatchMessage('已删除', r));
      await refresh();
    });
  }, [run, refresh, selection]);

  /** Adds the pasted terms; true when the dialog may close. */
  const bulkAdd = useCallback(
    async (text: string): Promise<boolean> => {
      const { terms: pieces, duplicates } = splitGlossaryPaste(text);
      if (pieces.length === 0) return false;
      let close = false;
      await run(async () => {
        const r = await addGlossaryTerms(pieces, true);
        await refresh();
        // Spellings dropped from the paste were skipped as duplicates too.
        setStatusMessage(formatGlossaryBulkAddMessage({ ...r, skippedDup: r.skippedDup + duplicates }));
        close = r.added > 0;
      });
      return close;
    },
    [run, refresh],
  );

  const importFromTable = useCallback(async () => {
    if (!isShellRuntime()) {
      setError(GLOSSARY_IMPORT_OUTSIDE_SHELL);
      return;
    }
    await run(async () => {
      const r = await importGlossaryFromFile();
      if (!r) return;
      await refresh();
      setStatusMessage(formatGlossaryTableImportMessage(r));
    });
  }, [run, refresh]);

  const exportCsv = useCallback(async () => {
    if (!isShellRuntime()) {
      setError(GLOSSARY_EXPORT_OUTSIDE_SHELL);
      return;
    }
    if (terms.length === 0) {
      setError('暂无术语可导出。');
      return;
    }
    const csv = buildGlossaryCsvExport(terms);
    await run(async () => {
      const path = await exportTextFile(GLOSSARY_CSV_DEFAULT_NAME, csv);
      if (path) setStatusMessage(`已导出至 ${savedFileLabel(path)}`);
    });
  }, [run, terms]);

  const hotwordsSummary = previewLoaded ? formatGlossaryHotwordsTranscribeSummary(preview) : '正在加载热词摘要…';
  const selectedPreviewLabels = checkedTerms.slice(0, 3).map((t) => t.term);

  return {
    terms,
    counts,
    loaded,
    filtered,
    shown,
    searchQuery,
    setSearch,
    hotwordFilter,
    setHotwordFilter,
    sortMode,
    setSortMode: setSort,
    preview,
    previewLoaded,
    hotwordsSummary,
    loadError,
    busy,
    error,
    setError,
    statusMessage,
    refresh,
    editor,
    openCreate,
    openEdit,
    closeEditor,
    setDraft,
    saveDraft,
    deleteFromEditor,
    selection,
    selectedPreviewLabels,
    canIncludeHotwords,
    canExcludeHotwords,
    batchSetHotword,
    toggleRowHotword,
    batchDelete,
    bulkAdd,
    importFromTable,
    exportCsv,
  };
}

export type GlossaryController = ReturnType<typeof useGlossaryController>;
