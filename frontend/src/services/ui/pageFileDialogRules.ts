// Texts and checks of the page's file dialog (the served mode's stand-in for
// the native one).
import type { PageDialogFilter, PageDialogRequest } from '../../ipc/pageDialogs';

/** The application takes at most this much per file, and this many files per choice. */
export const MAX_UPLOAD_FILE_BYTES = 4 * 1024 ** 3;
export const MAX_UPLOAD_FILES = 1000;

/** The input's accept list: every extension of the filters, with its dot. */
export function acceptForFilters(filters: readonly PageDialogFilter[]): string {
  const seen = new Set<string>();
  for (const f of filters) for (const e of f.extensions) if (e.trim() !== '') seen.add(`.${e.trim().toLowerCase()}`);
  return [...seen].join(',');
}

/** "音视频（wav、mp3…）", or "" without filters. */
export function filterHint(filters: readonly PageDialogFilter[]): string {
  return filters
    .filter((f) => f.extensions.length > 0)
    .map((f) => `${f.name}（${f.extensions.join('、')}）`)
    .join('；');
}

export function pageDialogTitle(r: PageDialogRequest): string {
  if (r.title.trim() !== '') return r.title.trim();
  if (r.kind === 'folder') return '选择文件夹';
  return r.multiple ? '选择文件（可多选）' : '选择文件';
}

/** The refusal for files the application would not take, or null. */
export function refuseChosenFiles(files: readonly { name: string; size: number }[], multiple: boolean): string | null {
  if (files.length === 0) return null;
  if (!multiple && files.length > 1) return '只能选择一个文件。';
  if (files.length > MAX_UPLOAD_FILES) return `一次最多上传 ${MAX_UPLOAD_FILES} 个文件。`;
  const big = files.find((f) => f.size > MAX_UPLOAD_FILE_BYTES);
  return big ? `「${big.name}」超过 4 GiB，无法上传。` : null;
}

const UNITS = ['B', 'KiB', 'MiB', 'GiB'] as const;

export function formatByteSize(n: number): string {
  let v = Math.max(0, n);
  let u = 0;
  while (v >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u += 1;
  }
  return u === 0 ? `${Math.round(v)} B` : `${v.toFixed(v >= 100 ? 0 : 1)} ${UNITS[u]}`;
}

/** "已上传 12.5 MiB / 1.0 GiB（1%）". */
export function uploadProgressText(loaded: number, total: number): string {
  const pct = total > 0 ? Math.min(100, Math.floor((loaded / total) * 100)) : 0;
  return `已上传 ${formatByteSize(loaded)} / ${formatByteSize(total)}（${pct}%）`;
}
