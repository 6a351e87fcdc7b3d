// The find and replace panel's controller: the debounced search over the
// open file's segments, single replacements through the editor, and replace
// all with its preview, one undo step and one save.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import type { EditorView } from '@codemirror/view';
import type { SegmentDto } from '../../../ipc/types/project';
import type { ProjectControllerApi } from '../../../contracts/projectController';
import {
  buildFindMatchListItems,
  buildReplaceAllPreviewRows,
  collectLiteralFindMatches,
  FIND_INPUT_ID,
  FIND_SEARCH_DEBOUNCE_MS,
  findReplaceBlockReason,
  nextMatchAfterReplace,
  replaceAllDoneToast,
  replaceAllExplicitPair,
  replaceAllMatches,
  replaceRange,
  type FindMatch,
} from '../../../services/editor/segmentFindReplace';
import { withManualTranscribeStage } from '../../../services/editor/segmentStagePersist';
import { toast } from '../../../services/ui/toast';
import { closeEditorDialog, editorDialogsStore } from '../../../stores/editorDialogsStore';
import {
  dispatchTranscriptApplyTextsBulk,
  dispatchTranscriptFocusFindMatch,
  dispatchTranscriptPanelHighlight,
  dispatchTranscriptReplaceCharRange,
} from '../core/transcriptEditorViewHandle';
import { flushPendingOnDocChangedProjection } from '../core/onDocChanged';
import { dropParkedTranscriptSelection, takeParkedTranscriptSelection } from '../core/parkedSelection';
import { segmentCharRangeToDocRange } from '../core/segmentCharRange';
import { isTranscriptSegmentVisible } from '../core/filterLineVisibility';
import { getTranscriptEditorView } from '../core/transcriptEditorViewRegistry';
import { registerFindReplaceOpener, registerFindReplaceReseed } from './findReplaceOpen';
import { useControllerState } from '../../../hooks/useControllerState';
import { findFieldCanTakeFocus, focusFindField, isFindPanelKeyboardTypedInto, releaseFindPanelKeyboard, setFindPanelTextSink } from './findPanelKeyboard';
import type { FindReplaceDialogState, FindReplacePanelState } from './findReplaceTypes';

export const REPLACE_ALL_SAVE_FAILED_TEXT = '已全部替换，但保存失败，请稍后手动保存以写入纠错记忆';

type Controller = Pick<
  ProjectControllerApi,
  | 'subscribe'
  | 'busy'
  | 'currentFileId'
  | 'segments'
  | 'getCurrentSegmentsSnapshot'
  | 'publishTextBulk'
  | 'pushUndo'
  | 'updateSegmentText'
  | 'setSelectedIdx'
  | 'saveSegments'
>;

export interface FindReplaceControllerApi {
  canFindReplace: boolean;
  findReplaceBlockReason: string | null;
  findReplaceDialog: FindReplaceDialogState;
  findReplaceEditorHighlight: { segmentIdx: number; charStart: number; charEnd: number } | null;
  setFindReplaceFindText(text: string): void;
  setFindReplaceReplaceText(text: string): void;
  findReplaceRunSearch(): void;
  findReplaceSelectMatch(globalIndex: number): void;
  findReplaceGoNext(): void;
  findReplaceGoPrev(): void;
  findReplaceCurrent(): void;
  findReplaceReplaceAndNext(): void;
  findReplaceRequestReplaceAll(): void;
  findReplaceConfirmReplaceAll(): Promise<void>;
  findReplaceCancelReplaceAllPreview(): void;
  closeFindReplace(): void;
  busy: boolean;
}

const emptyPanel = (findText: string, replaceText: string): FindReplacePanelState => ({
  phase: 'panel',
  findText,
  committedFindQuery: '',
  searchCommitted: false,
  searchPending: false,
  replaceText,
  activeMatchIndex: -1,
  matchCount: 0,
  resultItems: [],
});

const FOCUS_FIND_MAX_FRAMES = 30;

