// The transcript editor's extensions, in the order CodeMirror applies their
// filters and handlers, and the editor's own pointer handling in the text.
import { Compartment, type Extension } from '@codemirror/state';
import type { EditorCommandArgs, EditorCommandId } from '../../../services/shortcuts/editorCommands';
import { EditorView } from '@codemirror/view';
import { noteTranscriptSelectionDispatch } from '../../../services/selection/selectionLatencyProfile';
import { readShellStyleCspNonce } from '../../../utils/shellStyleCspNonce';
import { transcriptFilterVisibilityField, transcriptFilterVisibilityTheme } from './filterLineVisibility';
import { transcriptFrozenLineDecorations, transcriptFrozenLineTheme } from './frozenLineDecorations';
import { transcriptFrozenLineGuard } from './frozenLineGuard';
import { transcriptMetaGutterExtensions, type SelectSegmentFromEditor } from './metaGutter';
import { createOnDocChangedBridge, ON_DOC_CHANGED_DEBOUNCE_MS } from './onDocChanged';
import { transcriptPanelHighlightField, transcriptPanelHighlightTheme } from './panelHighlightField';
import { transcriptParkedSelectionField } from './parkedSelection';
import { inlineCorrectionMarks, type InlineCorrectionTarget } from './inlineCorrectionMarks';
import type { InlineCorrectionSpansForText } from '../../../services/editor/inlineCorrection';
import { transcriptPlaybackFocusExtensions, transcriptScopedPlayingExtensions, transcriptSegmentLoopExtensions } from './playbackFocusField';
import { resolveTranscriptSegmentIdxAtPointer } from './resolveTranscriptSegmentIdxAtPointer';
import { transcriptRevealScrollHandler } from './revealSegment';
import { decodeDocLineToSegmentText } from './segmentNewlineCodec';
import { segmentMetaField } from './segmentMetaField';
import { createTranscriptRowHeightResizeExtensions, type RowHeightPointerDown } from './segmentRowHeightResizeDecorations';
import { createTranscriptSegmentTransportOverlayExtensions, type TranscriptTransportHandlers } from './segmentTransportOverlayDecorations';
import { transcriptHoverExtensions, transcriptSelectionDecorations } from './selectionDecorations';
import { applyEditorContextMenuSelection, selectSegmentCommand } from './selectionCommands';
import { primarySegmentIdx } from './selectionField';
import { transcriptStageGutterExtensions } from './stageGutter';
import { transcriptClipboardFilters } from './transcriptClipboard';
import { createTranscriptEditorKeymap, transcriptLineBoundaryInputGuard, transcriptLineCountGuard, transcriptNativeHistoryGuard } from './transcriptEditorKeymap';
import { buildTranscriptAppearanceTheme, transcriptGutterChromeBaseTheme, type TranscriptAppearance } from './transcriptEditorTheme';
import { createTranscriptProjectionPublisher } from './transcriptProjection';
import { transcriptPointerScrollGuard } from './transcriptPointerScrollGuard';
import { createTranscriptTextDragClamp, setTranscriptTextDragLineEffect, transcriptTextDragLineField } from './transcriptTextDragClamp';

export interface TranscriptContextMenuRequest {
  x: number;
  y: number;
  segmentIdx: number;
  pointerTimeSec: number;
  selectionText: string;
}

/** The host's callbacks, read through a reference so the editor never needs rebuilding for them. */
export interface TranscriptEditorHostHandlers {
  updateSegmentText?: (idx: number, text: string) => void;
  onSelectSegment?: SelectSegmentFromEditor;
  onToggleSegmentPlay?: (idx: number) => void;
  onOpenSegmentAnnotationDialog?: (idx: number) => void;
  onOpenContextMenu?: (req: TranscriptContextMenuRequest) => void;
  rowHeightDragFromDom?: RowHeightPointerDown;
  isBusy?: () => boolean;
  /** A command of the command table by id: the workspace's undo and redo (the browser's own never edits the text). */
  runCommand?: (id: EditorCommandId, args?: EditorCommandArgs) => void;
  /** A plain ↑/↓ step (the host's keyboard burst); false lets the editor move itself. */
  onArrowStep?: (delta: -1 | 1) => boolean;
  /** Where the stable correction rules find wrong forms in a text (the underlines). */
  inlineCorrectionSpans?: InlineCorrectionSpansForText | null;
  /** A click on an underlined wrong form. */
  onOpenInlineCorrection?: (target: InlineCorrectionTarget) => void;
}

