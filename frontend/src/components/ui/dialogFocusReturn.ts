// A dialog opened over the transcript gives the focus back to its caret when
// it closes: the element that held the focus goes with the dialog, and the
// next keys would otherwise go to the page body and be lost.
import { useEffect, type RefObject } from 'react';
import { getTranscriptEditorView } from '../editor/core/transcriptEditorViewRegistry';
import { hasOpenDialogEscapeHandler } from './dialogEscapeStack';

/** Whether nothing holds the focus any more (the body has it, or an element that left the page). */
export function isFocusAdrift(doc: Document = document): boolean {
  const active = doc.activeElement;
  return active === null || active === doc.body || !active.isConnected;
}

/**
 * Called when a dialog closes. After the close has rendered (a panel's own
 * hand-back, as the find panel's, goes first), and only while no other
 * dialog is open and nothing else took the focus, the transcript takes it
 * with the caret where its state has it.
 */
export function returnFocusToTranscript(): void {
  queueMicrotask(() => {
    const view = getTranscriptEditorView();
    if (!view || !view.dom.isConnected || hasOpenDialogEscapeHandler() || !isFocusAdrift()) return;
    view.focus();
  });
}

/** For a dialog's frame: while mounted it is open; its unmount is its close. */
export function useDialogFocusReturn(): void {
  useEffect(() => {
    // Only a dialog opened over the transcript gives it the focus back.
    const overTranscript = getTranscriptEditorView() !== null;
    return () => {
      if (overTranscript) returnFocusToTranscript();
    };
  }, []);
}

/** The same for a panel drawn in place (no frame of its own): put it inside the panel. */
export function DialogFocusReturn(): null {
  useDialogFocusReturn();
  return null;
}

/**
 * A question asked over the transcript takes the keyboard when it opens: the
 * first of its buttons that is enabled gets the focus, so that Enter answers
 * it and what is typed meanwhile does not go on into the transcript behind
 * it (where Enter is 标记一校 and saves).
 */
export function useDialogTakesKeyboard(open: boolean, ...buttons: ReadonlyArray<RefObject<HTMLButtonElement | null>>): void {
  useEffect(() => {
    if (!open) return;
    const target = buttons.map((b) => b.current).find((b) => b !== null && !b.disabled);
    target?.focus({ preventScroll: true });
    // Only on opening: a button enabled later does not take the focus from the user.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
}