/** Moves the focus into the find field as soon as it is on the page (the panel may render a frame or two later). */
function focusFindInput(selectAll: boolean): void {
  let frames = 0;
  const attempt = () => {
    const input = document.getElementById(FIND_INPUT_ID) as HTMLInputElement | null;
    if (input && findFieldCanTakeFocus()) focusFindField(input, selectAll && !isFindPanelKeyboardTypedInto());
    else if (++frames < FOCUS_FIND_MAX_FRAMES) requestAnimationFrame(attempt);
  };
  attempt();
}

/** Where the panel's active match is: the caret goes to its end when the transcript takes the keyboard. */
type Located = { segmentIdx: number; charStart: number; charEnd: number };

/**
 * The caret at the end of the match, the view on it, the segment selected.
 * Not in a row the list filter hides: the caret cannot stay there, and the
 * next key would land at the start of the next row shown.
 */
function caretAtMatchEnd(c: Pick<Controller, 'setSelectedIdx'>, view: EditorView, m: Located): boolean {
  if (!isTranscriptSegmentVisible(view.state, m.segmentIdx)) return false;
  const range = segmentCharRangeToDocRange(view.state, m.segmentIdx, m.charStart, m.charEnd);
  if (!range) return false;
  c.setSelectedIdx(m.segmentIdx);
  view.dispatch({ selection: { anchor: range.to }, scrollIntoView: true });
  return true;
}

/**
 * The panel closed: the transcript takes the keyboard again, so the next key
 * lands in it. After a search that located a match the caret is at that
 * match's end; otherwise it is where it was when the panel took the keyboard
 * (mapped through the edits made meanwhile). Not when another dialog took the
 * focus, or the user moved it out of the panel elsewhere.
 */
function handBackKeyboard(c: Pick<Controller, 'setSelectedIdx'>, located: Located | null): void {
  const view = getTranscriptEditorView();
  if (!view) return;
  const parked = takeParkedTranscriptSelection(view);
  const active = document.activeElement;
  const focusIsFree = active === null || active === document.body || !active.isConnected || active.closest('[data-panel-id^="find-replace"]') !== null;
  if (!focusIsFree || editorDialogsStore.getState().open !== null) return;
  const placed = located !== null && caretAtMatchEnd(c, view, located);
  if (!placed && parked && parked.segmentIdx >= 0) {
    c.setSelectedIdx(parked.segmentIdx);
    view.dispatch({ selection: parked.selection, scrollIntoView: true });
  }
  view.focus();
}

/** Why the panel cannot open now, or null. */
export function findReplaceBlockOf(c: Pick<Controller, 'currentFileId' | 'busy' | 'segments'>): string | null {
  return findReplaceBlockReason({ hasFile: !!c.currentFileId, busy: c.busy, segmentCount: c.segments.length });
}

