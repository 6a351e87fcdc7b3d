// Opening the find and replace panel from anywhere (toolbar, menu, shortcut),
// through the editor dialogs store; the controller mounted with the editor
// follows the store.
import { getTranscriptEditorView } from '../core/transcriptEditorViewRegistry';
import { readTranscriptEditorSelectionText } from '../core/textEditCommands';
import { editorDialogsStore, openEditorDialog } from '../../../stores/editorDialogsStore';
import { claimKeyboardForFindPanel } from './findPanelKeyboard';

export function openFindReplace(initialSearch = ''): void {
  // Taken at once: keys typed before the panel shows must not reach the transcript.
  claimKeyboardForFindPanel();
  openEditorDialog('findReplace', { initialSearch });
}

type ReseedHandler = (text: string) => void;
let reseed: ReseedHandler | null = null;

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
