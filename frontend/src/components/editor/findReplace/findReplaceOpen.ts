// Opening the find and replace panel from anywhere (toolbar, menu, shortcut),
// through the editor dialogs store; the controller mounted with the editor
// follows the store.
import { flushSync } from 'react-dom';
import { FIND_INPUT_ID } from '../../../services/editor/segmentFindReplace';
import { getTranscriptEditorView } from '../core/transcriptEditorViewRegistry';
import { readTranscriptEditorSelectionText } from '../core/textEditCommands';
import { editorDialogsStore, openEditorDialog } from '../../../stores/editorDialogsStore';
import { claimKeyboardForFindPanel, findFieldCanTakeFocus, focusFindField } from './findPanelKeyboard';

type ReseedHandler = (text: string) => void;
let reseed: ReseedHandler | null = null;
let opener: ReseedHandler | null = null;

/** The mounted controller puts its panel up when asked (inside the opening event). */
export function registerFindReplaceOpener(fn: ReseedHandler | null): () => void {
  opener = fn;
  return () => {
    if (opener === fn) opener = null;
  };
}

/**
 * Opens the panel and, within the same event's handling, puts the focus in
 * its find field: a key pressed right after the click or the shortcut
 * reaches the field, not the button or the transcript.
 */
export function openFindReplace(initialSearch = ''): void {
  // Taken at once: keys typed before the panel shows must not reach the transcript.
  claimKeyboardForFindPanel();
  flushSync(() => {
    openEditorDialog('findReplace', { initialSearch });
    opener?.(initialSearch);
  });
  const input = document.getElementById(FIND_INPUT_ID) as HTMLInputElement | null;
  if (input && findFieldCanTakeFocus()) focusFindField(input, initialSearch !== '');
}

/** The mounted controller takes a new find text while its panel is open. */
export function registerFindReplaceReseed(fn: ReseedHandler | null): () => void {
  reseed = fn;
  return () => {
    if (reseed === fn) reseed = null;
  };
}

/** The find shortcut: opens the panel with the editor's selected text, or searches it in the open panel. */
export function triggerFindReplaceShortcut(): void {
  const view = getTranscriptEditorView();
  const selected = view ? readTranscriptEditorSelectionText(view) : '';
  if (editorDialogsStore.getState().open === 'findReplace' && reseed) {
    claimKeyboardForFindPanel();
    reseed(selected);
  } else openFindReplace(selected);
}
