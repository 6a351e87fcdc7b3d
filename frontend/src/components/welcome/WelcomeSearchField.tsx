// The welcome search field and its drop-down panel: scope chips, then the
// recent queries or the results.
import { IconSearch } from '@tabler/icons-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useCspLayout } from '../CspLayout';
import { ACTIVITY_INBOX_CLOSE_EVENT } from '../../services/ui/activityFeed';
import {
  WELCOME_SEARCH_SCOPES,
  WELCOME_SEARCH_SCOPE_LABELS,
  splitWelcomeSearchSnippet,
  welcomeSearchMatchLabel,
} from '../../services/welcome/welcomeSearch';
import { formatMediaTime } from '../../utils/formatMediaTime';
import { formatFileTime } from '../library/projectFileDisplay';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { useWelcomeSearchController, type WelcomeSearchController } from './useWelcomeSearchController';

export interface WelcomeSearchFieldProps {
  search: WelcomeSearchController;
  disabled?: boolean;
}

const itemId = (i: number) => `welcome-search-item-${i}`;

export function WelcomeSearchField({ search: s, disabled = false }: WelcomeSearchFieldProps) {
  // A press outside the field and its panel closes the panel (seen before anything stops it).
  const panelRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!s.open) return undefined;
    const onDown = (e: PointerEvent) => {
      const t = e.target instanceof Node ? e.target : null;
      if (t && (s.rootRef.current?.contains(t) || panelRef.current?.contains(t))) return;
      s.closeSearch();
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => document.removeEventListener('pointerdown', onDown, true);
  }, [s.open, s.rootRef, s.closeSearch]);

  useEffect(() => {
    if (s.activeIndex < 0) return;
    document.getElementById(itemId(s.activeIndex))?.scrollIntoView?.({ block: 'nearest' });
  }, [s.activeIndex]);

  const { files, contents, filesInScope, contentsInScope } = s.slices;
  let index = 0;
  const nextIndex = () => index++;

  const body = () => {
    if (s.loading) return <p className="welcome-search__status">搜索中...</p>;
    if (s.error) return <p className="welcome-search__status welcome-search__status--warn">{s.error}</p>;
    if (s.queryEmpty) {
      if (s.recentQueries.length === 0) return <p className="welcome-search__status">输入关键词，同时搜索文件名与转写正文</p>;
      return (
        <>
          <h4 className="welcome-search__heading">最近搜索</h4>
          <ul className="welcome-search__rows" role="listbox" aria-label="最近搜索">
            {s.recentQueries.map((q) => {
              const i = nextIndex();
              return (
                <li
                  key={q}
                  id={itemId(i)}
                  role="option"
                  aria-selected={i === s.activeIndex}
                  className={`welcome-search__row${i === s.activeIndex ? ' welcome-search__row--active' : ''}`}
                  onPointerEnter={() => s.setActiveIndex(i)}
                  onClick={() => s.activateNavItem({ type: 'recent-query', query: q })}
                >
                  <IconSearch size={14} aria-hidden="true" />
                  <span>{q}</span>
                </li>
              );
            })}
          </ul>
        </>
      );
    }
    if (files.length === 0 && contents.length === 0) {
      return (
        <>
          {filesInScope ? <p className="welcome-search__status">无匹配项目或文件</p> : null}
          {contentsInScope ? <p className="welcome-search__status">无匹配语段</p> : null}
        </>
      );
    }
    return (
      <>
        {filesInScope ? (
          files.length > 0 ? (
            <>
              <h4 className="welcome-search__heading">文件</h4>
              <ul className="welcome-search__rows" role="listbox" aria-label="文件">
                {files.map((hit) => {
                  const i = nextIndex();
                  return (
                    <li
                      key={`f:${hit.project_id}:${hit.file_id}`}
                      id={itemId(i)}
                      role="option"
                      aria-selected={i === s.activeIndex}
                      data-file-id={hit.file_id}
                      className={`welcome-search__row welcome-search__row--file${i === s.activeIndex ? ' welcome-search__row--active' : ''}`}
                      onPointerEnter={() => s.setActiveIndex(i)}
                      onClick={() => s.navigateToFileHub(hit)}
                    >
                      <span className="welcome-search__text">
                        <span className="welcome-search__title">{hit.file_name}</span>
                        <span className="welcome-search__meta">
                          {[hit.project_name, welcomeSearchMatchLabel(hit.matched_field), formatFileTime(hit.updated_at_ms)].join(' · ')}
                        </span>
                      </span>
                      <button
                        type="button"
                        className="btn btn--small welcome-search__open"
                        onClick={(e) => {
                          e.stopPropagation();
                          s.openFileFromSearch(hit);
                        }}
                      >
                        打开
                      </button>
                    </li>
                  );
                })}
              </ul>
            </>
          ) : (
            <p className="welcome-search__status">无文件名或元信息匹配</p>
          )
        ) : null}
        {contentsInScope ? (
          contents.length > 0 ? (
            <>
              <h4 className="welcome-search__heading">转写正文</h4>
              <ul className="welcome-search__rows" role="listbox" aria-label="转写正文">
                {contents.map((hit) => {
                  const i = nextIndex();
                  const [before, match, after] = splitWelcomeSearchSnippet(hit.snippet, hit.char_start, hit.char_end);
                  return (
                    <li
                      key={`c:${hit.file_id}:${hit.segment_idx}`}
                      id={itemId(i)}
                      role="option"
                      aria-selected={i === s.activeIndex}
                      data-file-id={hit.file_id}
                      data-segment-idx={hit.segment_idx}
                      className={`welcome-search__row welcome-search__row--content${i === s.activeIndex ? ' welcome-search__row--active' : ''}`}
                      onPointerEnter={() => s.setActiveIndex(i)}
                      onClick={() => s.navigateToContentHit(hit)}
                    >
                      <span className="welcome-search__text">
                        <span className="welcome-search__snippet">
                          {before}
                          {match ? <mark className="match-text">{match}</mark> : null}
                          {after}
                        </span>
                        <span className="welcome-search__meta">{`${hit.project_name} / ${hit.file_name} · ${formatMediaTime(hit.start_sec)}`}</span>
                      </span>
                    </li>
                  );
                })}
              </ul>
            </>
          ) : (
            <p className="welcome-search__status">无正文匹配</p>
          )
        ) : null}
      </>
    );
  };

  return (
    <div className="welcome-search" ref={s.rootRef}>
      <div className="welcome-search__box">
        <IconSearch size={16} aria-hidden="true" className="welcome-search__icon" />
        <input
          ref={s.inputRef}
          className="field welcome-search__input"
          type="search"
          placeholder="搜索文件与转写内容…"
          aria-label="搜索文件与转写内容"
          role="combobox"
          aria-expanded={s.showPanel}
          aria-controls={s.showPanel ? 'welcome-search-panel' : undefined}
          aria-activedescendant={s.showPanel && s.activeIndex >= 0 ? itemId(s.activeIndex) : undefined}
          autoComplete="off"
          disabled={disabled}
          value={s.query}
          onFocus={() => {
            window.dispatchEvent(new Event(ACTIVITY_INBOX_CLOSE_EVENT));
            s.setOpen(true);
          }}
          onChange={(e) => s.setQuery(e.currentTarget.value)}
          onKeyDown={s.handleInputKeyDown}
        />
      </div>
      {s.showPanel ? (
        <SearchPanelPortal anchor={s.rootRef.current} panelRef={panelRef}>
          <div className="welcome-search__scopes">
            <div className="welcome-search__chips" role="radiogroup" aria-label="结果筛选">
              {WELCOME_SEARCH_SCOPES.map((scope) => (
                <button
                  key={scope}
                  type="button"
                  role="radio"
                  aria-checked={s.scope === scope}
                  tabIndex={-1}
                  className={`welcome-search__chip${s.scope === scope ? ' welcome-search__chip--active' : ''}`}
                  disabled={disabled}
                  onClick={() => s.setScope(scope)}
                >
                  {WELCOME_SEARCH_SCOPE_LABELS[scope]}
                </button>
              ))}
            </div>
            <span className="welcome-search__hint">Tab 切换筛选</span>
          </div>
          <div className="welcome-search__results">{body()}</div>
        </SearchPanelPortal>
      ) : null}
    </div>
  );
}