export function useFindReplaceController(c: Controller): FindReplaceControllerApi {
  const cRef = useRef(c);
  cRef.current = c;
  const [state, setState] = useState<FindReplaceDialogState>({ phase: 'closed' });
  const stateRef = useRef(state);
  stateRef.current = state;
  const debounce = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The panel's state while the preview shows, for "返回".
  const beforePreview = useRef<FindReplacePanelState | null>(null);
  const [saving, setSaving] = useState(false);
  // The panel has been put up since it was last closed: its close hands the keyboard back.
  const shown = useRef(false);
  // The match the panel shows as active, kept through the close that clears the state.
  const located = useRef<Located | null>(null);

  const blockReason = useControllerState(c, findReplaceBlockOf);
  const busy = useControllerState(c, (c) => c.busy) || saving;
  // The list only while results are shown: typing elsewhere does not reach the panel.
  const searched = state.phase === 'panel' && state.searchCommitted;
  const segments = useControllerState(c, (c) => (searched ? c.segments : null));

  const cancelDebounce = () => {
    if (debounce.current !== null) clearTimeout(debounce.current);
    debounce.current = null;
  };

  /**
   * The editor's texts into the list, then the live list. Only the lines
   * typed since the last projection are read: the rest already match.
   */
  const liveList = (): SegmentDto[] => {
    flushPendingOnDocChangedProjection();
    return cRef.current.getCurrentSegmentsSnapshot();
  };

  const focusMatch = (m: FindMatch | undefined) => {
    if (!m) return;
    cRef.current.setSelectedIdx(m.segmentIdx);
    dispatchTranscriptFocusFindMatch(m.segmentIdx, m.charStart, m.charEnd);
  };

  const commitSearch = useCallback((query: string, preferred: number) => {
    cancelDebounce();
    // For the find bench: the search's own work, from the debounce to the results.
    const t0 = performance.now();
    const list = liveList();
    const matches = collectLiteralFindMatches(list, query);
    const items = buildFindMatchListItems(list, matches);
    performance.measure('velto:find-search', { start: t0 });
    const active = matches.length === 0 ? -1 : preferred >= 0 && preferred < matches.length ? preferred : 0;
    setState((s) => {
      const base = s.phase === 'panel' ? s : emptyPanel(query, s.phase === 'replaceAllPreview' ? s.replaceText : '');
      return {
        ...base,
        findText: query,
        committedFindQuery: query,
        searchCommitted: query !== '',
        searchPending: false,
        activeMatchIndex: active,
        matchCount: matches.length,
        resultItems: items,
      };
    });
    focusMatch(matches[active]);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  /** Text typed into the find field (or caught on its way to the transcript): searched after the debounce. */
  const typeFindText = (text: string) => {
    const s = stateRef.current;
    if (s.phase !== 'panel') return;
    cancelDebounce();
    if (text === '') {
      const next = emptyPanel('', s.replaceText);
      stateRef.current = next;
      setState(next);
      return;
    }
    const next = { ...s, findText: text, searchPending: text !== s.committedFindQuery };
    stateRef.current = next;
    setState(next);
    debounce.current = setTimeout(() => commitSearch(text, 0), FIND_SEARCH_DEBOUNCE_MS);
  };
  const appendFindText = (text: string, replace: boolean) => {
    const s = stateRef.current;
    if (s.phase === 'panel') typeFindText(replace ? text : s.findText + text);
  };

  // Opening through the dialogs store.
  const storeOpen = useStore(editorDialogsStore, (s) => s.open === 'findReplace');
  useEffect(() => {
    if (!storeOpen) {
      cancelDebounce();
      setState({ phase: 'closed' });
      releaseFindPanelKeyboard();
      if (shown.current) handBackKeyboard(cRef.current, located.current);
      located.current = null;
      shown.current = false;
      return;
    }
    if (blockReason !== null) {
      releaseFindPanelKeyboard();
      closeEditorDialog('findReplace');
      return;
    }
    if (stateRef.current.phase === 'closed') openPanel(editorDialogsStore.getState().initialSearch);
  }, [storeOpen]); // eslint-disable-line react-hooks/exhaustive-deps

  const openPanel = (initial: string) => {
    shown.current = true;
    const panel = emptyPanel(initial, '');
    stateRef.current = panel;
    setState(panel);
    if (initial !== '') commitSearch(initial, 0);
    focusFindInput(initial !== '');
  };
  // Opening renders the panel in the same event (see findReplaceOpen).
  useEffect(
    () =>
      registerFindReplaceOpener((initial) => {
        if (stateRef.current.phase === 'closed' && findReplaceBlockOf(cRef.current) === null) openPanel(initial);
      }),
    [], // eslint-disable-line react-hooks/exhaustive-deps
  );

  // Text caught on its way to the transcript while the panel holds the keyboard;
  // taken in the commit that puts the field on the page, before it can have the focus.
  useLayoutEffect(() => {
    if (state.phase !== 'panel') return undefined;
    setFindPanelTextSink(appendFindText);
    return () => setFindPanelTextSink(null);
  }, [state.phase]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => releaseFindPanelKeyboard(), []);

  // The find shortcut with the panel open.
  useEffect(
    () =>
      registerFindReplaceReseed((text) => {
        if (stateRef.current.phase !== 'panel') return;
        if (text !== '') commitSearch(text, 0);
        focusFindInput(text !== '');
      }),
    [commitSearch],
  );

  // The results follow every change of the list.
  useEffect(() => {
    const s = stateRef.current;
    if (s.phase !== 'panel' || !s.searchCommitted) return;
    const list = cRef.current.getCurrentSegmentsSnapshot();
    const matches = collectLiteralFindMatches(list, s.committedFindQuery);
    setState((prev) =>
      prev.phase !== 'panel'
        ? prev
        : {
            ...prev,
            matchCount: matches.length,
            activeMatchIndex: matches.length === 0 ? -1 : Math.min(Math.max(prev.activeMatchIndex, 0), matches.length - 1),
            resultItems: buildFindMatchListItems(list, matches),
          },
    );
  }, [segments]);

  useEffect(() => () => cancelDebounce(), []);

  const activeItem = state.phase === 'panel' && state.searchCommitted ? state.resultItems[state.activeMatchIndex] : undefined;
  const highlight = useMemo(
    () => (activeItem ? { segmentIdx: activeItem.segmentIdx, charStart: activeItem.charStart, charEnd: activeItem.charEnd } : null),
    [activeItem?.segmentIdx, activeItem?.charStart, activeItem?.charEnd], // eslint-disable-line react-hooks/exhaustive-deps
  );
  useEffect(() => {
    dispatchTranscriptPanelHighlight(highlight);
  }, [highlight]);
  // Taken from the panel's renders only: the preview and the close render without a match.
  if (state.phase === 'panel') located.current = highlight;
  useEffect(() => () => void dispatchTranscriptPanelHighlight(null), []);

  const selectActive = (index: number) => {
    const s = stateRef.current;
    if (s.phase !== 'panel' || s.matchCount === 0) return;
    const i = ((index % s.matchCount) + s.matchCount) % s.matchCount;
    setState({ ...s, activeMatchIndex: i });
    focusMatch(s.resultItems[i]);
  };

  /** Replaces the active occurrence; the matches after it on the changed list. */
  const replaceActive = (): { matches: FindMatch[]; replaced: FindMatch; insertedEnd: number } | null => {
    const s = stateRef.current;
    if (s.phase !== 'panel' || !s.searchCommitted || s.activeMatchIndex < 0 || busy) return null;
    const list = liveList();
    const before = collectLiteralFindMatches(list, s.committedFindQuery);
    if (before.length === 0) return null;
    const m = before[Math.min(s.activeMatchIndex, before.length - 1)]!;
    const text = list[m.segmentIdx]?.text ?? '';
    const next = replaceRange(text, m.charStart, m.charEnd, s.replaceText);
    if (next === text) return null;
    dispatchTranscriptReplaceCharRange(m.segmentIdx, m.charStart, m.charEnd - m.charStart, s.replaceText);
    cRef.current.updateSegmentText(m.segmentIdx, next);
    const after = cRef.current.getCurrentSegmentsSnapshot();
    return { matches: collectLiteralFindMatches(after, s.committedFindQuery), replaced: m, insertedEnd: m.charStart + s.replaceText.length };
  };

  const applyActive = (matches: FindMatch[], active: number) => {
    const list = cRef.current.getCurrentSegmentsSnapshot();
    setState((prev) =>
      prev.phase !== 'panel'
        ? prev
        : { ...prev, matchCount: matches.length, activeMatchIndex: active, resultItems: buildFindMatchListItems(list, matches) },
    );
    focusMatch(matches[active]);
  };

  const closeFindReplace = () => {
    if (busy) return;
    cancelDebounce();
    setState({ phase: 'closed' });
    closeEditorDialog('findReplace');
  };

  return {
    canFindReplace: blockReason === null,
    findReplaceBlockReason: blockReason,
    findReplaceDialog: state,
    findReplaceEditorHighlight: highlight,
    busy,
    setFindReplaceFindText: typeFindText,
    setFindReplaceReplaceText(text) {
      setState((s) => (s.phase === 'panel' ? { ...s, replaceText: text } : s));
    },
    findReplaceRunSearch() {
      const s = stateRef.current;
      if (s.phase === 'panel' && s.findText.trim() !== '') commitSearch(s.findText, 0);
    },
    findReplaceSelectMatch(globalIndex) {
      // A click on a result: the transcript takes the keyboard at that match, the panel stays.
      const s = stateRef.current;
      const m = s.phase === 'panel' ? s.resultItems[globalIndex] : undefined;
      selectActive(globalIndex);
      const view = getTranscriptEditorView();
      if (!m || !view) return;
      releaseFindPanelKeyboard();
      dropParkedTranscriptSelection(view);
      if (caretAtMatchEnd(cRef.current, view, m)) view.focus();
    },
    findReplaceGoNext() {
      const s = stateRef.current;
      if (s.phase === 'panel') selectActive(s.activeMatchIndex + 1);
    },
    findReplaceGoPrev() {
      const s = stateRef.current;
      if (s.phase === 'panel') selectActive(s.activeMatchIndex - 1);
    },
    findReplaceCurrent() {
      const s = stateRef.current;
      const r = replaceActive();
      if (!r || s.phase !== 'panel') return;
      applyActive(r.matches, r.matches.length === 0 ? -1 : Math.min(s.activeMatchIndex, r.matches.length - 1));
    },
    findReplaceReplaceAndNext() {
      const r = replaceActive();
      if (!r) return;
      applyActive(r.matches, nextMatchAfterReplace(r.matches, r.replaced.segmentIdx, r.insertedEnd));
    },
    findReplaceRequestReplaceAll() {
      const s = stateRef.current;
      if (s.phase !== 'panel' || !s.searchCommitted || s.matchCount === 0 || busy) return;
      const t0 = performance.now();
      const list = liveList();
      const matches = collectLiteralFindMatches(list, s.committedFindQuery);
      if (matches.length === 0) return;
      beforePreview.current = s;
      const previewRows = buildReplaceAllPreviewRows(list, matches, s.replaceText);
      performance.measure('velto:find-preview', { start: t0 });
      setState({
        phase: 'replaceAllPreview',
        findText: s.committedFindQuery,
        replaceText: s.replaceText,
        rows: previewRows,
        matchCount: matches.length,
      });
    },
    async findReplaceConfirmReplaceAll() {
      const s = stateRef.current;
      if (s.phase !== 'replaceAllPreview' || busy) return;
      const list = liveList();
      const matches = collectLiteralFindMatches(list, s.findText);
      if (matches.length === 0) return;
      const changed = replaceAllMatches(list, matches, s.replaceText);
      const ctl = cRef.current;
      ctl.pushUndo();
      dispatchTranscriptApplyTextsBulk([...changed].map(([segmentIdx, text]) => ({ segmentIdx, text })));
      ctl.publishTextBulk(list.map((seg, i) => (changed.has(i) ? { ...withManualTranscribeStage({ ...seg, text: changed.get(i)! }), finalize_via: null } : seg)));
      const pair = replaceAllExplicitPair(s.findText, s.replaceText);
      setSaving(true);
      let saved = false;
      try {
        saved = await ctl.saveSegments({ quiet: true, countHits: true, ...(pair ? { explicitPairs: [pair] } : {}) });
      } finally {
        setSaving(false);
      }
      if (!saved) {
        toast.warning(REPLACE_ALL_SAVE_FAILED_TEXT);
        const back = beforePreview.current;
        setState(back ?? emptyPanel(s.findText, s.replaceText));
        if (back) commitSearch(back.committedFindQuery, 0);
        return;
      }
      // Every match is gone: the caret goes back where it was.
      located.current = null;
      const done = replaceAllDoneToast(matches.length, s.findText, s.replaceText);
      if (done.variant === 'success') toast.success(done.text);
      else toast.info(done.text);
      cancelDebounce();
      setState({ phase: 'closed' });
      closeEditorDialog('findReplace');
    },
    findReplaceCancelReplaceAllPreview() {
      const back = beforePreview.current;
      beforePreview.current = null;
      setState(back ?? { phase: 'closed' });
      focusFindInput(false);
    },
    closeFindReplace,
  };
}
