// The CodeMirror transcript editor on screen, kept in step with the host's
// segment list: rebuilt only for count or text drift from outside (undo,
// restore, reload), never for changes it made itself.
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { useLayoutEffect, useRef, type MutableRefObject } from 'react';
import type { SegmentDto } from '../../../ipc/types/project';
import type { EditorCommandArgs, EditorCommandId } from '../../../services/shortcuts/editorCommands';
import {
  isDefaultSegmentListFilter,
  resolveTranscriptFilterVisibleSet,
  type SegmentListFilterState,
} from '../../../services/editor/segmentListFilter';
import { setDirectLayoutStyle } from '../../../utils/cspElementLayout';
import { buildTranscriptEditorState } from './buildTranscriptEditorState';
import { isTranscriptSegmentVisible, setTranscriptFilterCriteriaEffect, setTranscriptFilterVisibleEffect } from './filterLineVisibility';
import { setTranscriptPanelHighlightEffect, type TranscriptPanelHighlight } from './panelHighlightField';
import { refreshInlineCorrectionEffect, type InlineCorrectionTarget } from './inlineCorrectionMarks';
import type { InlineCorrectionSpansForText } from '../../../services/editor/inlineCorrection';
import { setTranscriptScopedPlayingEffect, setTranscriptSegmentLoopEffect } from './playbackFocusField';
import { queueSegmentReveal, readSegmentViewportAnchorOffsetPx, revealSegmentAfterStructureChange, segmentRevealTarget, type SegmentReveal } from './revealSegment';
import { segmentDtoToMeta, segmentMetaField, setSegmentMetaEffect, transcriptStructureEditAnnotation } from './segmentMetaField';
import { computeTranscriptMetaGutterWidthPx } from './segmentLayout';
import { getTranscriptMultiSelection, primarySegmentIdx, setTranscriptMultiSelectionEffect } from './selectionField';
import { TRANSCRIPT_EDITOR_CORE_HOST_ATTR, transcriptEditorDomContract } from './transcriptEditorDom';
import {
  buildTranscriptEditorCoreExtensions,
  isApplyingFromBridge,
  type TranscriptContextMenuRequest,
  type TranscriptEditorHostHandlers,
} from './transcriptEditorCoreMount';
import { buildTranscriptAppearanceTheme, type TranscriptAppearance } from './transcriptEditorTheme';
import { DEFAULT_TRANSCRIPT_FONT_STACK } from '../../../services/editor/editorTranscriptFontCatalogCore';
import { computeTranscriptDrift } from './transcriptExternalSync';
import { resetTranscriptProjection, syncTranscriptProjectionFromView } from './transcriptProjection';
import { registerTranscriptEditorView, getTranscriptEditorView } from './transcriptEditorViewRegistry';
import { shouldSkipTranscriptExternalStructureSync } from './transcriptStructureBridgeGate';
import { afterNextPaint } from '../../../utils/afterNextPaint';

export interface TranscriptEditorCoreProps {
  segments: readonly SegmentDto[];
  fileId: string | null;
  initialPrimaryIdxRef: { current: number };
  busy?: boolean;
  fontPx?: number;
  fontFamily?: string;
  fontWeight?: 500 | 700;
  fontItalic?: boolean;
  updateSegmentText?: (idx: number, text: string) => void;
  onSelectSegment?: (idx: number, opts: { shiftKey: boolean; toggle: boolean }) => void;
  onToggleSegmentPlay?: (idx: number) => void;
  onOpenSegmentAnnotationDialog?: (idx: number) => void;
  isSelectedSegmentPlaying?: boolean;
  segmentLoopPlayback?: boolean;
  onOpenContextMenu?: (req: TranscriptContextMenuRequest) => void;
  panelHighlight?: TranscriptPanelHighlight | null;
  filterActive?: boolean;
  filteredIndices?: readonly number[];
  filterCriteria?: SegmentListFilterState | null;
  listRef?: MutableRefObject<HTMLElement | null>;
  className?: string;
  rowHeightDragFromDom?: (target: Element, event: PointerEvent) => void;
  /** Runs a command of the command table (the keymap's undo and redo). */
  runCommand?: (id: EditorCommandId, args?: EditorCommandArgs) => void;
  onArrowStep?: (delta: -1 | 1) => boolean;
  /** A pending per-file view restore: the saved segment uid wins over the seed. */
  pendingRestoreUid?: () => string | null;
  /** The stable rules' span finder: its wrong forms are underlined. */
  inlineCorrectionSpans?: InlineCorrectionSpansForText | null;
  onOpenInlineCorrection?: (target: InlineCorrectionTarget) => void;
}

