// The welcome search: a debounced query sent to both search commands, the
// recent queries, the scope, and the keyboard navigation of the results.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { commandErrorMessage } from '../../ipc/commandError';
import type { WelcomeContentSearchHit, WelcomeFileSearchHit } from '../../ipc/types/welcomeSearch';
import { welcomeSearchContent, welcomeSearchFiles } from '../../ipc/welcomeSearchApi';
import type { ProjectControllerApi } from '../../contracts/projectController';
import {
  WELCOME_SEARCH_DEBOUNCE_MS,
  buildWelcomeSearchNavItems,
  cycleWelcomeSearchScope,
  moveWelcomeSearchActiveIndex,
  readRecentWelcomeSearches,
  readStoredWelcomeSearchScope,
  sliceWelcomeSearchResults,
  storeRecentWelcomeSearch,
  writeStoredWelcomeSearchScope,
  type WelcomeSearchNavItem,
  type WelcomeSearchScope,
  type WelcomeSearchSlices,
} from '../../services/welcome/welcomeSearch';

export interface WelcomeSearchController {
  scope: WelcomeSearchScope;
  setScope(scope: WelcomeSearchScope): void;
  cycleScope(direction: 1 | -1): void;
  query: string;
  setQuery(query: string): void;
  debouncedQuery: string;
  queryEmpty: boolean;
  open: boolean;
  setOpen(open: boolean): void;
  loading: boolean;
  error: string | null;
  fileResults: WelcomeFileSearchHit[];
  contentResults: WelcomeContentSearchHit[];
  slices: WelcomeSearchSlices;
  recentQueries: string[];
  navItems: WelcomeSearchNavItem[];
  activeIndex: number;
  setActiveIndex(index: number): void;
  showPanel: boolean;
  rootRef: RefObject<HTMLDivElement | null>;
  inputRef: RefObject<HTMLInputElement | null>;
  closeSearch(): void;
  handleInputKeyDown(e: KeyboardEvent<HTMLInputElement>): void;
  navigateToFileHub(hit: WelcomeFileSearchHit): void;
  openFileFromSearch(hit: WelcomeFileSearchHit): void;
  navigateToContentHit(hit: WelcomeContentSearchHit): void;
  activateNavItem(item: WelcomeSearchNavItem): void;
}

type Nav = Pick<ProjectControllerApi, 'loadProject' | 'openWorkspaceFile' | 'openWorkspaceFileAtSegment'>;