interface PanelPlace {
  top: number;
  left: number;
  width: number;
}

const SEARCH_PANEL_LAYER = 60;
const SEARCH_PANEL_MIN_WIDTH = 420;

function placeUnder(anchor: HTMLElement): PanelPlace {
  const r = anchor.getBoundingClientRect();
  const width = Math.max(r.width, SEARCH_PANEL_MIN_WIDTH);
  const left = Math.max(8, Math.min(r.right - width, window.innerWidth - width - 8));
  return { top: Math.round(r.bottom + 4), left: Math.round(left), width: Math.round(width) };
}

/** The panel lives in the body (the ledger clips its content) and follows the field. */
function SearchPanelPortal({ anchor, panelRef, children }: { anchor: HTMLElement | null; panelRef: { current: HTMLDivElement | null }; children: ReactNode }) {
  const [place, setPlace] = useState<PanelPlace | null>(() => (anchor ? placeUnder(anchor) : null));
  useLayoutEffect(() => {
    if (!anchor) return undefined;
    const follow = () => setPlace(placeUnder(anchor));
    follow();
    window.addEventListener('resize', follow);
    window.addEventListener('scroll', follow, true);
    return () => {
      window.removeEventListener('resize', follow);
      window.removeEventListener('scroll', follow, true);
    };
  }, [anchor]);
  const layoutRef = useCspLayout<HTMLDivElement>(
    place ? { top: `${place.top}px`, left: `${place.left}px`, width: `${place.width}px`, zIndex: SEARCH_PANEL_LAYER } : {},
  );
  const setRef = useCallback(
    (el: HTMLDivElement | null) => {
      panelRef.current = el;
      layoutRef(el);
    },
    [panelRef, layoutRef],
  );
  if (!place) return null;
  return createPortal(
    <div
      ref={setRef}
      id="welcome-search-panel"
      className="welcome-search__panel"
      role="region"
      aria-label="搜索结果"
      // A press inside the panel keeps the focus in the field.
      onMouseDown={(e) => e.preventDefault()}
    >
      {children}
    </div>,
    document.body,
  );
}

/** The slot's content: the field with its own controller. */
export function WelcomeSearch({ controller }: { controller: ProjectControllerApi }) {
  const search = useWelcomeSearchController(controller);
  return <WelcomeSearchField search={search} />;
}
