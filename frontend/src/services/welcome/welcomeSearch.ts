// The welcome search's pure rules: the stored scope (with the older key),
// the recent queries, the slices each scope shows, the keyboard navigation
// and the labels of a hit.
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from '../../ipc/types/welcomeSearch';
import { readStoredString, writeStoredString } from '../../utils/safeStorage';

export type WelcomeSearchScope = 'all' | 'file' | 'content';

export const WELCOME_SEARCH_SCOPES: readonly WelcomeSearchScope[] = ['all', 'file', 'content'];
export const WELCOME_SEARCH_SCOPE_LABELS: Readonly<Record<WelcomeSearchScope, string>> = { all: '全部', file: '仅文件', content: '仅正文' };

export const WELCOME_SEARCH_SCOPE_STORAGE_KEY = 'velto:welcome-search-scope:v1';
export const LEGACY_WELCOME_SEARCH_MODE_STORAGE_KEY = 'velto:welcome-search-mode:v1';
export const WELCOME_SEARCH_RECENT_STORAGE_KEY = 'velto:welcome-search-recent:v1';
export const WELCOME_SEARCH_RECENT_MAX = 5;
export const WELCOME_SEARCH_DEBOUNCE_MS = 320;
export const WELCOME_SEARCH_FILE_PREVIEW_LIMIT = 5;
export const WELCOME_SEARCH_CONTENT_PREVIEW_LIMIT = 10;

function asScope(value: string | null): WelcomeSearchScope {
  return value === 'file' || value === 'content' || value === 'all' ? value : 'all';
}

/** The stored scope; without one the older key's value; anything else is "all". */
export function readStoredWelcomeSearchScope(): WelcomeSearchScope {
  const current = readStoredString(WELCOME_SEARCH_SCOPE_STORAGE_KEY);
  if (current !== null) return asScope(current);
  return asScope(readStoredString(LEGACY_WELCOME_SEARCH_MODE_STORAGE_KEY));
}

export function writeStoredWelcomeSearchScope(scope: WelcomeSearchScope): void {
  writeStoredString(WELCOME_SEARCH_SCOPE_STORAGE_KEY, scope);
}

/** all → file → content → all (direction −1 backwards). */
export function cycleWelcomeSearchScope(scope: WelcomeSearchScope, direction: 1 | -1): WelcomeSearchScope {
  const i = WELCOME_SEARCH_SCOPES.indexOf(scope);
  const n = WELCOME_SEARCH_SCOPES.length;
  return WELCOME_SEARCH_SCOPES[(i + direction + n) % n]!;
}

export function parseRecentWelcomeSearches(raw: string | null): string[] {
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((q): q is string => typeof q === 'string' && q.trim() !== '').slice(0, WELCOME_SEARCH_RECENT_MAX);
  } catch {
    return [];
  }
}

export function readRecentWelcomeSearches(): string[] {
  return parseRecentWelcomeSearches(readStoredString(WELCOME_SEARCH_RECENT_STORAGE_KEY));
}

/** Trimmed, first, without its older copy, at most five. */
export function rememberWelcomeSearch(list: readonly string[], query: string): string[] {
  const q = query.trim();
  if (q === '') return [...list];
  return [q, ...list.filter((x) => x !== q)].slice(0, WELCOME_SEARCH_RECENT_MAX);
}

export function storeRecentWelcomeSearch(query: string): string[] {
  const next = rememberWelcomeSearch(readRecentWelcomeSearches(), query);
  writeStoredString(WELCOME_SEARCH_RECENT_STORAGE_KEY, JSON.stringify(next));
  return next;
}

export interface WelcomeSearchSlices {
  files: WelcomeFileSearchHit[];
  contents: WelcomeContentSearchHit[];
  filesInScope: boolean;
  contentsInScope: boolean;
}

export function sliceWelcomeSearchResults(
  scope: WelcomeSearchScope,
  files: readonly WelcomeFileSearchHit[],
  contents: readonly WelcomeContentSearchHit[],
): WelcomeSearchSlices {
  if (scope === 'file') return { files: [...files], contents: [], filesInScope: true, contentsInScope: false };
  if (scope === 'content') return { files: [], contents: [...contents], filesInScope: false, contentsInScope: true };
  return {
    files: files.slice(0, WELCOME_SEARCH_FILE_PREVIEW_LIMIT),
    contents: contents.slice(0, WELCOME_SEARCH_CONTENT_PREVIEW_LIMIT),
    filesInScope: true,
    contentsInScope: true,
  };
}

export type WelcomeSearchNavItem =
  | { type: 'recent-query'; query: string }
  | { type: 'file'; hit: WelcomeFileSearchHit }
  | { type: 'content'; hit: WelcomeContentSearchHit };

export function buildWelcomeSearchNavItems(queryEmpty: boolean, recent: readonly string[], slices: WelcomeSearchSlices): WelcomeSearchNavItem[] {
  if (queryEmpty) return recent.map((query) => ({ type: 'recent-query', query }));
  return [
    ...slices.files.map((hit): WelcomeSearchNavItem => ({ type: 'file', hit })),
    ...slices.contents.map((hit): WelcomeSearchNavItem => ({ type: 'content', hit })),
  ];
}

/** From none, down selects the first and up the last; otherwise one step, wrapping at both ends. */
export function moveWelcomeSearchActiveIndex(current: number, count: number, direction: 1 | -1): number {
  if (count <= 0) return -1;
  if (current < 0 || current >= count) return direction === 1 ? 0 : count - 1;
  return (current + direction + count) % count;
}

const MATCH_LABELS: Readonly<Record<string, string>> = {
  file_name: '文件名匹配',
  project_name: '项目名匹配',
  narrator: '讲述人匹配',
  recorded_at: '时间匹配',
  location: '地点匹配',
  subject: '主题匹配',
  transcriber: '转录人匹配',
};

export function welcomeSearchMatchLabel(field: string): string {
  return MATCH_LABELS[field] ?? '匹配';
}

/** The snippet cut in three around the match (an empty or broken range highlights nothing). */
export function splitWelcomeSearchSnippet(snippet: string, start: number, end: number): [string, string, string] {
  const chars = Array.from(snippet);
  const s = Math.max(0, Math.min(chars.length, Math.floor(start)));
  const e = Math.max(s, Math.min(chars.length, Math.floor(end)));
  if (!Number.isFinite(start) || !Number.isFinite(end) || e <= s) return [snippet, '', ''];
  return [chars.slice(0, s).join(''), chars.slice(s, e).join(''), chars.slice(e).join('')];
}
