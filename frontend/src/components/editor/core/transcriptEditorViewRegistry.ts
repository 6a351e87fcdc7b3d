// The one live transcript editor view of the application.
import type { EditorView } from '@codemirror/view';
import { fillPageSlot, pageSlot } from '../../../services/pageSlots';

export function registerTranscriptEditorView(view: EditorView): () => void {
  return fillPageSlot('transcriptEditorView', view);
}

export function getTranscriptEditorView(): EditorView | null {
  return pageSlot('transcriptEditorView');
}
