// The find and replace panel and its replace-all preview.
import { IconArrowDown, IconArrowUp, IconSearch } from '@tabler/icons-react';
import { memo, useEffect, useRef } from 'react';
import {
  buildMatchDisplaySnippet,
  FIND_INPUT_ID,
  previewRowSnippets,
  FIND_REPLACE_LAYOUT_REV,
  FIND_REPLACE_PANEL_ID,
  FIND_REPLACE_PREVIEW_PANEL_ID,
  findMatchRowId,
  REPLACE_INPUT_ID,
  replaceAllMemoryNote,
  resolveFindReplacePanelBounds,
} from '../../../services/editor/segmentFindReplace';
import { CompactFloatingDialog } from '../../ui/CompactFloatingDialog';
import { FloatingPanelSegmentList, FloatingPanelSegmentRow } from '../../ui/dialogPieces';
import { FindReplaceMatchText } from './FindReplaceMatchText';
import type { FindReplacePanelState, FindReplacePreviewState } from './findReplaceTypes';
import { isFindPanelKeyboardClaimed, moveFocusInFindPanel } from './findPanelKeyboard';
import { isTranscriptEditorCoreTarget } from '../core/transcriptEditorDom';
import { useFindReplaceController, type FindReplaceControllerApi } from './useFindReplaceController';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import { useCommitCount } from '../../../hooks/useCommitCount';

/** The frame both find panels share: bounds from the window, closable unless a replace is running. */
function findPanelFrame(api: FindReplaceControllerApi, width: 'defaultWidth' | 'previewWidth') {
  const bounds = resolveFindReplacePanelBounds(window.innerWidth, window.innerHeight);
  return {
    findReplacePreset: true,
    fitKind: 'autoFit' as const,
    layoutRev: FIND_REPLACE_LAYOUT_REV,
    defaultWidth: bounds[width],
    fallbackHeight: 360,
    minWidth: bounds.minWidth,
    minHeight: bounds.minHeight,
    maxWidth: bounds.maxWidth,
    maxHeight: bounds.maxHeight,
    canClose: () => !api.busy,
  };
}

export function findReplaceStatusText(s: FindReplacePanelState): string {
  if (s.searchPending) return '搜索中…';
  if (!s.searchCommitted) return '尚未查找';
  if (s.matchCount === 0) return '无匹配';
  return `第 ${s.activeMatchIndex + 1}/${s.matchCount} 处 · 点击行定位语段`;
}

export function replaceAllPreviewIntro(s: Pick<FindReplacePreviewState, 'matchCount' | 'findText' | 'replaceText'>): string {
  const to = s.replaceText === '' ? '（空）' : s.replaceText;
  const memory = replaceAllMemoryNote(s.findText, s.replaceText);
  const after = !memory ? '确认后将自动保存。' : memory.ok ? `确认后将自动保存，并把「${memory.before}」→「${memory.after}」纳入纠错记忆。` : `确认后将自动保存；${memory.reason}`;
  return `将替换 ${s.matchCount} 处「${s.findText}」→「${to}」。${after}`;
}

function focusFind() {
  document.getElementById(FIND_INPUT_ID)?.focus();
}

/**
 * Enter, Shift+Enter and Ctrl/⌘+Enter act wherever the focus is while the
 * panel shows, but for a transcript that has the keyboard back; Tab keeps the
 * panel's order.
 */
function usePanelKeys(api: FindReplaceControllerApi, active: boolean) {
  const apiRef = useRef(api);
  apiRef.current = api;
  useEffect(() => {
    if (!active) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (moveFocusInFindPanel(e)) {
        e.stopPropagation();
        return;
      }
      if (e.key !== 'Enter' || e.isComposing || e.keyCode === 229 || e.altKey) return;
      // The transcript took the keyboard back (a click on a result): its Enter is its own.
      if (!isFindPanelKeyboardClaimed() && isTranscriptEditorCoreTarget(e.target)) return;
      const a = apiRef.current;
      const s = a.findReplaceDialog;
      if (s.phase !== 'panel' || a.busy) return;
      // The panel's own buttons keep their Enter.
      if (e.target instanceof HTMLButtonElement && e.target.closest('[data-find-replace-panel]')) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.ctrlKey || e.metaKey) {
        if (s.searchCommitted && s.matchCount > 0) a.findReplaceCurrent();
      } else if (e.shiftKey) {
        if (s.matchCount > 0) a.findReplaceGoPrev();
      } else if (!s.searchCommitted || s.searchPending) {
        if (s.findText.trim() !== '') a.findReplaceRunSearch();
      } else if (s.matchCount > 0) {
        a.findReplaceReplaceAndNext();
      }
      focusFind();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [active]);
}

