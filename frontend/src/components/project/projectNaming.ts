// Project names, recording times and import display names: pure rules shared
// by the creation, metadata and import dialogs.
export const UNNAMED_PROJECT = '未命名项目';

interface NamedProject {
  id: string;
  name: string;
}

function key(name: string): string {
  return name.trim().toLowerCase();
}

/** Projects other than `excludeProjectId` whose trimmed name equals `name` without regard to case. */
export function findDuplicateProjectNames<T extends NamedProject>(
  projects: readonly T[],
  name: string,
  excludeProjectId?: string | null,
): T[] {
  const k = key(name);
  if (k === '') return [];
  return projects.filter((p) => p.id !== excludeProjectId && key(p.name) === k);
}

/** The base name, or "{base} (n)" for the first n from 2 that no project holds. */
export function suggestUniqueProjectName(projects: readonly NamedProject[], baseName: string): string {
  const base = baseName.trim() === '' ? UNNAMED_PROJECT : baseName.trim();
  const taken = new Set(projects.map((p) => key(p.name)));
  if (!taken.has(key(base))) return base;
  for (let n = 2; ; n += 1) {
    const candidate = `${base} (${n})`;
    if (!taken.has(key(candidate))) return candidate;
  }
}

const APPROXIMATE_MARKERS = ['约', '大概', '左右', '前后', '年代', '世纪', '上旬', '中旬', '下旬', '春', '夏', '秋', '冬', '月初', '月末'];

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function formatDate(y: number, m: number | null, d: number | null): string | null {
  if (y < 1 || y > 9999) return null;
  if (m === null) return String(y).padStart(4, '0');
  if (m < 1 || m > 12) return null;
  const ym = `${String(y).padStart(4, '0')}-${String(m).padStart(2, '0')}`;
  if (d === null) return ym;
  if (d < 1 || d > 31 || d > daysInMonth(y, m)) return null;
  return `${ym}-${String(d).padStart(2, '0')}`;
}

const ISO = /^(\d{4})(?:-(\d{2})(?:-(\d{2}))?)?$/;
const CHINESE = /^(\d{4})\s*年(?:\s*(\d{1,2})\s*月(?:\s*(\d{1,2})\s*日?)?)?$/;
const SEPARATED = /^(\d{4})([/.-])(\d{1,2})(?:\2(\d{1,2}))?$/;

/**
 * A recording time as YYYY, YYYY-MM or YYYY-MM-DD when it reads as a valid
 * date; approximate descriptions and anything else stay as typed (trimmed,
 * inner white space collapsed).
 */
export function normalizeRecordedAtInput(value: string): string {
  const text = value.replace(/\s+/g, ' ').trim();
  if (text === '') return '';
  if (APPROXIMATE_MARKERS.some((m) => text.includes(m))) return text;
  let parts: [string, string | undefined, string | undefined] | null = null;
  let m = ISO.exec(text);
  if (m) parts = [m[1]!, m[2], m[3]];
  else if ((m = CHINESE.exec(text))) parts = [m[1]!, m[2], m[3]];
  else if ((m = SEPARATED.exec(text))) parts = [m[1]!, m[3], m[4]];
  if (!parts) return text;
  const y = Number(parts[0]);
  const mo = parts[1] === undefined ? null : Number(parts[1]);
  const d = parts[2] === undefined ? null : Number(parts[2]);
  return formatDate(y, mo, d) ?? text;
}

export const normalizeRecordedAtForSave = normalizeRecordedAtInput;

/** A source path's last component without its last extension, trimmed; a fallback when nothing remains. */
export function importSourceDisplayName(srcPath: string, kind: 'audio' | 'text'): string {
  const last = srcPath.split(/[/\\]/).pop() ?? '';
  const dot = last.lastIndexOf('.');
  const stem = (dot >= 0 ? last.slice(0, dot) : last).trim();
  if (stem !== '') return stem;
  return kind === 'audio' ? '未命名音频' : '未命名文本';
}

/** Up to three names in 「」 joined by "、"; more: the first three in one pair and "等 {n} 个文件". */
export function formatDuplicateNames(names: readonly string[]): string {
  const distinct = [...new Set(names)];
  if (distinct.length <= 3) return distinct.map((n) => `「${n}」`).join('、');
  return `「${distinct.slice(0, 3).join('」「')}」等 ${distinct.length} 个文件`;
}

export interface DuplicateMatch {
  fileId: string;
  fileName: string;
}

/** The duplicate dialog's text: the path and content sentences when they apply, then the copy note. */
export function duplicateImportText(bySourcePath: readonly DuplicateMatch[], byContentHash: readonly DuplicateMatch[]): string {
  let out = '';
  if (bySourcePath.length > 0) {
    out += `该文件路径已在当前项目中导入过（${formatDuplicateNames(bySourcePath.map((f) => f.fileName))}）。`;
  }
  if (byContentHash.length > 0) {
    out += `检测到与所选文件内容相同的已有文件（${formatDuplicateNames(byContentHash.map((f) => f.fileName))}）。`;
  }
  return `${out}再次导入将创建新副本，不会覆盖已有语段或音频。`;
}
