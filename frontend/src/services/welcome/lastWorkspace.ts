// The last file the user edited, and the library's most recently changed
// files, from which the editor is resumed and the "最近" ledger is filled.
import { listFiles } from '../../ipc/projectApi';
import type { FileSummary, FileType, ProjectSummary } from '../../ipc/types/project';
import { readStoredString, writeStoredString } from '../../utils/safeStorage';

export const LAST_WORKSPACE_STORAGE_KEY = 'velto:last-workspace:v1';
export const RECENT_SCAN_IDS_STORAGE_KEY = 'velto:recent-scan-projects:v1';
export const RECENT_SCAN_PROJECT_COUNT = 20;

export interface LastWorkspace {
  projectId: string;
  fileId: string;
}

export interface RecentWorkspaceFile {
  projectId: string;
  fileId: string;
  name: string;
  fileType: FileType;
  updatedAtMs: number;
  summary: FileSummary;
}

function nonEmpty(v: unknown): v is string {
  return typeof v === 'string' && v !== '';
}

export function readLastWorkspace(): LastWorkspace | null {
  const raw = readStoredString(LAST_WORKSPACE_STORAGE_KEY);
  if (raw === null) return null;
  try {
    const v = JSON.parse(raw) as Record<string, unknown> | null;
    if (v && nonEmpty(v.projectId) && nonEmpty(v.fileId)) return { projectId: v.projectId, fileId: v.fileId };
  } catch {
    // a damaged record counts as none
  }
  return null;
}

export function writeLastWorkspace(w: LastWorkspace): void {
  writeStoredString(LAST_WORKSPACE_STORAGE_KEY, JSON.stringify({ projectId: w.projectId, fileId: w.fileId }));
}

/** The scan set the last run used (see rememberRecentScanIds); none when unknown or damaged. */
export function readRememberedRecentScanIds(): string[] {
  const raw = readStoredString(RECENT_SCAN_IDS_STORAGE_KEY);
  if (raw === null) return [];
  try {
    const v = JSON.parse(raw) as unknown;
    if (Array.isArray(v)) return v.filter(nonEmpty).slice(0, RECENT_SCAN_PROJECT_COUNT);
  } catch {
    // a damaged record counts as none
  }
  return [];
}

/** Kept so that the next start can read these file lists beside the project list instead of after it. */
export function rememberRecentScanIds(ids: readonly string[]): void {
  writeStoredString(RECENT_SCAN_IDS_STORAGE_KEY, JSON.stringify(ids.slice(0, RECENT_SCAN_PROJECT_COUNT)));
}

/** The ids of the 20 most recently updated projects. */
export function recentScanProjectIds(projects: readonly ProjectSummary[]): string[] {
  return [...projects]
    .sort((a, b) => b.updated_at_ms - a.updated_at_ms)
    .slice(0, RECENT_SCAN_PROJECT_COUNT)
    .map((p) => p.id);
}

export function hasScannableWorkspaceFiles(projects: readonly ProjectSummary[]): boolean {
  const ids = new Set(recentScanProjectIds(projects));
  return projects.some((p) => ids.has(p.id) && p.file_count > 0);
}

/** The newest `limit` files of the given projects' file lists. */
export function newestWorkspaceFiles(lists: ReadonlyArray<{ projectId: string; files: readonly FileSummary[] }>, limit = 8): RecentWorkspaceFile[] {
  const rows: RecentWorkspaceFile[] = [];
  for (const { projectId, files } of lists) {
    for (const f of files) {
      rows.push({ projectId, fileId: f.id, name: f.name, fileType: f.file_type, updatedAtMs: f.updated_at_ms, summary: f });
    }
  }
  rows.sort((a, b) => b.updatedAtMs - a.updatedAtMs);
  return rows.slice(0, limit);
}

/** The newest files across the given projects; a failing list fails the whole call. */
export async function listRecentWorkspaceFiles(
  projectIds: readonly string[],
  limit = 8,
  readFiles: (projectId: string) => Promise<FileSummary[]> = listFiles,
): Promise<RecentWorkspaceFile[]> {
  const lists = await Promise.all(projectIds.map(async (projectId) => ({ projectId, files: await readFiles(projectId) })));
  return newestWorkspaceFiles(lists, limit);
}

/** The stored last workspace while it still exists, else the most recently updated file. */
export async function resolveEditorResumeTarget(projects: readonly ProjectSummary[]): Promise<LastWorkspace | null> {
  if (projects.length === 0) return null;
  const last = readLastWorkspace();
  if (last && projects.some((p) => p.id === last.projectId)) {
    try {
      const files = await listFiles(last.projectId);
      if (files.some((f) => f.id === last.fileId)) return last;
    } catch {
      // fall back to the newest file
    }
  }
  const ids = recentScanProjectIds(projects);
  if (ids.length === 0) return null;
  const scannable = projects.filter((p) => ids.includes(p.id) && p.file_count > 0).map((p) => p.id);
  if (scannable.length === 0) return null;
  const [newest] = await listRecentWorkspaceFiles(scannable, 1);
  return newest ? { projectId: newest.projectId, fileId: newest.fileId } : null;
}
