// Lexicon bundles as the commands see them: the previews and results with
// their lenient readers, and the conflict choices sent back.
import { field, int, isRec, type Rec } from './lenientFields';

export interface LexiconBundleExportPreview {
  glossaryCount: number;
  rulesExportCount: number;
  rulesAllDedupedCount: number;
  excludedHit1Unaccepted: number;
  excludedLearningUnaccepted: number;
  duplicateBeforeGroupCount: number;
  duplicateBeforeSamples: string[];
}

export interface LexiconBundleConflict {
  id: string;
  kind: string;
  beforeText?: string;
  localAfterText?: string;
  bundleAfterText?: string;
  term?: string;
  localAliases?: string;
  bundleAliases?: string;
  message: string;
}

export interface LexiconBundleImportPreview {
  insertGlossary: number;
  skipGlossary: number;
  insertRules: number;
  skipRules: number;
  autoResolvedRules: number;
  conflicts: LexiconBundleConflict[];
}

export interface LexiconBundleImportPreviewResult {
  preview: LexiconBundleImportPreview;
  bundleJson: string;
}

export interface LexiconBundleImportApplyResult {
  insertedGlossary: number;
  skippedGlossary: number;
  insertedRules: number;
  mergedRules: number;
  replacedRules: number;
}

export type LexiconBundleChoice = 'local' | 'bundle' | 'merge_aliases' | 'skip';

export interface LexiconBundleConflictResolution {
  id: string;
  choice: LexiconBundleChoice;
}

const snake = (camel: string) => camel.replace(/[A-Z]/g, (m) => `_${m.toLowerCase()}`);
const get = (r: Rec, camel: string): unknown => field(r, camel, snake(camel));
const num = (r: Rec, camel: string) => int(get(r, camel));
const optText = (r: Rec, camel: string): string | undefined => {
  const v = get(r, camel);
  return typeof v === 'string' && v.trim() !== '' ? v : undefined;
};

export function readLexiconBundleExportPreview(raw: unknown): LexiconBundleExportPreview {
  const r = isRec(raw) ? raw : {};
  const samples = get(r, 'duplicateBeforeSamples');
  return {
    glossaryCount: num(r, 'glossaryCount'),
    rulesExportCount: num(r, 'rulesExportCount'),
    rulesAllDedupedCount: num(r, 'rulesAllDedupedCount'),
    excludedHit1Unaccepted: num(r, 'excludedHit1Unaccepted'),
    excludedLearningUnaccepted: num(r, 'excludedLearningUnaccepted'),
    duplicateBeforeGroupCount: num(r, 'duplicateBeforeGroupCount'),
    duplicateBeforeSamples: Array.isArray(samples) ? samples.filter((s): s is string => typeof s === 'string' && s.trim() !== '') : [],
  };
}

function readConflict(r: Rec): LexiconBundleConflict {
  const c: LexiconBundleConflict = { id: typeof r.id === 'string' ? r.id : '', kind: typeof r.kind === 'string' ? r.kind : '', message: optText(r, 'message') ?? '' };
  for (const k of ['beforeText', 'localAfterText', 'bundleAfterText', 'term', 'localAliases', 'bundleAliases'] as const) {
    const v = optText(r, k);
    if (v !== undefined) c[k] = v;
  }
  return c;
}

/** The preview of a picked bundle; null when the reply's preview is not an object. */
export function readLexiconBundleImportPreviewResult(raw: unknown): LexiconBundleImportPreviewResult | null {
  if (!isRec(raw) || !isRec(raw.preview)) return null;
  const p = raw.preview;
  const conflicts = Array.isArray(p.conflicts) ? p.conflicts.filter(isRec).map(readConflict) : [];
  const bundleJson = get(raw, 'bundleJson');
  return {
    preview: {
      insertGlossary: num(p, 'insertGlossary'),
      skipGlossary: num(p, 'skipGlossary'),
      insertRules: num(p, 'insertRules'),
      skipRules: num(p, 'skipRules'),
      autoResolvedRules: num(p, 'autoResolvedRules'),
      conflicts,
    },
    bundleJson: typeof bundleJson === 'string' ? bundleJson : '',
  };
}

export function readLexiconBundleImportApplyResult(raw: unknown): LexiconBundleImportApplyResult {
  const r = isRec(raw) ? raw : {};
  return {
    insertedGlossary: num(r, 'insertedGlossary'),
    skippedGlossary: num(r, 'skippedGlossary'),
    insertedRules: num(r, 'insertedRules'),
    mergedRules: num(r, 'mergedRules'),
    replacedRules: num(r, 'replacedRules'),
  };
}
