// The underlines of the inline correction: each wrong form a stable rule
// knows, in the rows on screen only (a keystroke costs the lines in view,
// however long the file). Not in frozen rows, and not where a selection is
// being made. A plain click on one asks the host for the popover.
import { RangeSetBuilder, StateEffect, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { InlineCorrectionSpan, InlineCorrectionSpansForText } from '../../../services/editor/inlineCorrection';
import { segmentMetaField } from './segmentMetaField';

export const INLINE_CORRECTION_MARK_CLASS = 'cm-inline-correction';

/** The key with the caret outside every underlined wrong form. */
export const INLINE_CORRECTION_NONE_TEXT = '光标处没有可改正的高亮词。';

/** One occurrence in the document: its row, its offsets in the row's text, where it is on screen. */
export interface InlineCorrectionTarget {
  segmentIdx: number;
  charStart: number;
  charEnd: number;
  wrong: string;
  anchor: { left: number; top: number; bottom: number };
}

export interface InlineCorrectionHost {
  /** The span finder of the current rules (a new function when they change). */
  spans(): InlineCorrectionSpansForText | null;
  open?(target: InlineCorrectionTarget): void;
}

/** Tells the underlines that the span finder changed. */
export const refreshInlineCorrectionEffect = StateEffect.define<null>();

const mark = Decoration.mark({ class: INLINE_CORRECTION_MARK_CLASS });

/** How far the pointer may move between press and release for a click. */
const CLICK_SLOP_PX = 4;

function frozenAt(state: EditorState, idx: number): boolean {
  return state.field(segmentMetaField, false)?.[idx]?.frozen === true;
}

/** The occurrence at a document position, or null (frozen rows have none). */
export function inlineCorrectionAt(state: EditorState, spans: InlineCorrectionSpansForText | null, pos: number): (InlineCorrectionSpan & { segmentIdx: number; lineFrom: number }) | null {
  if (!spans) return null;
  const line = state.doc.lineAt(pos);
  const idx = line.number - 1;
  if (frozenAt(state, idx)) return null;
  const off = pos - line.from;
  const hit = spans(line.text).find((s) => off >= s.from && off <= s.to);
  return hit ? { ...hit, segmentIdx: idx, lineFrom: line.from } : null;
}

/** Where the occurrence is on screen: its start's left, the line's top and bottom. */
export function inlineCorrectionTarget(view: EditorView, hit: NonNullable<ReturnType<typeof inlineCorrectionAt>>): InlineCorrectionTarget | null {
  const start = view.coordsAtPos(hit.lineFrom + hit.from, 1);
  const end = view.coordsAtPos(hit.lineFrom + hit.to, -1);
  if (!start) return null;
  return {
    segmentIdx: hit.segmentIdx,
    charStart: hit.from,
    charEnd: hit.to,
    wrong: hit.wrong,
    anchor: { left: start.left, top: start.top, bottom: Math.max(start.bottom, end?.bottom ?? start.bottom) },
  };
}

/**
 * Where an occurrence's start is on screen now (null when its row is gone
 * or not drawn): a scroll that leaves it there has not moved the word.
 */
export function inlineCorrectionStartNow(view: EditorView, at: { segmentIdx: number; charStart: number }): { left: number; top: number } | null {
  if (at.segmentIdx < 0 || at.segmentIdx >= view.state.doc.lines) return null;
  const line = view.state.doc.line(at.segmentIdx + 1);
  if (at.charStart > line.length) return null;
  const c = view.coordsAtPos(line.from + at.charStart, 1);
  return c ? { left: c.left, top: c.top } : null;
}

function buildMarks(view: EditorView, spans: InlineCorrectionSpansForText | null): DecorationSet {
  if (!spans) return Decoration.none;
  const { state } = view;
  const selected = state.selection.ranges.filter((r) => !r.empty);
  const builder = new RangeSetBuilder<Decoration>();
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = state.doc.lineAt(pos);
      pos = line.to + 1;
      if (line.number <= lastLine) continue;
      lastLine = line.number;
      if (line.length === 0 || frozenAt(state, line.number - 1)) continue;
      for (const s of spans(line.text)) {
        const a = line.from + s.from;
        const b = line.from + s.to;
        if (selected.some((r) => r.from < b && r.to > a)) continue;
        builder.add(a, b, mark);
      }
    }
  }
  return builder.finish();
}

export function inlineCorrectionMarks(host: InlineCorrectionHost): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      spans: InlineCorrectionSpansForText | null;
      constructor(view: EditorView) {
        this.spans = host.spans();
        this.decorations = buildMarks(view, this.spans);
      }
      update(u: ViewUpdate) {
        const refreshed = u.transactions.some((tr) => tr.effects.some((e) => e.is(refreshInlineCorrectionEffect)));
        if (refreshed) this.spans = host.spans();
        const metaChanged = u.startState.field(segmentMetaField, false) !== u.state.field(segmentMetaField, false);
        if (refreshed || metaChanged || u.docChanged || u.viewportChanged || u.selectionSet) this.decorations = buildMarks(u.view, this.spans);
      }
    },
    { decorations: (p) => p.decorations },
  );
  // A click is a press and a release at the same place over an underline.
  // Not the click event: a press on another row redraws that row for the new
  // selection, and the browser then sends no click for the word pressed.
  let press: { x: number; y: number } | null = null;
  const plainLeft = (e: MouseEvent) => e.button === 0 && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey;
  const onMark = (e: MouseEvent) => e.target instanceof Element && e.target.closest(`.${INLINE_CORRECTION_MARK_CLASS}`) !== null;
  const click = EditorView.domEventHandlers({
    mousedown(event) {
      press = host.open && plainLeft(event) && event.detail <= 1 && onMark(event) ? { x: event.clientX, y: event.clientY } : null;
      return false;
    },
    mouseup(event, view) {
      const p = press;
      press = null;
      if (!p || !host.open || !plainLeft(event)) return false;
      if (Math.abs(event.clientX - p.x) > CLICK_SLOP_PX || Math.abs(event.clientY - p.y) > CLICK_SLOP_PX) return false;
      if (!view.state.selection.main.empty) return false;
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos === null) return false;
      const hit = inlineCorrectionAt(view.state, host.spans(), pos);
      const target = hit ? inlineCorrectionTarget(view, hit) : null;
      if (!target) return false;
      host.open(target);
      return false;
    },
  });
  return [plugin, click, inlineCorrectionTheme];
}

const inlineCorrectionTheme = EditorView.baseTheme({
  [`.${INLINE_CORRECTION_MARK_CLASS}`]: {
    textDecorationLine: 'underline',
    textDecorationStyle: 'wavy',
    textDecorationColor: 'var(--status-warn, #d97706)',
    textDecorationThickness: '1px',
    textUnderlineOffset: '3px',
    cursor: 'pointer',
  },
});
