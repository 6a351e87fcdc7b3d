// The one live transcript editor view of the application.
import type { EditorView } from '@codemirror/view';

let current: EditorView | null = null;

export function registerTranscriptEditorView(view: EditorView | null): void {
  current = view;
}

export function getTranscriptEditorView(): EditorView | null {
  return current;
}
