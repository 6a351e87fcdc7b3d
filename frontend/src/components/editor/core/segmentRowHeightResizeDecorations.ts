// The row-height handle along the bottom of the hovered row.
import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { transcriptHoverSegmentField } from './hoverSegmentField';
import { isTranscriptSegmentVisible } from './filterLineVisibility';

export type RowHeightPointerDown = (target: Element, event: PointerEvent) => void;

export const ROW_RESIZE_LABEL = '上下拖动调节语段高度（字号联动）';

class ResizeWidget extends WidgetType {
  constructor(readonly onPointerDownRef: { current: RowHeightPointerDown | null }) {
    super();
  }
  override eq(): boolean {
    return true;
  }
  override toDOM(): HTMLElement {
    const el = document.createElement('span');
    el.className = 'cm-transcript-row-resize';
    el.setAttribute('role', 'separator');
    el.setAttribute('aria-orientation', 'horizontal');
    el.setAttribute('aria-label', ROW_RESIZE_LABEL);
    el.title = ROW_RESIZE_LABEL;
    el.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      e.stopPropagation();
      this.onPointerDownRef.current?.(el, e);
    });
    el.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
    });
    return el;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export function createTranscriptRowHeightResizeExtensions(onPointerDownRef: { current: RowHeightPointerDown | null }) {
  const build = (view: EditorView): DecorationSet => {
    const hover = view.state.field(transcriptHoverSegmentField, false) ?? null;
    if (hover === null || hover >= view.state.doc.lines || !isTranscriptSegmentVisible(view.state, hover)) return Decoration.none;
    const line = view.state.doc.line(hover + 1);
    const b = new RangeSetBuilder<Decoration>();
    b.add(line.from, line.from, Decoration.line({ class: 'cm-transcript-line-resize-host' }));
    b.add(line.to, line.to, Decoration.widget({ widget: new ResizeWidget(onPointerDownRef), side: 1 }));
    return b.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.startState.field(transcriptHoverSegmentField, false) !== u.state.field(transcriptHoverSegmentField, false)) {
          this.decorations = build(u.view);
        }
      }
    },
    { decorations: (v) => v.decorations },
  );
}
