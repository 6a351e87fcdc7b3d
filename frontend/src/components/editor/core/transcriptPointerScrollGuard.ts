// A pointer selection that stays on its line never scrolls the editor.
import { EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';

const guard = ViewPlugin.fromClass(
  class {
    suppress = false;
    update(u: ViewUpdate) {
      for (const tr of u.transactions) {
        if (!tr.isUserEvent('select.pointer') || !tr.selection) continue;
        if (tr.startState.doc.lines !== tr.newDoc.lines) continue;
        const before = tr.startState.doc.lineAt(tr.startState.selection.main.head).number;
        const after = tr.newDoc.lineAt(tr.newSelection.main.head).number;
        if (before === after) this.suppress = true;
      }
    }
  },
);

export const transcriptPointerScrollGuard = [
  guard,
  EditorView.scrollHandler.of((view) => {
    const g = view.plugin(guard);
    if (!g?.suppress) return false;
    g.suppress = false;
    return true;
  }),
];
