// The transcript text the user has selected, for toolbar actions: a button
// press moves the focus (and may drop the selection) before its click runs,
// so the text is captured at pointer down and cached for a short while.
import type { EditorView } from '@codemirror/view';
import { decodeDocLineToSegmentText } from './core/segmentNewlineCodec';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';

const CACHE_TTL_MS = 5000;
const TEXTAREA_SELECTOR = 'textarea[aria-label="语段正文"]';

let cache: { text: string; at: number } | null = null;

function editorSelection(view: EditorView | null): string {
  if (!view) return '';
  const main = view.state.selection.main;
  if (main.empty) return '';
  return decodeDocLineToSegmentText(view.state.sliceDoc(main.from, main.to)).trim();
}

function textareaSelection(el: HTMLTextAreaElement): string {
  return el.value.slice(el.selectionStart ?? 0, el.selectionEnd ?? 0).trim();
}

function readNow(): string {
  const fromEditor = editorSelection(getTranscriptEditorView());
  if (fromEditor) return fromEditor;
  if (typeof document === 'undefined') return '';
  const active = document.activeElement;
  if (active instanceof HTMLTextAreaElement && active.matches(TEXTAREA_SELECTOR)) {
    const t = textareaSelection(active);
    if (t) return t;
  }
  for (const el of Array.from(document.querySelectorAll<HTMLTextAreaElement>(TEXTAREA_SELECTOR))) {
    const t = textareaSelection(el);
    if (t) return t;
  }
  return '';
}

/** Reads now and caches a non-empty result; else the cache. */
export function captureTranscriptTextareaSelection(now: number = Date.now()): string {
  const t = readNow();
  if (t) {
    cache = { text: t, at: now };
    return t;
  }
  return cache?.text ?? '';
}

/** Reads now, else the cache when younger than 5 s, else the empty text. */
export function readTranscriptTextareaSelection(now: number = Date.now()): string {
  const t = readNow();
  if (t) return t;
  return cache && now - cache.at < CACHE_TTL_MS ? cache.text : '';
}

export function blurActiveTranscriptTextarea(): void {
  getTranscriptEditorView()?.contentDOM.blur();
}
