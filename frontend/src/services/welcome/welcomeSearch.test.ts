import { beforeEach, describe, expect, it } from 'vitest';
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from '../../ipc/types/welcomeSearch';
import {
  LEGACY_WELCOME_SEARCH_MODE_STORAGE_KEY,
  WELCOME_SEARCH_RECENT_STORAGE_KEY,
  WELCOME_SEARCH_SCOPE_STORAGE_KEY,
  buildWelcomeSearchNavItems,
  cycleWelcomeSearchScope,
  moveWelcomeSearchActiveIndex,
  parseRecentWelcomeSearches,
  readStoredWelcomeSearchScope,
  rememberWelcomeSearch,
  sliceWelcomeSearchResults,
  splitWelcomeSearchSnippet,
  storeRecentWelcomeSearch,
  welcomeSearchMatchLabel,
  writeStoredWelcomeSearchScope,
} from './welcomeSearch';

const fileHit = (i: number): WelcomeFileSearchHit => ({
  project_id: 'p',
  project_name: '项目',
  file_id: `f${i}`,
  file_name: `访谈${i}.wav`,
  updated_at_ms: 0,
  matched_field: 'file_name',
});
const contentHit = (i: number): WelcomeContentSearchHit => ({
  project_id: 'p',
  project_name: '项目',
  file_id: 'f',
  file_name: 'a.wav',
  segment_idx: i,
  start_sec: i,
  end_sec: i + 1,
  snippet: '',
  char_start: 0,
  char_end: 0,
});

describe('scope', () => {
  beforeEach(() => localStorage.clear());

  it('cycles all → file → content → all, and back', () => {
    expect(cycleWelcomeSearchScope('all', 1)).toBe('file');
    expect(cycleWelcomeSearchScope('file', 1)).toBe('content');
    expect(cycleWelcomeSearchScope('content', 1)).toBe('all');
    expect(cycleWelcomeSearchScope('all', -1)).toBe('content');
  });

  it.each([
    [null, null, 'all'],
    [null, 'content', 'content'],
    [null, 'bogus', 'all'],
    ['file', 'content', 'file'],
    ['garbage', 'content', 'all'],
  ])('stored %j with legacy %j reads as %s', (current, legacy, expected) => {
    if (current !== null) localStorage.setItem(WELCOME_SEARCH_SCOPE_STORAGE_KEY, current);
    if (legacy !== null) localStorage.setItem(LEGACY_WELCOME_SEARCH_MODE_STORAGE_KEY, legacy);
    expect(readStoredWelcomeSearchScope()).toBe(expected);
  });

  it('uses the legacy scope until one is chosen, which then goes under the new key', () => {
    localStorage.setItem(LEGACY_WELCOME_SEARCH_MODE_STORAGE_KEY, 'content');
    expect(readStoredWelcomeSearchScope()).toBe('content');
    writeStoredWelcomeSearchScope('file');
    expect(localStorage.getItem(WELCOME_SEARCH_SCOPE_STORAGE_KEY)).toBe('file');
    expect(readStoredWelcomeSearchScope()).toBe('file');
  });
});

describe('recent queries', () => {
  beforeEach(() => localStorage.clear());

  it('moves a repeated query to the front, drops the oldest past five, ignores blanks', () => {
    expect(rememberWelcomeSearch(['a', 'b', 'c'], ' b ')).toEqual(['b', 'a', 'c']);
    expect(rememberWelcomeSearch(['1', '2', '3', '4', '5'], '6')).toEqual(['6', '1', '2', '3', '4']);
    expect(rememberWelcomeSearch(['a'], '   ')).toEqual(['a']);
  });

  it.each([
    ['not json', []],
    ['{"a":1}', []],
    ['["x", " ", 3, "y"]', ['x', 'y']],
    [null, []],
  ])('reads %j as %j', (raw, expected) => {
    expect(parseRecentWelcomeSearches(raw)).toEqual(expected);
  });

  it('stores them newest first', () => {
    storeRecentWelcomeSearch('张三');
    storeRecentWelcomeSearch('口述');
    expect(JSON.parse(localStorage.getItem(WELCOME_SEARCH_RECENT_STORAGE_KEY)!)).toEqual(['口述', '张三']);
  });
});

describe('results', () => {
  const files = Array.from({ length: 12 }, (_, i) => fileHit(i));
  const contents = Array.from({ length: 30 }, (_, i) => contentHit(i));

  it('shows 5 and 10 under "all", every file hit under "仅文件"', () => {
    const all = sliceWelcomeSearchResults('all', files, contents);
    expect([all.files.length, all.contents.length]).toEqual([5, 10]);
    const onlyFiles = sliceWelcomeSearchResults('file', files, contents);
    expect([onlyFiles.files.length, onlyFiles.contents.length, onlyFiles.contentsInScope]).toEqual([12, 0, false]);
    const onlyText = sliceWelcomeSearchResults('content', files, contents);
    expect([onlyText.files.length, onlyText.contents.length]).toEqual([0, 30]);
  });

  it('navigates recent queries with an empty query, else files then text', () => {
    const slices = sliceWelcomeSearchResults('all', files.slice(0, 2), contents.slice(0, 1));
    expect(buildWelcomeSearchNavItems(true, ['q'], slices)).toEqual([{ type: 'recent-query', query: 'q' }]);
    expect(buildWelcomeSearchNavItems(false, ['q'], slices).map((i) => i.type)).toEqual(['file', 'file', 'content']);
  });

  it.each([
    [-1, 3, 1, 0],
    [-1, 3, -1, 2],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, 1, 2],
    [-1, 0, 1, -1],
  ] as const)('from %i of %i by %i → %i', (from, count, dir, to) => {
    expect(moveWelcomeSearchActiveIndex(from, count, dir)).toBe(to);
  });

  it('labels the matched field and cuts the snippet around the match', () => {
    expect(welcomeSearchMatchLabel('narrator')).toBe('讲述人匹配');
    expect(welcomeSearchMatchLabel('whatever')).toBe('匹配');
    expect(splitWelcomeSearchSnippet('…前文口述历史后文', 3, 7)).toEqual(['…前文', '口述历史', '后文']);
    expect(splitWelcomeSearchSnippet('𠀀a访谈', 2, 4)).toEqual(['𠀀a', '访谈', '']);
    expect(splitWelcomeSearchSnippet('无匹配', 0, 0)).toEqual(['无匹配', '', '']);
  });
});
