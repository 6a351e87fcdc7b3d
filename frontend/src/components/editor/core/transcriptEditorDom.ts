// The editor's DOM contract: how other code finds it and tests for it.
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

/** Marks a built view's root and content with the contract attributes. */
export function applyTranscriptEditorDomContract(root: HTMLElement, content: HTMLElement): void {
  root.setAttribute(TRANSCRIPT_EDITOR_CORE_ATTR, '1');
  content.setAttribute('aria-label', TRANSCRIPT_EDITOR_CONTENT_LABEL);
}
