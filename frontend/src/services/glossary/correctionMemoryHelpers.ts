// Correction-memory rows as the page holds them: the status label, row keys
// and the client-side search and sort. The rows and their readers live in
// ipc/correctionRecords.
import { pinyinCompare } from '../text/collation';
import { CORRECTION_MEMORY_STABLE_HIT, type CorrectionMemoryEntryRow } from '../../ipc/correctionRecords';
import type { GlossaryListSortMode } from './glossaryTermHelpers';

/** Identifies a row in selections: wrong and right joined by NUL. */
export const correctionMemoryRowKey = (r: Pick<CorrectionMemoryEntryRow, 'wrong' | 'right'>) => `${r.wrong}\u0000${r.right}`;

export function correctionMemoryStableLabel(r: Pick<CorrectionMemoryEntryRow, 'acceptedAsRule' | 'hitCount'>): string {
  if (r.acceptedAsRule) return '已采纳';
  return r.hitCount >= CORRECTION_MEMORY_STABLE_HIT ? '已稳定' : '学习中';
}

export function filterAndSortCorrectionMemory(
  rows: readonly CorrectionMemoryEntryRow[],
  opts: { search: string; sort: GlossaryListSortMode },
): CorrectionMemoryEntryRow[] {
  const q = opts.search.trim().toLowerCase();
  const out = rows.filter((r) => q === '' || r.wrong.toLowerCase().includes(q) || r.right.toLowerCase().includes(q));
  if (opts.sort === 'updated') return out.sort((a, b) => b.updatedAtMs - a.updatedAtMs || pinyinCompare(a.wrong, b.wrong));
  const dir = opts.sort === 'pinyin-asc' ? 1 : -1;
  return out.sort((a, b) => dir * pinyinCompare(a.wrong, b.wrong) || dir * pinyinCompare(a.right, b.right) || b.updatedAtMs - a.updatedAtMs);
}

export interface CorrectionMemoryConflictGroup {
  wrong: string;
  entries: CorrectionMemoryEntryRow[];
}

/** Rows grouped by trimmed wrong text; a group with several distinct right texts is a conflict. */
export function groupCorrectionMemoryConflicts(rows: readonly CorrectionMemoryEntryRow[]): CorrectionMemoryConflictGroup[] {
  const groups = new Map<string, CorrectionMemoryEntryRow[]>();
  for (const r of rows) {
    const wrong = r.wrong.trim();
    if (wrong === '') continue;
    const list = groups.get(wrong);
    if (list) list.push(r);
    else groups.set(wrong, [r]);
  }
  const out: CorrectionMemoryConflictGroup[] = [];
  for (const [wrong, entries] of groups) {
    if (new Set(entries.map((e) => e.right.trim())).size < 2) continue;
    out.push({ wrong, entries: [...entries].sort((a, b) => b.hitCount - a.hitCount || b.updatedAtMs - a.updatedAtMs) });
  }
  const zh = new Intl.Collator('zh');
  return out.sort((a, b) => zh.compare(a.wrong, b.wrong));
}

export function formatConflictGroupLine(g: CorrectionMemoryConflictGroup): string {
  return `「${g.wrong}」 → ${g.entries.map((e) => `${e.right} (hit ${e.hitCount})`).join(' · ')}`;
}
