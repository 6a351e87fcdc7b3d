// Lexicon bundles: the summary texts of the export and import dialogs and
// the conflict choices. The previews and results with their readers live in
// ipc/lexiconBundleRecords.
import type {
  LexiconBundleChoice,
  LexiconBundleConflict,
  LexiconBundleConflictResolution,
  LexiconBundleExportPreview,
  LexiconBundleImportApplyResult,
  LexiconBundleImportPreview,
} from '../../ipc/lexiconBundleRecords';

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