const NO_INDICES: readonly number[] = [];

/**
 * The promise the view waits on to measure its text again once fonts have
 * loaded. Read at once, `document.fonts.ready` forces a style and layout pass
 * over the page the host's render has just changed; the view's first measure
 * measures the text anyway, so it only needs the fonts that load from now on
 * (the screen's own, found by the frame's layout), looked at after the paint.
 */
function fontsLoadedAfterBuild(fonts: FontFaceSet): Promise<FontFaceSet> {
  return new Promise((resolve) => {
    let loading = fonts.status === 'loading';
    const onLoading = () => {
      loading = true;
    };
    fonts.addEventListener('loading', onLoading);
    afterNextPaint(() => {
      fonts.removeEventListener('loading', onLoading);
      if (loading || fonts.status === 'loading') void fonts.ready.then(resolve);
    });
  });
}

/**
 * Builds the view with CodeMirror's EditContext input switched off. The view
 * is built outside the document and put in afterwards: built in place, its
 * constructor reads the selection and the font state, each read forcing a
 * style and layout pass over the page the host's render has just changed.
 * Its one read of the font state outside is answered with a later read.
 */
function createView(state: EditorState, parent: HTMLElement, reveal: SegmentReveal | null): EditorView {
  const ctor = EditorView as unknown as { EDIT_CONTEXT?: boolean };
  const previous = ctor.EDIT_CONTEXT;
  ctor.EDIT_CONTEXT = false;
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
  if (fonts) Object.defineProperty(fonts, 'ready', { configurable: true, value: fontsLoadedAfterBuild(fonts) });
  let view: EditorView;
  try {
    view = new EditorView({ state, scrollTo: reveal?.effect });
  } finally {
    ctor.EDIT_CONTEXT = previous;
    // Back to the prototype's getter.
    if (fonts) delete (fonts as { ready?: unknown }).ready;
  }
  if (reveal) queueSegmentReveal(view, reveal);
  parent.appendChild(view.dom);
  return view;
}

function filterEffects(active: boolean, indices: readonly number[], count: number, criteria: SegmentListFilterState | null) {
  const crit = criteria && !isDefaultSegmentListFilter(criteria) ? criteria : null;
  return [setTranscriptFilterVisibleEffect.of(resolveTranscriptFilterVisibleSet(active, indices, count)), setTranscriptFilterCriteriaEffect.of(crit)];
}