export function useWelcomeSearchController(nav: Nav): WelcomeSearchController {
  const [scope, setScopeState] = useState<WelcomeSearchScope>(readStoredWelcomeSearchScope);
  const [query, setQueryState] = useState('');
  const [debouncedQuery, setDebouncedQuery] = useState('');
  const [open, setOpenState] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [fileResults, setFileResults] = useState<WelcomeFileSearchHit[]>([]);
  const [contentResults, setContentResults] = useState<WelcomeContentSearchHit[]>([]);
  const [recentQueries, setRecentQueries] = useState<string[]>([]);
  const [activeIndex, setActiveIndex] = useState(-1);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const latestNav = useRef(nav);
  latestNav.current = nav;

  // Every change of the query restarts the wait.
  useEffect(() => {
    const timer = setTimeout(() => setDebouncedQuery(query.trim()), WELCOME_SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [query]);

  useEffect(() => {
    if (debouncedQuery === '') {
      setFileResults([]);
      setContentResults([]);
      setError(null);
      setLoading(false);
      return undefined;
    }
    let current = true;
    setLoading(true);
    setError(null);
    Promise.all([welcomeSearchFiles(debouncedQuery), welcomeSearchContent(debouncedQuery)]).then(
      ([files, contents]) => {
        if (!current) return;
        setFileResults(files);
        setContentResults(contents);
        setLoading(false);
      },
      (err: unknown) => {
        if (!current) return;
        setError(commandErrorMessage(err));
        setFileResults([]);
        setContentResults([]);
        setLoading(false);
      },
    );
    // An answer that arrives after the query changed again is dropped.
    return () => {
      current = false;
    };
  }, [debouncedQuery]);

  const queryEmpty = debouncedQuery === '';
  const slices = useMemo(() => sliceWelcomeSearchResults(scope, fileResults, contentResults), [scope, fileResults, contentResults]);
  const navItems = useMemo(() => buildWelcomeSearchNavItems(queryEmpty, recentQueries, slices), [queryEmpty, recentQueries, slices]);

  useEffect(() => setActiveIndex(-1), [navItems]);

  const setOpen = useCallback((next: boolean) => {
    setOpenState((was) => {
      if (next && !was) setRecentQueries(readRecentWelcomeSearches());
      return next;
    });
  }, []);

  const setScope = useCallback((next: WelcomeSearchScope) => {
    setScopeState(next);
    writeStoredWelcomeSearchScope(next);
    setActiveIndex(-1);
  }, []);

  const cycleScope = useCallback(
    (direction: 1 | -1) => {
      setScopeState((cur) => {
        const next = cycleWelcomeSearchScope(cur, direction);
        writeStoredWelcomeSearchScope(next);
        return next;
      });
      setActiveIndex(-1);
    },
    [],
  );

  const setQuery = useCallback(
    (next: string) => {
      setQueryState(next);
      setOpen(true);
    },
    [setOpen],
  );

  const closeSearch = useCallback(() => {
    setOpenState(false);
    setActiveIndex(-1);
  }, []);

  const clearQuery = () => {
    setQueryState('');
    setDebouncedQuery('');
  };

  const remember = (text: string) => setRecentQueries(storeRecentWelcomeSearch(text));

  const navigateToFileHub = (hit: WelcomeFileSearchHit) => {
    closeSearch();
    clearQuery();
    remember(hit.file_name);
    void latestNav.current.loadProject(hit.project_id);
  };

  const openFileFromSearch = (hit: WelcomeFileSearchHit) => {
    closeSearch();
    const q = debouncedQuery || hit.file_name;
    clearQuery();
    remember(q);
    void latestNav.current.openWorkspaceFile(hit.project_id, hit.file_id);
  };

  const navigateToContentHit = (hit: WelcomeContentSearchHit) => {
    closeSearch();
    const q = debouncedQuery;
    clearQuery();
    remember(q);
    void latestNav.current.openWorkspaceFileAtSegment(hit.project_id, hit.file_id, hit.segment_idx);
  };

  const activateNavItem = (item: WelcomeSearchNavItem) => {
    if (item.type === 'recent-query') {
      setQueryState(item.query);
      setOpen(true);
      setActiveIndex(-1);
    } else if (item.type === 'file') navigateToFileHub(item.hit);
    else navigateToContentHit(item.hit);
  };

  const handleInputKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      closeSearch();
      e.currentTarget.blur();
    } else if (e.key === 'Tab' && open) {
      e.preventDefault();
      cycleScope(e.shiftKey ? -1 : 1);
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!open) setOpen(true);
      setActiveIndex((i) => moveWelcomeSearchActiveIndex(i, navItems.length, e.key === 'ArrowDown' ? 1 : -1));
    } else if (e.key === 'Enter') {
      const item = navItems[activeIndex];
      if (item) {
        e.preventDefault();
        activateNavItem(item);
      }
    }
  };

  return {
    scope,
    setScope,
    cycleScope,
    query,
    setQuery,
    debouncedQuery,
    queryEmpty,
    open,
    setOpen,
    loading,
    error,
    fileResults,
    contentResults,
    slices,
    recentQueries,
    navItems,
    activeIndex,
    setActiveIndex,
    showPanel: open,
    rootRef,
    inputRef,
    closeSearch,
    handleInputKeyDown,
    navigateToFileHub,
    openFileFromSearch,
    navigateToContentHit,
    activateNavItem,
  };
}