function FindReplacePanel({ api, s }: { api: FindReplaceControllerApi; s: FindReplacePanelState }) {
  const hasMatches = s.searchCommitted && s.matchCount > 0;
  useEffect(() => {
    document.getElementById(findMatchRowId(s.activeMatchIndex))?.scrollIntoView({ block: 'nearest' });
  }, [s.activeMatchIndex]);
  return (
    <CompactFloatingDialog
      id={FIND_REPLACE_PANEL_ID}
      open
      title="查找替换"
      {...findPanelFrame(api, 'defaultWidth')}
      onClose={api.closeFindReplace}
      footer={
        <>
          <button type="button" className="btn btn--small" title="⌘Enter 替换当前" disabled={!hasMatches || api.busy} onClick={api.findReplaceCurrent}>
            替换当前
          </button>
          <button type="button" className="btn btn--small" title="Enter 替换并下一处" disabled={!hasMatches || api.busy} onClick={api.findReplaceReplaceAndNext}>
            替换并下一处
          </button>
          <button type="button" className="btn btn--small btn--primary" disabled={!hasMatches || api.busy} onClick={api.findReplaceRequestReplaceAll}>
            全部替换…
          </button>
        </>
      }
    >
      <div className="find-replace" data-find-replace-panel="">
        <label className="find-replace__field">
          <span className="find-replace__label">查找</span>
          <span className="find-replace__input-row">
            <input
              id={FIND_INPUT_ID}
              className="find-replace__input"
              type="text"
              value={s.findText}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => api.setFindReplaceFindText(e.target.value)}
            />
            <button type="button" className="icon-button icon-button--small" aria-label="查找" title="查找" disabled={s.findText.trim() === ''} onClick={api.findReplaceRunSearch}>
              <IconSearch size={14} aria-hidden />
            </button>
            <button type="button" className="icon-button icon-button--small" aria-label="上一处 (Shift+Enter)" title="上一处 (Shift+Enter)" disabled={!hasMatches} onClick={api.findReplaceGoPrev}>
              <IconArrowUp size={14} aria-hidden />
            </button>
            <button type="button" className="icon-button icon-button--small" aria-label="下一处" title="下一处" disabled={!hasMatches} onClick={api.findReplaceGoNext}>
              <IconArrowDown size={14} aria-hidden />
            </button>
          </span>
        </label>
        <label className="find-replace__field">
          <span className="find-replace__label">替换为（可留空）</span>
          <input
            id={REPLACE_INPUT_ID}
            className="find-replace__input"
            type="text"
            value={s.replaceText}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => api.setFindReplaceReplaceText(e.target.value)}
          />
        </label>
        <p className="find-replace__status" aria-live="polite">
          {findReplaceStatusText(s)}
        </p>
        {s.searchCommitted && !s.searchPending && s.matchCount === 0 ? (
          <p className="find-replace__empty">未找到匹配「{s.committedFindQuery}」的语段。</p>
        ) : null}
        <div className="find-replace__results">
          <FloatingPanelSegmentList count={s.resultItems.length}>
            {s.resultItems.map((m) => (
              <FloatingPanelSegmentRow
                key={m.globalIndex}
                id={findMatchRowId(m.globalIndex)}
                number={m.segmentNumber}
                active={m.globalIndex === s.activeMatchIndex}
                body={<FindReplaceMatchText snippet={buildMatchDisplaySnippet(m.segmentText, m.charStart, m.charEnd)} />}
                onClick={() => api.findReplaceSelectMatch(m.globalIndex)}
              />
            ))}
          </FloatingPanelSegmentList>
        </div>
      </div>
    </CompactFloatingDialog>
  );
}

function ReplaceAllPreview({ api, s }: { api: FindReplaceControllerApi; s: FindReplacePreviewState }) {
  return (
    <CompactFloatingDialog
      id={FIND_REPLACE_PREVIEW_PANEL_ID}
      open
      title="全部替换预览"
      {...findPanelFrame(api, 'previewWidth')}
      onClose={api.findReplaceCancelReplaceAllPreview}
      footer={
        <>
          <button type="button" className="btn btn--small" disabled={api.busy} onClick={api.findReplaceCancelReplaceAllPreview}>
            返回
          </button>
          <button type="button" className="btn btn--small btn--primary" disabled={api.busy || s.matchCount === 0} onClick={() => void api.findReplaceConfirmReplaceAll()}>
            确认替换并保存
          </button>
        </>
      }
    >
      <div className="find-replace" data-find-replace-panel="">
        <p className="find-replace__intro">{replaceAllPreviewIntro(s)}</p>
        <div className="find-replace__results find-replace__results--preview">
          <FloatingPanelSegmentList count={s.rows.length}>
            {s.rows.map((r) => {
              const cut = previewRowSnippets(r);
              return (
                <FloatingPanelSegmentRow
                  key={r.match.globalIndex}
                  number={r.segmentNumber}
                  wrap
                  body={
                    <span className="find-replace__preview-row">
                      <FindReplaceMatchText snippet={cut.before} mark="struck" />
                      <span className="find-replace__arrow">→</span>
                      <FindReplaceMatchText snippet={cut.after} mark="inserted" />
                    </span>
                  }
                />
              );
            })}
          </FloatingPanelSegmentList>
        </div>
      </div>
    </CompactFloatingDialog>
  );
}

/** The panel with its controller: mounted with the editor, it follows the workspace on its own. */
export const FindReplaceHost = memo(function FindReplaceHost({ controller }: { controller: ProjectControllerApi }) {
  useCommitCount('findReplace');
  const api = useFindReplaceController(controller);
  return <FindReplaceDialog api={api} />;
});

export function FindReplaceDialog({ api }: { api: FindReplaceControllerApi }) {
  const s = api.findReplaceDialog;
  usePanelKeys(api, s.phase === 'panel');
  if (s.phase === 'panel') return <FindReplacePanel api={api} s={s} />;
  if (s.phase === 'replaceAllPreview') return <ReplaceAllPreview api={api} s={s} />;
  return null;
}