export function TranscriptEditorCore(props: TranscriptEditorCoreProps) {
  const {
    segments,
    fileId,
    busy = false,
    fontPx = 16,
    fontFamily = DEFAULT_TRANSCRIPT_FONT_STACK,
    fontWeight = 500,
    fontItalic = false,
    isSelectedSegmentPlaying = false,
    segmentLoopPlayback = false,
    panelHighlight = null,
    filterActive = false,
    filteredIndices = NO_INDICES,
    filterCriteria = null,
  } = props;
  const hostRef = useRef<HTMLDivElement | null>(null);
  // The list the view was built from: the host's first render after the mount needs no comparison.
  const mountedSegments = useRef<readonly SegmentDto[] | null>(null);
  const viewRef = useRef<EditorView | null>(null);
  const appearanceCompartment = useRef(new Compartment()).current;
  const editableCompartment = useRef(new Compartment()).current;
  const propsRef = useRef(props);
  propsRef.current = props;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const appearance: TranscriptAppearance = { fontPx, fontFamily, fontWeight, fontItalic };
  const appearanceRef = useRef(appearance);
  appearanceRef.current = appearance;

  // What the live view already holds, so effects do not dispatch no-op updates
  // (each dispatch re-reads the DOM selection and forces a layout).
  const applied = useRef<{ appearance: string; busy: boolean; playing: string; highlight: TranscriptPanelHighlight | null } | null>(null);

  const handlers = useRef<{ current: TranscriptEditorHostHandlers }>({
    get current(): TranscriptEditorHostHandlers {
      const p = propsRef.current;
      return {
        updateSegmentText: p.updateSegmentText,
        onSelectSegment: p.onSelectSegment,
        onToggleSegmentPlay: p.onToggleSegmentPlay,
        onOpenSegmentAnnotationDialog: p.onOpenSegmentAnnotationDialog,
        onOpenContextMenu: p.onOpenContextMenu,
        rowHeightDragFromDom: p.rowHeightDragFromDom,
        isBusy: () => busyRef.current,
        runCommand: p.runCommand,
        onArrowStep: p.onArrowStep,
        inlineCorrectionSpans: p.inlineCorrectionSpans ?? null,
        onOpenInlineCorrection: p.onOpenInlineCorrection,
      };
    },
  }).current;

  const buildExtensions = (): Extension[] => [
    buildTranscriptEditorCoreExtensions({ handlers, appearance: appearanceRef.current, appearanceCompartment }),
    editableCompartment.of(EditorView.editable.of(!busyRef.current)),
    transcriptEditorDomContract,
  ];

  // Mount per file.
  useLayoutEffect(() => {
    const host = hostRef.current;
    if (!host) return undefined;
    const p = propsRef.current;
    let seed = Number.isFinite(p.initialPrimaryIdxRef.current) ? p.initialPrimaryIdxRef.current : 0;
    const restoreUid = p.pendingRestoreUid?.() ?? null;
    let restored = -1;
    if (restoreUid) {
      restored = p.segments.findIndex((s) => s.uid === restoreUid);
      if (restored >= 0) seed = restored;
    }
    const state = buildTranscriptEditorState(p.segments, { extensions: buildExtensions(), initialPrimaryIdx: seed });
    // A restored row is centred by the view's first measure, as the restore itself would centre it.
    const view = createView(state, host, restored >= 0 ? segmentRevealTarget(state, restored, 'center') : null);
    viewRef.current = view;
    mountedSegments.current = p.segments;
    applied.current = { appearance: JSON.stringify(appearanceRef.current), busy: busyRef.current, playing: 'false|false', highlight: null };
    const releaseView = registerTranscriptEditorView(view);
    if (p.filterActive) {
      view.dispatch({ effects: filterEffects(true, p.filteredIndices ?? NO_INDICES, p.segments.length, p.filterCriteria ?? null) });
    }
    syncTranscriptProjectionFromView(view);
    return () => {
      if (getTranscriptEditorView() === view) {
        releaseView();
        // No editor, no projection: the host's own index is the selection again.
        resetTranscriptProjection();
      }
      viewRef.current = null;
      view.destroy();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fileId]);

  // External changes of the host's list.
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view || segments === mountedSegments.current || isApplyingFromBridge() || shouldSkipTranscriptExternalStructureSync()) return;
    mountedSegments.current = null;
    const drift = computeTranscriptDrift(view.state, segments);
    if (!drift.length && !drift.text) {
      if (drift.meta) view.dispatch({ effects: setSegmentMetaEffect.of(segments.map(segmentDtoToMeta)) });
      return;
    }
    if (!drift.length && view.hasFocus) return;
    const oldPrimary = primarySegmentIdx(view.state);
    const oldSel = getTranscriptMultiSelection(view.state);
    const oldUid = view.state.field(segmentMetaField, false)?.[oldPrimary]?.uid;
    const primary = segments.length === 0 ? -1 : Math.min(Math.max(0, oldPrimary), segments.length - 1);
    let prior: number | undefined;
    if (primary >= 0 && oldUid !== undefined && segmentDtoToMeta(segments[primary]!, primary).uid === oldUid) {
      prior = readSegmentViewportAnchorOffsetPx(view, primary) ?? undefined;
    }
    view.setState(buildTranscriptEditorState(segments, { extensions: buildExtensions(), initialPrimaryIdx: Math.max(0, primary) }));
    if (segments.length > 0) {
      const kept = new Set([...oldSel.selectedSet].filter((i) => i < segments.length));
      const selectedSet = kept.size > 0 && kept.has(primary) ? kept : new Set([primary]);
      view.dispatch({
        selection: { anchor: view.state.doc.line(primary + 1).from },
        effects: [
          setTranscriptMultiSelectionEffect.of({
            selectedSet,
            rangeAnchor: Math.min(Math.max(0, oldSel.rangeAnchor), segments.length - 1),
            primaryIdx: primary,
          }),
          ...filterEffects(filterActive, filteredIndices, segments.length, filterCriteria),
        ],
        annotations: transcriptStructureEditAnnotation.of(true),
        scrollIntoView: false,
      });
    }
    syncTranscriptProjectionFromView(view);
    if (primary >= 0 && isTranscriptSegmentVisible(view.state, primary)) revealSegmentAfterStructureChange(view, primary, { priorAnchorOffsetPx: prior });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [segments, filterActive, filteredIndices, filterCriteria]);

  // Filter visibility from the list's filter (the mount has applied the first one).
  const filterMounted = useRef<string | null>(null);
  useLayoutEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    if (filterMounted.current !== fileId) {
      filterMounted.current = fileId;
      return;
    }
    view.dispatch({ effects: filterEffects(filterActive, filteredIndices, segments.length, filterCriteria) });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filterActive, filteredIndices, filterCriteria]);

  // Appearance: one compartment, never a rebuild.
  useLayoutEffect(() => {
    const view = viewRef.current;
    const a = applied.current;
    if (!view || !a) return;
    // On the element's own style: a scope rule per view would add a style
    // element (and restyle the page) on every open and outlive the view.
    setDirectLayoutStyle(view.dom, { '--cm-meta-gutter-width': `${computeTranscriptMetaGutterWidthPx()}px`, fontSize: `${fontPx}px` });
    const key = JSON.stringify(appearanceRef.current);
    if (a.appearance === key) return;
    a.appearance = key;
    view.dispatch({ effects: appearanceCompartment.reconfigure(buildTranscriptAppearanceTheme(appearanceRef.current)) });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fontPx, fontFamily, fontWeight, fontItalic, fileId]);

  useLayoutEffect(() => {
    const a = applied.current;
    if (!viewRef.current || !a || a.busy === busy) return;
    a.busy = busy;
    viewRef.current.dispatch({ effects: editableCompartment.reconfigure(EditorView.editable.of(!busy)) });
  }, [busy, editableCompartment, fileId]);

  useLayoutEffect(() => {
    const a = applied.current;
    const key = `${isSelectedSegmentPlaying}|${segmentLoopPlayback}`;
    if (!viewRef.current || !a || a.playing === key) return;
    a.playing = key;
    viewRef.current.dispatch({
      effects: [setTranscriptScopedPlayingEffect.of(isSelectedSegmentPlaying), setTranscriptSegmentLoopEffect.of(segmentLoopPlayback)],
    });
  }, [isSelectedSegmentPlaying, segmentLoopPlayback, fileId]);

  useLayoutEffect(() => {
    const a = applied.current;
    if (!viewRef.current || !a || a.highlight === panelHighlight) return;
    a.highlight = panelHighlight;
    viewRef.current.dispatch({ effects: setTranscriptPanelHighlightEffect.of(panelHighlight) });
  }, [panelHighlight, fileId]);

  // New rules redraw the underlines (the view reads the finder through the handlers).
  const spansApplied = useRef<InlineCorrectionSpansForText | null | undefined>(undefined);
  useLayoutEffect(() => {
    const spans = props.inlineCorrectionSpans ?? null;
    if (!viewRef.current) return;
    if (spansApplied.current === undefined) {
      spansApplied.current = spans;
      return;
    }
    if (spansApplied.current === spans) return;
    spansApplied.current = spans;
    viewRef.current.dispatch({ effects: refreshInlineCorrectionEffect.of(null) });
  }, [props.inlineCorrectionSpans, fileId]);

  return (
    <div
      className={`transcript-editor-core-host${props.className ? ` ${props.className}` : ''}`}
      {...{ [TRANSCRIPT_EDITOR_CORE_HOST_ATTR]: '1' }}
      ref={(el) => {
        hostRef.current = el;
        if (props.listRef) props.listRef.current = el;
      }}
    />
  );
}
