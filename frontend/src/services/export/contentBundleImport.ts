// Content bundles: the lenient readers of the preview and the result, the
// per-conflict drafts (overwrite the library's file or rename the incoming
// one) and the notices of a finished import.
import { field, isRec, txt, type Rec } from '../../ipc/lenientFields';
import type {
  BundleFileNameConflict,
  BundleFileNameResolution,
  ExchangeBundleImportPreview,
  ImportExchangeBundleResult,
  RawProjectDetail,
} from '../../ipc/types/project';

const optId = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

export function readBundleConflict(r: Rec): BundleFileNameConflict {
  return {
    id: txt(r.id),
    incomingName: txt(field(r, 'incomingName', 'incoming_name')),
    suggestedName: txt(field(r, 'suggestedName', 'suggested_name')),
    existingFileId: optId(field(r, 'existingFileId', 'existing_file_id')),
    existingProjectId: optId(field(r, 'existingProjectId', 'existing_project_id')),
    existingProjectName: optId(field(r, 'existingProjectName', 'existing_project_name')),
    sourceProjectLabel: txt(field(r, 'sourceProjectLabel', 'source_project_label')),
    sourceKey: txt(field(r, 'sourceKey', 'source_key')),
  };
}

export function readExchangeBundleImportPreview(raw: unknown): ExchangeBundleImportPreview | null {
  if (!isRec(raw)) return null;
  const conflicts = Array.isArray(raw.conflicts) ? raw.conflicts.filter(isRec).map(readBundleConflict) : [];
  return { zipPath: txt(field(raw, 'zipPath', 'zip_path')), kind: txt(raw.kind), conflicts };
}

export function readImportExchangeBundleResult(raw: unknown): ImportExchangeBundleResult {
  const r = isRec(raw) ? raw : {};
  const project = ('project' in r ? r.project : r) as RawProjectDetail;
  const imported = field(r, 'importedCount', 'imported_count');
  const failed = field(r, 'failedCount', 'failed_count');
  const labels = field(r, 'failedLabels', 'failed_labels');
  const warning = field(r, 'lexiconWarning', 'lexicon_warning');
  return {
    project,
    importedCount: typeof imported === 'number' ? imported : 1,
    failedCount: typeof failed === 'number' ? failed : 0,
    failedLabels: Array.isArray(labels) ? labels.filter((l): l is string => typeof l === 'string') : [],
    lexiconWarning: typeof warning === 'string' && warning.trim() !== '' ? warning : null,
  };
}

export type BundleConflictAction = 'overwrite' | 'rename';

export interface BundleConflictDraft {
  action: BundleConflictAction;
  renameTo: string;
}

export type BundleConflictDrafts = Record<string, BundleConflictDraft>;

export function defaultDraft(c: BundleFileNameConflict): BundleConflictDraft {
  return { action: c.existingFileId ? 'overwrite' : 'rename', renameTo: c.suggestedName };
}

export function draftsFromPreview(preview: ExchangeBundleImportPreview): BundleConflictDrafts {
  const out: BundleConflictDrafts = {};
  for (const c of preview.conflicts) out[c.id] = defaultDraft(c);
  return out;
}

export function resolutionsFromDrafts(preview: ExchangeBundleImportPreview, drafts: BundleConflictDrafts): BundleFileNameResolution[] {
  return preview.conflicts.map((c) => {
    const d = drafts[c.id];
    const action = d?.action ?? defaultDraft(c).action;
    if (action === 'overwrite') return { id: c.id, action, renameTo: null };
    return { id: c.id, action, renameTo: (d ? d.renameTo : c.suggestedName).trim() };
  });
}

/** "全部覆盖": conflicts with an existing file overwrite it; typed names stay for a switch back. */
export function applyAllOverwrite(preview: ExchangeBundleImportPreview, drafts: BundleConflictDrafts): BundleConflictDrafts {
  const out = { ...drafts };
  for (const c of preview.conflicts) {
    if (!c.existingFileId) continue;
    out[c.id] = { action: 'overwrite', renameTo: drafts[c.id]?.renameTo || c.suggestedName };
  }
  return out;
}

/** "全部按建议重命名": typed names are discarded. */
export function applyAllRename(preview: ExchangeBundleImportPreview): BundleConflictDrafts {
  const out: BundleConflictDrafts = {};
  for (const c of preview.conflicts) out[c.id] = { action: 'rename', renameTo: c.suggestedName };
  return out;
}

/** A switch of the select keeps the typed name, or takes the suggestion when it is empty. */
export function switchDraftAction(c: BundleFileNameConflict, draft: BundleConflictDraft | undefined, action: BundleConflictAction): BundleConflictDraft {
  const typed = draft?.renameTo ?? '';
  return { action, renameTo: typed !== '' ? typed : c.suggestedName };
}

export function bundleConflictResolved(c: BundleFileNameConflict, d: BundleConflictDraft | undefined): boolean {
  if (!d) return false;
  if (d.action === 'overwrite') return c.existingFileId !== null;
  return d.renameTo.trim() !== '';
}

export function allBundleConflictsResolved(preview: ExchangeBundleImportPreview, drafts: BundleConflictDrafts): boolean {
  return preview.conflicts.every((c) => bundleConflictResolved(c, drafts[c.id]));
}

export interface BundleNotice {
  variant: 'success' | 'info';
  text: string;
}

export function bundleImportFinishNotices(r: ImportExchangeBundleResult): BundleNotice[] {
  const out: BundleNotice[] = [];
  if (r.failedCount > 0) {
    const labels = r.failedLabels.slice(0, 3).join('；');
    out.push({ variant: 'info', text: `已导入 ${r.importedCount} 个项目，${r.failedCount} 个失败${labels ? `：${labels}` : ''}` });
  } else {
    out.push({ variant: 'success', text: r.importedCount > 1 ? `已导入整库包（${r.importedCount} 个项目）` : '已导入内容包' });
  }
  if (r.lexiconWarning) out.push({ variant: 'info', text: r.lexiconWarning });
  return out;
}
