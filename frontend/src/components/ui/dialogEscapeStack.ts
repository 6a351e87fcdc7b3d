// One Escape key for every open dialog: the most recently registered entry
// is asked first, and only it closes.
import { useEffect, useRef } from 'react';

export interface DialogEscapeEntry {
  close: () => void;
  /** False while the dialog must not close (busy). */
  canClose?: () => boolean;
}

const stack: DialogEscapeEntry[] = [];
// The page's one Escape listener goes on with the first dialog.
let listening = false;

function onKeyDown(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || e.defaultPrevented || e.isComposing) return;
  const top = stack[stack.length - 1];
  if (!top) return;
  if (top.canClose && !top.canClose()) return;
  e.preventDefault();
  e.stopPropagation();
  top.close();
}

/** Adds an entry on top of the stack; the returned function removes it. */
export function registerDialogEscape(entry: DialogEscapeEntry): () => void {
  stack.push(entry);
  if (!listening && typeof window !== 'undefined') {
    window.addEventListener('keydown', onKeyDown, true);
    listening = true;
  }
  return () => {
    const i = stack.lastIndexOf(entry);
    if (i >= 0) stack.splice(i, 1);
    if (stack.length === 0 && listening) {
      window.removeEventListener('keydown', onKeyDown, true);
      listening = false;
    }
  };
}

/** Whether an open dialog consumes Escape (the editor's shortcuts stand back then). */
export function hasOpenDialogEscapeHandler(): boolean {
  return stack.length > 0;
}

/** Registers the dialog while `open`; the latest close and guard are always the ones called. */
export function useDialogEscapeClose(open: boolean, close: () => void, canClose?: () => boolean): void {
  const latest = useRef({ close, canClose });
  latest.current = { close, canClose };
  useEffect(() => {
    if (!open) return undefined;
    return registerDialogEscape({
      close: () => latest.current.close(),
      canClose: () => (latest.current.canClose ? latest.current.canClose() : true),
    });
  }, [open]);
}
