// Opening the find and replace panel from anywhere (toolbar, menu, shortcut),
// through the editor dialogs store; the controller mounted with the editor
// follows the store.
import { flushSync } from 'react-dom';
import { FIND_INPUT_ID } from '../../../services/editor/segmentFindReplace';
import { getTranscriptEditorView } from '../core/transcriptEditorViewRegistry';
import { readTranscriptEditorSelectionText } from '../core/textEditCommands';
import { editorDialogsStore, openEditorDialog } from '../../../stores/editorDialogsStore';
import { claimKeyboardForFindPanel, findFieldCanTakeFocus, focusFindField } from './findPanelKeyboard';
import { fillPageSlot, pageSlot } from '../../../services/pageSlots';

type ReseedHandler = (text: string) => void;

/** The mounted controller puts its panel up when asked (inside the opening event). */
export function registerFindReplaceOpener(fn: ReseedHandler): () => void {
  return fillPageSlot('findReplaceOpener', fn);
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
    pageSlot('findReplaceOpener')?.(initialSearch);
  });
  const input = document.getElementById(FIND_INPUT_ID) as HTMLInputElement | null;
  if (input && findFieldCanTakeFocus()) focusFindField(input, initialSearch !== '');
}

/** The mounted controller takes a new find text while its panel is open. */
export function registerFindReplaceReseed(fn: ReseedHandler): () => void {
  return fillPageSlot('findReplaceReseed', fn);
}

/** The find shortcut: opens the panel with the editor's selected text, or searches it in the open panel. */
export function triggerFindReplaceShortcut(): void {
  const view = getTranscriptEditorView();
  const selected = view ? readTranscriptEditorSelectionText(view) : '';
  const reseed = pageSlot('findReplaceReseed');
  if (editorDialogsStore.getState().open === 'findReplace' && reseed) {
    claimKeyboardForFindPanel();
    reseed(selected);
  } else openFindReplace(selected);
}
