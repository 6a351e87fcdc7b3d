// Lexicon bundle commands; the back end shows the save and open dialogs.
import { invoke } from './invoke';
import {
  readLexiconBundleExportPreview,
  readLexiconBundleImportApplyResult,
  readLexiconBundleImportPreviewResult,
  type LexiconBundleConflictResolution,
  type LexiconBundleExportPreview,
  type LexiconBundleImportApplyResult,
  type LexiconBundleImportPreviewResult,
} from './lexiconBundleRecords';

export async function lexiconBundleExportPreview(stableOnly: boolean): Promise<LexiconBundleExportPreview> {
  return readLexiconBundleExportPreview(await invoke<unknown>('lexicon_bundle_export_preview', { stableOnly }));
}

/** The saved path, or null when the user cancelled the save dialog. */
export async function exportLexiconBundle(stableOnly: boolean, optionalLabel: string | null): Promise<string | null> {
  const raw = await invoke<unknown>('lexicon_bundle_export', { stableOnly, optionalLabel });
  return typeof raw === 'string' ? raw : null;
}

export const LEXICON_BUNDLE_PREVIEW_INVALID = '词表包预览数据无效';

/** The picked bundle's preview, or null when the user cancelled the open dialog. */
export async function lexiconBundleImportPreview(): Promise<LexiconBundleImportPreviewResult | null> {
  const raw = await invoke<unknown>('lexicon_bundle_import_preview');
  if (raw === null || raw === undefined) return null;
  const parsed = readLexiconBundleImportPreviewResult(raw);
  if (!parsed) throw new Error(LEXICON_BUNDLE_PREVIEW_INVALID);
  return parsed;
}

export async function lexiconBundleImportApply(
  bundleJson: string,
  resolutions: LexiconBundleConflictResolution[],
): Promise<LexiconBundleImportApplyResult> {
  return readLexiconBundleImportApplyResult(await invoke<unknown>('lexicon_bundle_import_apply', { bundleJson, resolutions }));
}
