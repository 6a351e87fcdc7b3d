// Lexicon bundles: lenient readers of the back end's previews and results,
// and the summary texts of the export and import dialogs.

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

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const snake = (camel: string) => camel.replace(/[A-Z]/g, (m) => `_${m.toLowerCase()}`);
const get = (r: Rec, camel: string): unknown => (camel in r ? r[camel] : r[snake(camel)]);
const num = (r: Rec, camel: string) => {
  const v = get(r, camel);
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
};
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

export function formatLexiconBundleExportPreviewSummary(p: LexiconBundleExportPreview, stableOnly: boolean): string {
  const head = `术语 ${p.glossaryCount} 条；纠错规则 ${p.rulesExportCount} 条（将写入词表包）`;
  return stableOnly && p.rulesAllDedupedCount > p.rulesExportCount ? `${head}；全量去重后共 ${p.rulesAllDedupedCount} 条` : head;
}

export function formatLexiconBundleExportCleanupHints(p: LexiconBundleExportPreview, stableOnly: boolean): string[] {
  const out: string[] = [];
  if (stableOnly) {
    if (p.excludedHit1Unaccepted > 0) out.push(`${p.excludedHit1Unaccepted} 条仅命中 1 次且未采纳，勾选「仅稳定记忆」时将不导出`);
    if (p.excludedLearningUnaccepted > 0) out.push(`${p.excludedLearningUnaccepted} 条学习中（命中 2 次），勾选「仅稳定记忆」时将不导出`);
  } else if (p.excludedHit1Unaccepted > 0) {
    out.push(`将包含 ${p.excludedHit1Unaccepted} 条仅命中 1 次且未采纳的记忆（建议导出前清理）`);
  }
  if (p.duplicateBeforeGroupCount > 0) {
    const samples = p.duplicateBeforeSamples.slice(0, 3);
    const sample = samples.length > 0 ? `（如 ${samples.join('、')}）` : '';
    out.push(`${p.duplicateBeforeGroupCount} 组同错形对应多个正形${sample}，导出时会保留命中更高的一条，建议在记忆库先合并`);
  }
  return out;
}

export function formatLexiconBundlePreviewSummary(p: LexiconBundleImportPreview): string {
  const parts = [`新增术语 ${p.insertGlossary} 条`, `跳过术语 ${p.skipGlossary} 条`, `新增规则 ${p.insertRules} 条`, `跳过规则 ${p.skipRules} 条`];
  if (p.autoResolvedRules > 0) parts.push(`自动合并规则 ${p.autoResolvedRules} 条`);
  if (p.conflicts.length > 0) parts.push(`待处理冲突 ${p.conflicts.length} 项`);
  return parts.join('；');
}

export function formatLexiconBundleImportedStatus(r: LexiconBundleImportApplyResult): string {
  return `词表包已导入：术语 +${r.insertedGlossary}，规则 +${r.insertedRules}，合并 ${r.mergedRules}，替换 ${r.replacedRules}。`;
}

export const isGlossaryConflict = (c: LexiconBundleConflict) => c.kind === 'glossary';

/** Glossary conflicts merge aliases by default, rule conflicts keep the local rule. */
export function defaultLexiconChoice(c: LexiconBundleConflict): LexiconBundleChoice {
  return isGlossaryConflict(c) ? 'merge_aliases' : 'local';
}

export function lexiconResolutions(
  conflicts: readonly LexiconBundleConflict[],
  choices: Readonly<Record<string, LexiconBundleChoice>>,
): LexiconBundleConflictResolution[] {
  return conflicts.map((c) => ({ id: c.id, choice: choices[c.id] ?? 'local' }));
}
