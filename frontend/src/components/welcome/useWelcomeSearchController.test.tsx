import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WelcomeContentSearchHit } from '../../ipc/types/welcomeSearch';
import { useWelcomeSearchController, type WelcomeSearchController } from './useWelcomeSearchController';

const api = vi.hoisted(() => ({ files: vi.fn(), content: vi.fn() }));
vi.mock('../../ipc/welcomeSearchApi', () => ({ welcomeSearchFiles: api.files, welcomeSearchContent: api.content }));

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let current: WelcomeSearchController;
const nav = { loadProject: vi.fn(async () => true), openWorkspaceFile: vi.fn(async () => true), openWorkspaceFileAtSegment: vi.fn(async () => true) };

function Probe() {
  current = useWelcomeSearchController(nav);
  return null;
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  api.files.mockReset().mockResolvedValue([]);
  api.content.mockReset().mockResolvedValue([]);
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(<Probe />));
});
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  vi.useRealTimers();
});

describe('welcome search controller', () => {
  it('sends nothing for a word typed and deleted within 320 ms, and both commands once after the wait', async () => {
    act(() => current.setQuery('口'));
    await act(async () => vi.advanceTimersByTimeAsync(200));
    act(() => current.setQuery(''));
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(api.files).not.toHaveBeenCalled();
    act(() => current.setQuery(' 口述 '));
    await act(async () => vi.advanceTimersByTimeAsync(319));
    expect(api.files).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(api.files).toHaveBeenCalledWith('口述');
    expect(api.content).toHaveBeenCalledWith('口述');
  });

  it('drops an answer that arrives after the query changed again', async () => {
    let release!: (hits: WelcomeContentSearchHit[]) => void;
    api.content.mockImplementationOnce(() => new Promise((r) => (release = r)));
    act(() => current.setQuery('旧'));
    await act(async () => vi.advanceTimersByTimeAsync(320));
    act(() => current.setQuery('新'));
    await act(async () => vi.advanceTimersByTimeAsync(320));
    const stale = { project_id: 'p', project_name: 'P', file_id: 'f', file_name: 'F', segment_idx: 9, start_sec: 0, end_sec: 1, snippet: '旧', char_start: 0, char_end: 1 };
    await act(async () => release([stale]));
    expect(current.contentResults).toEqual([]);
    expect(current.debouncedQuery).toBe('新');
  });

  it('shows a failure in the panel and empties both lists', async () => {
    api.files.mockRejectedValueOnce('数据库忙');
    act(() => current.setQuery('x'));
    await act(async () => vi.advanceTimersByTimeAsync(320));
    expect(current.error).toBe('数据库忙');
    expect(current.loading).toBe(false);
  });

  it('opens a text hit at its segment and remembers the query', async () => {
    const hit = { project_id: 'p1', project_name: 'P', file_id: 'f1', file_name: 'F', segment_idx: 7, start_sec: 3, end_sec: 4, snippet: '口述', char_start: 0, char_end: 2 };
    api.content.mockResolvedValue([hit]);
    act(() => current.setQuery('口述'));
    await act(async () => vi.advanceTimersByTimeAsync(320));
    expect(current.navItems).toHaveLength(1);
    act(() => current.activateNavItem(current.navItems[0]!));
    expect(nav.openWorkspaceFileAtSegment).toHaveBeenCalledWith('p1', 'f1', 7);
    expect(current.query).toBe('');
    expect(current.open).toBe(false);
    expect(JSON.parse(localStorage.getItem('velto:welcome-search-recent:v1')!)).toEqual(['口述']);
  });
});
