// The segment row under a pointer. Element hits come first: a row's padding
// and its resize strip belong to its element, while height arithmetic would
// give wrapped rows' bottom edge to the next line.
import type { EditorView } from '@codemirror/view';

function elementOf(target: EventTarget | null): Element | null {
  if (!target) return null;
  if ((target as Node).nodeType === 3) return (target as Node).parentElement;
  return target instanceof Element ? target : null;
}

function rowFromLineElement(view: EditorView, el: Element | null): number | null {
  const line = el?.closest('.cm-line');
  if (!line || !view.contentDOM.contains(line)) return null;
  try {
    const pos = view.posAtDOM(line, 0);
    return view.state.doc.lineAt(pos).number - 1;
  } catch {
    return null;
  }
}

function rowFromHeight(view: EditorView, clientY: number): number | null {
  const y = clientY - view.documentTop;
  if (y < 0) return null;
  try {
    const block = view.lineBlockAtHeight(y);
    if (y > block.bottom) return null;
    return view.state.doc.lineAt(block.from).number - 1;
  } catch {
    return null;
  }
}

export function resolveTranscriptSegmentIdxAtPointer(view: EditorView, clientX: number, clientY: number, target: EventTarget | null): number | null {
  const el = elementOf(target);
  if (el && view.dom.contains(el) && !view.contentDOM.contains(el)) return rowFromHeight(view, clientY);
  const fromTarget = rowFromLineElement(view, el);
  if (fromTarget !== null) return fromTarget;
  const doc = view.dom.ownerDocument;
  const atPoint = typeof doc.elementFromPoint === 'function' ? doc.elementFromPoint(clientX, clientY) : null;
  const fromPoint = rowFromLineElement(view, atPoint);
  if (fromPoint !== null) return fromPoint;
  return rowFromHeight(view, clientY);
}