export const transcriptEditorCspNonceExtension = (): Extension => {
  const nonce = readShellStyleCspNonce();
  return nonce ? EditorView.cspNonce.of(nonce) : [];
};

// How deep the one editor of the page is in applying the host's list (nested applies count).
let applyingFromBridge = 0;

/** True from a bridge projection's host call until one macrotask later. */
export function isApplyingFromBridge(): boolean {
  return applyingFromBridge > 0;
}

function selectionTextOnOneLine(view: EditorView): string {
  const main = view.state.selection.main;
  if (main.empty) return '';
  const doc = view.state.doc;
  if (doc.lineAt(main.from).number !== doc.lineAt(main.to).number) return '';
  return decodeDocLineToSegmentText(view.state.sliceDoc(main.from, main.to)).trim();
}

function textAreaHandlers(handlers: { current: TranscriptEditorHostHandlers }) {
  return EditorView.domEventHandlers({
    mousedown(event, view) {
      const h = handlers.current;
      if (h.isBusy?.()) {
        event.preventDefault();
        return true;
      }
      if (view.state.field(transcriptTextDragLineField, false) != null) {
        view.dispatch({ effects: setTranscriptTextDragLineEffect.of(null) });
      }
      let idx = resolveTranscriptSegmentIdxAtPointer(view, event.clientX, event.clientY, event.target);
      let pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (idx === null && event.button === 0 && pos !== null) idx = view.state.doc.lineAt(pos).number - 1;
      if (idx === null) return false;
      const line = view.state.doc.line(idx + 1);
      if (pos === null || pos < line.from || pos > line.to) pos = line.from;
      if (event.button !== 0) {
        event.preventDefault();
        const main = view.state.selection.main;
        const insideSelection = !main.empty && pos >= main.from && pos <= main.to;
        if (!insideSelection) applyEditorContextMenuSelection(view, idx);
        return true;
      }
      const toggle = event.ctrlKey || event.metaKey;
      const shiftKey = event.shiftKey;
      const frozen = view.state.field(segmentMetaField, false)?.[idx]?.frozen === true;
      if (frozen && !shiftKey && !toggle) {
        event.preventDefault();
        if (primarySegmentIdx(view.state) !== idx) selectSegmentCommand(view, idx, { scrollIntoView: false });
        view.focus();
        h.onSelectSegment?.(idx, { shiftKey: false, toggle: false });
        return true;
      }
      if (!shiftKey && !toggle && primarySegmentIdx(view.state) === idx) {
        view.dispatch({ effects: setTranscriptTextDragLineEffect.of(idx + 1) });
        return false;
      }
      event.preventDefault();
      const t0 = performance.now();
      selectSegmentCommand(view, idx, { shiftKey, toggle, scrollIntoView: false, caretPos: pos });
      noteTranscriptSelectionDispatch(performance.now() - t0);
      view.focus();
      h.onSelectSegment?.(idx, { shiftKey, toggle });
      return true;
    },
    mouseup(_event, view) {
      if (view.state.field(transcriptTextDragLineField, false) != null) {
        view.dispatch({ effects: setTranscriptTextDragLineEffect.of(null) });
      }
      return false;
    },
    contextmenu(event, view) {
      const h = handlers.current;
      if (h.isBusy?.()) {
        event.preventDefault();
        return true;
      }
      if (!h.onOpenContextMenu) return false;
      event.preventDefault();
      const lines = view.state.doc.lines;
      const pointer = resolveTranscriptSegmentIdxAtPointer(view, event.clientX, event.clientY, event.target);
      const primary = primarySegmentIdx(view.state);
      const idx = pointer ?? Math.min(Math.max(0, primary), lines - 1);
      const meta = view.state.field(segmentMetaField, false)?.[idx];
      h.onOpenContextMenu({
        x: event.clientX,
        y: event.clientY,
        segmentIdx: idx,
        pointerTimeSec: meta?.startSec ?? 0,
        selectionText: selectionTextOnOneLine(view),
      });
      return true;
    },
  });
}

