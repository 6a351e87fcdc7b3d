// The transcript text the user has selected, for toolbar actions: a button
// press moves the focus (and may drop the selection) before its click runs,
// so the text is captured at pointer down and cached for a short while.
import { readTranscriptEditorSelectionText } from './core/textEditCommands';
import { getTranscriptEditorView } from './core/transcriptEditorViewRegistry';

const CACHE_TTL_MS = 5000;

// The last selection captured from the page's one transcript editor.
let cache: { text: string; at: number } | null = null;

function readNow(): string {
  const view = getTranscriptEditorView();
  return view ? readTranscriptEditorSelectionText(view) : '';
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
