// The editor's DOM contract: how other code finds it and tests for it.
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

export const TRANSCRIPT_EDITOR_CORE_ATTR = 'data-transcript-editor-core';
export const TRANSCRIPT_EDITOR_CORE_HOST_ATTR = 'data-transcript-editor-core-host';
export const TRANSCRIPT_EDITOR_CORE_SELECTOR = `.cm-editor[${TRANSCRIPT_EDITOR_CORE_ATTR}="1"]`;
export const TRANSCRIPT_EDITOR_CONTENT_LABEL = '语段正文';

export function isTranscriptEditorCoreTarget(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return !!el?.closest(TRANSCRIPT_EDITOR_CORE_SELECTOR);
}

export function isTranscriptEditorCoreFocused(): boolean {
  return typeof document !== 'undefined' && isTranscriptEditorCoreTarget(document.activeElement);
}

/**
 * The contract attributes as the view's own attributes: set while the view
 * builds its DOM, they cost no mutation record (each one makes the view
 * re-read the selection, forcing a layout of the page) and survive setState.
 */
export const transcriptEditorDomContract: Extension = [
  EditorView.editorAttributes.of({ [TRANSCRIPT_EDITOR_CORE_ATTR]: '1' }),
  EditorView.contentAttributes.of({ 'aria-label': TRANSCRIPT_EDITOR_CONTENT_LABEL }),
];