export interface TranscriptEditorCoreExtensionOptions {
  handlers: { current: TranscriptEditorHostHandlers };
  appearance: TranscriptAppearance;
  appearanceCompartment: Compartment;
  /** All on in the product; tests may leave them out. */
  projectionPublisher?: boolean;
  metaGutter?: boolean;
  stageGutter?: boolean;
}

export function buildTranscriptEditorCoreExtensions(o: TranscriptEditorCoreExtensionOptions): Extension[] {
  const { handlers } = o;
  const onSelectSegment: SelectSegmentFromEditor = (idx, opts) => handlers.current.onSelectSegment?.(idx, opts);
  const isBusy = () => handlers.current.isBusy?.() ?? false;
  const transportRef: { current: TranscriptTransportHandlers } = {
    get current() {
      return { onToggleSegmentPlay: handlers.current.onToggleSegmentPlay };
    },
  };
  const rowHeightRef: { current: RowHeightPointerDown | null } = {
    get current() {
      return handlers.current.rowHeightDragFromDom ?? null;
    },
  };
  return [
    transcriptEditorCspNonceExtension(),
    transcriptSelectionDecorations,
    transcriptFrozenLineDecorations,
    transcriptFrozenLineTheme,
    transcriptClipboardFilters,
    transcriptHoverExtensions,
    createTranscriptRowHeightResizeExtensions(rowHeightRef),
    createTranscriptSegmentTransportOverlayExtensions(transportRef),
    transcriptPlaybackFocusExtensions,
    transcriptScopedPlayingExtensions,
    transcriptSegmentLoopExtensions,
    transcriptPanelHighlightField,
    transcriptParkedSelectionField,
    inlineCorrectionMarks({
      spans: () => handlers.current.inlineCorrectionSpans ?? null,
      open: (t) => handlers.current.onOpenInlineCorrection?.(t),
    }),
    transcriptPanelHighlightTheme,
    transcriptFilterVisibilityField,
    transcriptFilterVisibilityTheme,
    transcriptGutterChromeBaseTheme,
    o.metaGutter === false ? [] : transcriptMetaGutterExtensions({ onSelectSegment, isBusy }),
    o.stageGutter === false
      ? []
      : transcriptStageGutterExtensions({ onSelectSegment, isBusy, onOpenSegmentAnnotationDialog: (i) => handlers.current.onOpenSegmentAnnotationDialog?.(i) }),
    o.projectionPublisher === false ? [] : createTranscriptProjectionPublisher(),
    transcriptLineCountGuard,
    transcriptFrozenLineGuard,
    transcriptPointerScrollGuard,
    transcriptRevealScrollHandler,
    createTranscriptEditorKeymap({
      onPrimaryMoved: (idx, opts) => onSelectSegment(idx, { shiftKey: opts.shiftKey, toggle: false }),
      onArrowStep: (delta) => handlers.current.onArrowStep?.(delta) ?? false,
      runCommand: (id, args) => handlers.current.runCommand?.(id, args),
    }),
    transcriptNativeHistoryGuard,
    transcriptLineBoundaryInputGuard,
    createOnDocChangedBridge({
      debounceMs: ON_DOC_CHANGED_DEBOUNCE_MS,
      onTextLineProjected: (idx, text) => {
        applyingFromBridge += 1;
        try {
          handlers.current.updateSegmentText?.(idx, text);
        } finally {
          setTimeout(() => {
            applyingFromBridge -= 1;
          }, 0);
        }
      },
    }),
    o.appearanceCompartment.of(buildTranscriptAppearanceTheme(o.appearance)),
    EditorView.contentAttributes.of({ autocorrect: 'off', autocapitalize: 'off', spellcheck: 'false' }),
    EditorView.lineWrapping,
    createTranscriptTextDragClamp(),
    textAreaHandlers(handlers),
  ];
}
