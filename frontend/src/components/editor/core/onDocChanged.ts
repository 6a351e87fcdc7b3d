// Live typing back to the host: only the changed lines, batched by a 48 ms
// debounce and held while an input method composes. The live line text is
// read when the projection runs, so the host never gets an older text than
// the editor shows.
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';
import type { SegmentDto } from '../../../ipc/types/project';
import { readLineText, serializeTranscriptEditorState } from './buildTranscriptEditorState';
import { changedLineIndices, isStructureTransaction } from './segmentMetaField';
import { getTranscriptEditorView } from './transcriptEditorViewRegistry';

export const ON_DOC_CHANGED_DEBOUNCE_MS = 48;
const AFTER_COMPOSITION_MS = 25;

export interface OnDocChangedBridgeOptions {
  onTextLinesProjected?: (texts: string[]) => void;
  onTextLineProjected?: (idx: number, text: string) => void;
  debounceMs?: number;
}

interface Active {
  view: EditorView;
  options: OnDocChangedBridgeOptions;
}

const pendingLines = new Set<number>();
// The one transcript editor's pending change: its timer, a composition in
// progress, the editor it came from and the last projection sent.
const docChange: {
  pendingTimer: ReturnType<typeof setTimeout> | null;
  waitingForComposition: boolean;
  active: Active | null;
  lastProjectedKey: string | null;
} = {
  pendingTimer: null,
  waitingForComposition: false,
  active: null,
  lastProjectedKey: null,
};
const typingListeners = new Set<() => void>();

/** Calls back on each keystroke's change, before the debounced projection hands it on. */
export function onTranscriptTyping(listener: () => void): () => void {
  typingListeners.add(listener);
  return () => {
    typingListeners.delete(listener);
  };
}

function composing(view: EditorView | null | undefined): boolean {
  return !!view && (view.composing || view.compositionStarted);
}

export function isTranscriptEditorComposing(): boolean {
  return composing(docChange.active?.view ?? getTranscriptEditorView());
}

/** Typing the host has not received yet. */
export function hasPendingOnDocChangedProjection(): boolean {
  return pendingLines.size > 0;
}

export function cancelPendingOnDocChangedFlush(): void {
  if (docChange.pendingTimer !== null) clearTimeout(docChange.pendingTimer);
  docChange.pendingTimer = null;
  docChange.waitingForComposition = false;
  pendingLines.clear();
}

function runProjection(): void {
  docChange.pendingTimer = null;
  docChange.waitingForComposition = false;
  const a = docChange.active;
  const lines = [...pendingLines].sort((x, y) => x - y);
  pendingLines.clear();
  if (!a || a.view.state === undefined) return;
  const { view, options } = a;
  if (options.onTextLineProjected) {
    for (const idx of lines) {
      const text = readLineText(view.state, idx);
      if (text !== null) options.onTextLineProjected(idx, text);
    }
    return;
  }
  const texts = serializeTranscriptEditorState(view.state).map((s) => s.text);
  const key = texts.join('\u0000');
  if (key === docChange.lastProjectedKey) return;
  docChange.lastProjectedKey = key;
  options.onTextLinesProjected?.(texts);
}

export function flushPendingOnDocChangedProjection(): void {
  if (pendingLines.size === 0 && docChange.pendingTimer === null) return;
  if (docChange.pendingTimer !== null) clearTimeout(docChange.pendingTimer);
  runProjection();
}

function schedule(debounceMs: number): void {
  if (docChange.pendingTimer !== null) clearTimeout(docChange.pendingTimer);
  docChange.pendingTimer = null;
  if (composing(docChange.active?.view)) {
    docChange.waitingForComposition = true;
    return;
  }
  docChange.pendingTimer = setTimeout(runProjection, debounceMs);
}

export function createOnDocChangedBridge(options: OnDocChangedBridgeOptions) {
  const debounceMs = options.debounceMs ?? ON_DOC_CHANGED_DEBOUNCE_MS;
  return ViewPlugin.fromClass(
    class {
      constructor(readonly view: EditorView) {
        docChange.active = { view, options };
        docChange.lastProjectedKey = null;
      }
      update(u: ViewUpdate) {
        if (!u.docChanged) return;
        let added = false;
        for (const tr of u.transactions) {
          if (!tr.docChanged || isStructureTransaction(tr) || tr.startState.doc.lines !== tr.newDoc.lines) continue;
          for (const i of changedLineIndices(tr)) pendingLines.add(i);
          added = true;
        }
        if (!added) return;
        schedule(debounceMs);
        for (const l of typingListeners) l();
      }
      destroy() {
        if (docChange.active?.view === this.view) {
          cancelPendingOnDocChangedFlush();
          docChange.active = null;
        }
      }
    },
    {
      eventObservers: {
        compositionend() {
          if (!docChange.waitingForComposition || docChange.pendingTimer !== null) return;
          docChange.pendingTimer = setTimeout(runProjection, AFTER_COMPOSITION_MS);
        },
      },
    },
  );
}

/** Every line of the live editor whose text differs from the baseline goes to the host now. */
export function flushCm6TextProjection(args: { baseline: readonly SegmentDto[]; updateSegmentText: (idx: number, text: string) => void }): number {
  cancelPendingOnDocChangedFlush();
  const view = getTranscriptEditorView();
  if (!view) return 0;
  const n = Math.min(args.baseline.length, view.state.doc.lines);
  let calls = 0;
  for (let i = 0; i < n; i += 1) {
    const text = readLineText(view.state, i)!;
    if (text !== args.baseline[i]!.text) {
      args.updateSegmentText(i, text);
      calls += 1;
    }
  }
  return calls;
}

export function applyProjectedTextDiff(args: {
  baseline: readonly SegmentDto[];
  projected: readonly SegmentDto[];
  updateSegmentText: (idx: number, text: string) => void;
}): number {
  const n = Math.min(args.baseline.length, args.projected.length);
  let calls = 0;
  for (let i = 0; i < n; i += 1) {
    const text = args.projected[i]!.text;
    if (text !== args.baseline[i]!.text) {
      args.updateSegmentText(i, text);
      calls += 1;
    }
  }
  return calls;
}
