// Content bundles: the export scope (the open project or the whole library)
// and the import with its file-name conflicts. An import never lands under
// an open file: that file is closed through the close gate first.
import type { ContentBundleState, ContentBundles } from '../contracts/delivery';
import { createStore } from 'zustand/vanilla';
import { commandErrorMessage } from '../ipc/commandError';
import {
  exportLibraryBundle,
  exportProjectBundle,
  importExchangeBundleApply,
  importExchangeBundlePreview,
} from '../ipc/projectCrudApi';
import type { BundleFileNameResolution, ExchangeBundleImportPreview } from '../ipc/types/project';
import {
  applyAllOverwrite,
  applyAllRename,
  bundleImportFinishNotices,
  draftsFromPreview,
  readExchangeBundleImportPreview,
  readImportExchangeBundleResult,
  resolutionsFromDrafts,
} from '../services/export/contentBundleImport';
import { exportLabelOf, safeExportBasename } from '../services/export/safeExportBasename';
import { pushExportFailureActivity } from '../services/ui/pushActivity';
import { showToast } from '../services/ui/toast';
import type { CloseGate } from './closeGate';
import type { ProjectLifecycle } from './projectLifecycle';
import type { WorkspaceContext } from './workspaceCore';
import { savedFileLabel } from '../services/ui/savedFileLabel';

export const EXPORT_PROJECT_NEEDS_FILE = '请先打开项目里的一个文件后再导出当前项目';
export const LIBRARY_BUNDLE_DEFAULT_NAME = 'velto-library-bundle.zip';

export function createContentBundles(ctx: WorkspaceContext, lifecycle: ProjectLifecycle, gate: CloseGate): ContentBundles {
  const store = createStore<ContentBundleState>()(() => ({
    exportBundleScopeOpen: false,
    exportBundleScope: 'project',
    bundleImportConflictPending: null,
    bundleImportConflictDrafts: {},
  }));
  let onExported: (() => void) | null = null;

  const canExportCurrentProjectBundle = () => {
    const s = ctx.get();
    return s.current !== null && s.currentFileId !== null;
  };

  const openFileRef = () => {
    const s = ctx.get();
    const file = s.current?.files.find((f) => f.id === s.currentFileId);
    return {
      ...(s.current ? { projectId: s.current.id } : {}),
      ...(s.currentFileId ? { fileId: s.currentFileId } : {}),
      ...(file ? { fileLabel: file.name } : {}),
    };
  };

  /** Closes an open file through the close gate; false when the user stays. */
  const leaveOpenFile = async (): Promise<boolean> => {
    if (ctx.get().currentFileId === null) return true;
    return gate.closeFile();
  };

  /** Applies the import; true when it ran (the caller keeps the dialog on false). */
  const applyImport = async (zipPath: string, resolutions: BundleFileNameResolution[]): Promise<boolean> => {
    if (!(await leaveOpenFile())) return false;
    ctx.beginBusy('import');
    try {
      const result = readImportExchangeBundleResult(await importExchangeBundleApply(zipPath, resolutions));
      store.setState({ bundleImportConflictPending: null, bundleImportConflictDrafts: {} });
      if (result.project && typeof result.project.id === 'string') lifecycle.applyDetail(result.project);
      await lifecycle.refreshProjects();
      for (const n of bundleImportFinishNotices(result)) showToast(n.variant, n.text);
      return true;
    } finally {
      ctx.endBusy();
    }
  };

  return {
    store,
    canExportCurrentProjectBundle,
    setOnExported: (fn) => {
      onExported = fn;
    },

    exportProjectBundle() {
      ctx.setError('');
      store.setState({ exportBundleScope: canExportCurrentProjectBundle() ? 'project' : 'library', exportBundleScopeOpen: true });
    },
    setExportBundleScope: (scope) => store.setState({ exportBundleScope: scope }),
    closeExportBundleScope: () => {
      if (!ctx.get().busy) store.setState({ exportBundleScopeOpen: false });
    },

    async confirmExportBundleScope() {
      const scope = store.getState().exportBundleScope;
      const s = ctx.get();
      if (scope === 'project' && (!s.current || !s.currentFileId)) {
        ctx.setError(EXPORT_PROJECT_NEEDS_FILE);
        return;
      }
      const segments = s.segments.map((seg, i) => ({ ...seg, idx: i }));
      const label = scope === 'project' ? '当前项目' : '整库包';
      ctx.beginBusy('export');
      let path: string | null;
      try {
        if (scope === 'project') {
          const file = s.current!.files.find((f) => f.id === s.currentFileId);
          path = await exportProjectBundle({
            projectId: s.current!.id,
            fileId: s.currentFileId!,
            defaultFilename: safeExportBasename(exportLabelOf(file?.name, s.current!.name), 'zip'),
            segments,
          });
        } else {
          path = await exportLibraryBundle({
            defaultFilename: LIBRARY_BUNDLE_DEFAULT_NAME,
            overrideProjectId: s.current?.id ?? null,
            overrideFileId: s.currentFileId,
            overrideSegments: s.currentFileId ? segments : [],
          });
        }
      } catch (err) {
        const message = commandErrorMessage(err);
        ctx.set({ error: message });
        pushExportFailureActivity(label, message, openFileRef());
        return;
      } finally {
        ctx.endBusy();
      }
      store.setState({ exportBundleScopeOpen: false });
      if (path) {
        showToast('success', scope === 'project' ? `已导出当前项目：${savedFileLabel(path)}` : `已导出整库包：${savedFileLabel(path)}`);
        onExported?.();
      }
    },

    async importProjectBundle() {
      if (ctx.get().busy) return;
      ctx.setError('');
      let preview: ExchangeBundleImportPreview | null;
      ctx.beginBusy('import');
      try {
        preview = readExchangeBundleImportPreview(await importExchangeBundlePreview());
      } catch (err) {
        ctx.setError(commandErrorMessage(err));
        return;
      } finally {
        ctx.endBusy();
      }
      if (!preview) return;
      if (preview.conflicts.length > 0) {
        store.setState({ bundleImportConflictPending: preview, bundleImportConflictDrafts: draftsFromPreview(preview) });
        return;
      }
      try {
        await applyImport(preview.zipPath, []);
      } catch (err) {
        ctx.setError(commandErrorMessage(err));
      }
    },

    setBundleImportConflictDraft: (id, draft) =>
      store.setState((s) => ({ bundleImportConflictDrafts: { ...s.bundleImportConflictDrafts, [id]: draft } })),
    applyAllBundleImportOverwrite: () =>
      store.setState((s) => (s.bundleImportConflictPending ? { bundleImportConflictDrafts: applyAllOverwrite(s.bundleImportConflictPending, s.bundleImportConflictDrafts) } : {})),
    applyAllBundleImportRename: () =>
      store.setState((s) => (s.bundleImportConflictPending ? { bundleImportConflictDrafts: applyAllRename(s.bundleImportConflictPending) } : {})),
    cancelBundleImportConflict: () => {
      if (!ctx.get().busy) store.setState({ bundleImportConflictPending: null, bundleImportConflictDrafts: {} });
    },

    async confirmBundleImportConflict() {
      const { bundleImportConflictPending: pending, bundleImportConflictDrafts: drafts } = store.getState();
      if (!pending || ctx.get().busy) return;
      ctx.setError('');
      try {
        await applyImport(pending.zipPath, resolutionsFromDrafts(pending, drafts));
      } catch (err) {
        // A refused resolution keeps the dialog with its drafts.
        ctx.setError(commandErrorMessage(err));
      }
    },
  };
}
