// The bench's reference: a bare CodeMirror view (state and view only, line
// wrapping on) holding the same lines, with nothing of the product around it.
import { EditorSelection, EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

declare global {
  interface Window {
    __bareCodeMirror?: {
      mount(lines: string[]): void;
      destroy(): void;
      select(idx: number): void;
    };
  }
}

let view: EditorView | null = null;

window.__bareCodeMirror = {
  mount(lines) {
    const host = document.getElementById('host')!;
    view = new EditorView({ state: EditorState.create({ doc: lines.join('\n'), extensions: [EditorView.lineWrapping] }), parent: host });
  },
  destroy() {
    view?.destroy();
    view = null;
  },
  select(idx) {
    if (!view) return;
    const line = view.state.doc.line(idx + 1);
    view.dispatch({ selection: EditorSelection.cursor(line.to), scrollIntoView: true });
    view.focus();
  },
};
