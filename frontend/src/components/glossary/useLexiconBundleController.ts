// Lexicon bundles between installations: an export with a count preview,
// and an import that applies at once without conflicts and otherwise asks
// for a choice per conflict.
import { useCallback, useRef, useState } from 'react';
import { isShellRuntime } from '../../config/env';
import { exportLexiconBundle, lexiconBundleExportPreview, lexiconBundleImportApply, lexiconBundleImportPreview } from '../../ipc/lexiconBundleApi';
import {
  defaultLexiconChoice,
  formatLexiconBundleImportedStatus,
  lexiconResolutions,
} from '../../services/glossary/lexiconBundleTexts';
import type { LexiconBundleChoice, LexiconBundleExportPreview, LexiconBundleImportPreviewResult } from '../../ipc/lexiconBundleRecords';
import { humanizeInvokeError } from '../../services/ui/humanizeInvokeError';
import { savedFileLabel } from '../../services/ui/savedFileLabel';

export const LEXICON_EXPORT_OUTSIDE_SHELL = '浏览器预览无法导出词表包，请在桌面应用中操作。';
export const LEXICON_IMPORT_OUTSIDE_SHELL = '浏览器预览无法导入词表包，请在桌面应用中操作。';

export function useLexiconBundleController({ onImported }: { onImported: () => Promise<void> | void }) {
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [exportStableOnly, setStableOnlyState] = useState(true);
  const [exportLabel, setExportLabel] = useState('');
  const [exportDialogOpen, setExportDialogOpen] = useState(false);
  const [exportPreview, setExportPreview] = useState<LexiconBundleExportPreview | null>(null);
  const [exportPreviewLoading, setExportPreviewLoading] = useState(false);
  const [pendingImport, setPendingImport] = useState<LexiconBundleImportPreviewResult | null>(null);
  const [resolutions, setResolutions] = useState<Record<string, LexiconBundleChoice>>({});
  const previewSeq = useRef(0);

  const loadPreview = useCallback(async (stableOnly: boolean, closeOnFailure: boolean) => {
    const seq = ++previewSeq.current;
    setExportPreviewLoading(true);
    try {
      const p = await lexiconBundleExportPreview(stableOnly);
      if (seq === previewSeq.current) setExportPreview(p);
    } catch (err) {
      if (seq !== previewSeq.current) return;
      setError(humanizeInvokeError(err));
      setExportPreview(null);
      if (closeOnFailure) setExportDialogOpen(false);
    } finally {
      if (seq === previewSeq.current) setExportPreviewLoading(false);
    }
  }, []);

  const openExportDialog = useCallback(() => {
    if (!isShellRuntime()) {
      setError(LEXICON_EXPORT_OUTSIDE_SHELL);
      return;
    }
    setError('');
    setExportPreview(null);
    setExportDialogOpen(true);
    void loadPreview(exportStableOnly, true);
  }, [exportStableOnly, loadPreview]);

  const setExportStableOnly = useCallback(
    (checked: boolean) => {
      setStableOnlyState(checked);
      if (exportDialogOpen) void loadPreview(checked, false);
    },
    [exportDialogOpen, loadPreview],
  );

  const cancelExport = useCallback(() => {
    previewSeq.current += 1;
    setExportDialogOpen(false);
    setExportPreviewLoading(false);
  }, []);

  const confirmExport = useCallback(async () => {
    if (!isShellRuntime()) {
      setError(LEXICON_EXPORT_OUTSIDE_SHELL);
      return;
    }
    setBusy(true);
    setError('');
    try {
      const label = exportLabel.trim();
      const path = await exportLexiconBundle(exportStableOnly, label === '' ? null : label);
      if (path) {
        setStatus(`已导出词表包至 ${savedFileLabel(path)}`);
        setExportDialogOpen(false);
      }
    } catch (err) {
      setError(humanizeInvokeError(err));
    } finally {
      setBusy(false);
    }
  }, [exportLabel, exportStableOnly]);

  const apply = useCallback(
    async (pending: LexiconBundleImportPreviewResult, choices: Record<string, LexiconBundleChoice>) => {
      const r = await lexiconBundleImportApply(pending.bundleJson, lexiconResolutions(pending.preview.conflicts, choices));
      await onImported();
      setPendingImport(null);
      setResolutions({});
      setStatus(formatLexiconBundleImportedStatus(r));
    },
    [onImported],
  );

  const startImportPreview = useCallback(async () => {
    if (!isShellRuntime()) {
      setError(LEXICON_IMPORT_OUTSIDE_SHELL);
      return;
    }
    setBusy(true);
    setError('');
    try {
      const pending = await lexiconBundleImportPreview();
      if (!pending) return;
      if (pending.preview.conflicts.length === 0) {
        await apply(pending, {});
        return;
      }
      const defaults: Record<string, LexiconBundleChoice> = {};
      for (const c of pending.preview.conflicts) defaults[c.id] = defaultLexiconChoice(c);
      setResolutions(defaults);
      setPendingImport(pending);
    } catch (err) {
      setError(humanizeInvokeError(err));
    } finally {
      setBusy(false);
    }
  }, [apply]);

  const setConflictChoice = useCallback((id: string, choice: LexiconBundleChoice) => setResolutions((r) => ({ ...r, [id]: choice })), []);
  const cancelImport = useCallback(() => {
    setPendingImport(null);
    setResolutions({});
  }, []);

  const confirmImportWithResolutions = useCallback(async () => {
    if (!pendingImport) return;
    setBusy(true);
    setError('');
    try {
      await apply(pendingImport, resolutions);
    } catch (err) {
      setError(humanizeInvokeError(err));
    } finally {
      setBusy(false);
    }
  }, [apply, pendingImport, resolutions]);

  return {
    busy,
    status,
    error,
    exportStableOnly,
    exportLabel,
    exportDialogOpen,
    exportPreview,
    exportPreviewLoading,
    pendingImport,
    resolutions,
    openExportDialog,
    setExportStableOnly,
    setExportLabel,
    cancelExport,
    confirmExport,
    startImportPreview,
    setConflictChoice,
    cancelImport,
    confirmImportWithResolutions,
  };
}

export type LexiconBundleController = ReturnType<typeof useLexiconBundleController>;
