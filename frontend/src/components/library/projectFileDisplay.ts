// Formatting of project and file rows (shared by the library and the recent
// files ledger), stage counts, paging and the pinyin comparison.
import type { FileSummary } from '../../ipc/types/project';
import { formatMediaTime } from '../../utils/formatMediaTime';
import { formatLocalTime } from '../../utils/localDate';

export function displayProjectName(name: string): string {
  return name.replace(/\s+/g, ' ').trim();
}

/** "{month}月{day}日更新" this year, else with the year in front. */
export function formatProjectDate(ms: number, now: Date = new Date()): string {
  const d = new Date(ms);
  const md = `${d.getMonth() + 1}月${d.getDate()}日更新`;
  return d.getFullYear() === now.getFullYear() ? md : `${d.getFullYear()}年${md}`;
}

export function formatFileCount(count: number): string {
  return count <= 0 ? '暂无文件' : `${count} 个文件`;
}

export function formatFileType(fileType: string): string {
  return fileType === 'text' ? '文本' : '音频';
}

export function formatDuration(sec: number | null | undefined): string {
  if (sec === null || sec === undefined || !Number.isFinite(sec) || sec <= 0) return '时长未知';
  return formatMediaTime(sec);
}

const KIB = 1024;
const MIB = 1024 * 1024;

export function formatSourceSize(bytes: number | null | undefined): string | null {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes <= 0) return null;
  if (bytes >= MIB) {
    const mib = bytes / MIB;
    return mib >= 10 ? `${Math.round(mib)} MB` : `${(Math.round(mib * 10) / 10).toFixed(1)} MB`;
  }
  if (bytes >= KIB) return `${Math.round(bytes / KIB)} KB`;
  return `${Math.round(bytes)} B`;
}

export function formatFileTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getMonth() + 1}月${d.getDate()}日 ${formatLocalTime(d)}`;
}

export function formatFileMetaLine(f: FileSummary): string {
  const parts = [formatFileType(f.file_type)];
  if (f.file_type !== 'text') parts.push(formatDuration(f.duration_sec));
  const size = formatSourceSize(f.import_source_size);
  if (size) parts.push(size);
  if (f.media_missing) parts.push('缺媒体');
  parts.push(formatFileTime(f.updated_at_ms));
  return parts.join(' · ');
}

export interface StageCounts {
  total: number;
  draft: number;
  firstProof: number;
  finalized: number;
}

/** The draft count is always derived; first proof and finalized are clamped into the total. */
export function fileStageCounts(f: Pick<FileSummary, 'segment_count' | 'first_proof_count' | 'finalized_count'>): StageCounts {
  const num = (v: number) => (Number.isFinite(v) ? v : 0);
  const total = Math.max(0, Math.floor(num(f.segment_count)));
  const firstProof = Math.min(Math.max(0, num(f.first_proof_count)), total);
  const finalized = Math.min(Math.max(0, num(f.finalized_count)), total - firstProof);
  return { total, firstProof, finalized, draft: Math.max(0, total - firstProof - finalized) };
}

export function stageMeterLabel(c: StageCounts, fileType: string): string {
  if (c.total === 0) return fileType === 'text' ? '无语段' : '未转录';
  if (c.finalized > 0) return `定稿 ${c.finalized}`;
  if (c.firstProof > 0) return `一校 ${c.firstProof}`;
  return `草稿 ${c.draft}`;
}

export function stageMeterLegend(c: StageCounts): string {
  return `草稿 ${c.draft} · 一校 ${c.firstProof} · 定稿 ${c.finalized}`;
}

// Row geometry in CSS pixels before the display scale.
export const ROW_BUDGET_PX = 56;
export const PAGER_PX = 40;
export const ACTION_BAR_PX = 36;
export const PAGE_SIZE_FALLBACK = 8;
export const PAGE_SIZE_MIN = 6;
export const PAGE_SIZE_MAX = 12;

function measured(height: number): boolean {
  return Number.isFinite(height) && height > 0;
}

export function projectsPerPage(height: number, scale = 1): number {
  if (!measured(height)) return PAGE_SIZE_FALLBACK;
  const n = Math.floor((height - PAGER_PX * scale - 4 * scale) / (ROW_BUDGET_PX * scale));
  if (n < 1) return PAGE_SIZE_MIN;
  return Math.min(PAGE_SIZE_MAX, Math.max(PAGE_SIZE_MIN, n));
}

export function filesPerPage(height: number, scale = 1): number {
  if (!measured(height)) return PAGE_SIZE_FALLBACK;
  const reserved = (ROW_BUDGET_PX + ACTION_BAR_PX + PAGER_PX + 4) * scale;
  const n = Math.floor(Math.max(0, height - reserved) / (ROW_BUDGET_PX * scale));
  return Math.min(PAGE_SIZE_MAX, Math.max(1, n));
}

export function pageCount(total: number, size: number): number {
  return Math.max(1, Math.ceil(total / Math.max(1, size)));
}

export function clampPageIndex(index: number, total: number, size: number): number {
  if (!Number.isFinite(index)) return 0;
  return Math.min(Math.max(0, Math.floor(index)), pageCount(total, size) - 1);
}

export function pageSlice<T>(items: readonly T[], page: number, size: number): T[] {
  const p = clampPageIndex(page, items.length, size);
  return items.slice(p * size, p * size + size);
}

// Built on first use, once per page.
let collator: Intl.Collator | null = null;

function pinyinCollator(): Intl.Collator {
  if (collator) return collator;
  try {
    collator = new Intl.Collator('zh-Hans-CN-u-co-pinyin', { numeric: true });
  } catch {
    collator = new Intl.Collator('zh-Hans-CN', { numeric: true });
  }
  return collator;
}

/** Chinese texts in pinyin order, numbers by value. */
export function compareZhPinyin(a: string, b: string): number {
  return pinyinCollator().compare(a, b);
}

/** Newest update first; ties keep the given order. */
export function sortByUpdatedDesc<T extends { updated_at_ms: number }>(rows: readonly T[]): T[] {
  return rows
    .map((r, i) => ({ r, i }))
    .sort((a, b) => b.r.updated_at_ms - a.r.updated_at_ms || a.i - b.i)
    .map((x) => x.r);
}
