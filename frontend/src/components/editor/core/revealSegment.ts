// Scrolling a segment's line into the editor's own scroller. The browser's
// scroll-into-view is not used: it also scrolls the editor's ancestors and
// pushes the window's header and footer out of view.
import { EditorView } from '@codemirror/view';
import type { EditorState, StateEffect, TransactionSpec } from '@codemirror/state';
import { isTranscriptSegmentVisible } from './filterLineVisibility';
import { primarySegmentIdx } from './selectionField';

export type RevealY = 'nearest' | 'start' | 'end' | 'center';

interface LineGeometry {
  top: number;
  bottom: number;
  height: number;
}

function lineGeometry(view: EditorView, idx: number): LineGeometry | null {
  if (!Number.isInteger(idx) || idx < 0 || idx >= view.state.doc.lines) return null;
  const block = view.lineBlockAt(view.state.doc.line(idx + 1).from);
  const scroller = view.scrollDOM;
  const docOffset = view.documentTop - scroller.getBoundingClientRect().top + scroller.scrollTop;
  return { top: block.top + docOffset, bottom: block.bottom + docOffset, height: block.bottom - block.top };
}

function setScroll(view: EditorView, target: number | null): boolean {
  if (target === null) return true;
  const s = view.scrollDOM;
  const max = Math.max(0, s.scrollHeight - s.clientHeight);
  const next = Math.round(Math.min(Math.max(0, target), max));
  if (next !== s.scrollTop) s.scrollTop = next;
  return true;
}

/** The scroll offset that shows the line, or null to leave the scroller as it is. */
export function computeRevealScrollTop(g: LineGeometry, scrollTop: number, visibleHeight: number, y: RevealY): number | null {
  switch (y) {
    case 'center':
      return g.top - Math.max(0, (visibleHeight - g.height) / 2);
    case 'start':
      return g.top;
    case 'end':
      return g.bottom - visibleHeight;
    default: {
      if (g.height > visibleHeight) return g.top < scrollTop ? g.top : null;
      if (g.top < scrollTop) return g.top;
      if (g.bottom > scrollTop + visibleHeight) return g.bottom - visibleHeight;
      return null;
    }
  }
}

export function revealSegmentInScrollDOM(view: EditorView, idx: number, opts: { y?: RevealY } = {}): boolean {
  const g = lineGeometry(view, idx);
  if (!g) return false;
  const s = view.scrollDOM;
  return setScroll(view, computeRevealScrollTop(g, s.scrollTop, s.clientHeight, opts.y ?? 'nearest'));
}

// Reveals waiting for the view's measure, by view: the scroll target the
// view was given and how to place the line.
const pendingReveals = new WeakMap<EditorView, { target: unknown; idx: number; y: RevealY }>();

export interface SegmentReveal {
  /** For a view's `scrollTo` or a transaction's effects. */
  effect: StateEffect<unknown>;
  idx: number;
  y: RevealY;
}

export function segmentRevealTarget(state: EditorState, idx: number, y: RevealY): SegmentReveal | null {
  if (!Number.isInteger(idx) || idx < 0 || idx >= state.doc.lines) return null;
  return { effect: EditorView.scrollIntoView(state.doc.line(idx + 1).from, { y }), idx, y };
}

/** Hands the scroll of `reveal`, given to `view` (at its build or in a transaction), to the handler below. */
export function queueSegmentReveal(view: EditorView, reveal: SegmentReveal): void {
  pendingReveals.set(view, { target: reveal.effect.value, idx: reveal.idx, y: reveal.y });
}

/**
 * The same reveal, made by the view in its next measure: the view first
 * lays out and measures the rows around the line, then the scroll handler
 * below scrolls only the editor's scroller, so the line lands where the
 * measured rows put it rather than where estimated heights would. Nothing
 * is dispatched when the view already has this reveal queued (a view built
 * to show the row): a transaction on a view not yet measured reads the
 * DOM selection, which forces a layout in the middle of the mount.
 */
export function revealSegmentAtNextMeasure(view: EditorView, idx: number, opts: { y?: RevealY } = {}): void {
  const y = opts.y ?? 'nearest';
  const queued = pendingReveals.get(view);
  if (queued && queued.idx === idx && queued.y === y) return;
  const reveal = segmentRevealTarget(view.state, idx, y);
  if (!reveal) return;
  queueSegmentReveal(view, reveal);
  view.dispatch({ effects: reveal.effect });
}

/** Takes the view's scroll for a queued reveal; any other scroll request is the view's own. */
export const transcriptRevealScrollHandler = EditorView.scrollHandler.of((view, _range, target) => {
  const p = pendingReveals.get(view);
  if (!p || p.target !== target) return false;
  pendingReveals.delete(view);
  return revealSegmentInScrollDOM(view, p.idx, { y: p.y });
});

export function revealSegmentTransaction(view: Pick<EditorView, 'state'>, idx: number): TransactionSpec | null {
  const reveal = segmentRevealTarget(view.state, idx, 'nearest');
  return reveal ? { effects: reveal.effect } : null;
}

/** A real view scrolls its scroller; a bare state-and-dispatch pair gets a scroll effect. */
export function revealSegmentInView(view: EditorView | { state: EditorView['state']; dispatch: EditorView['dispatch'] }, idx: number, opts: { y?: RevealY } = {}): boolean {
  if (view instanceof EditorView) return revealSegmentInScrollDOM(view, idx, opts);
  const spec = revealSegmentTransaction(view, idx);
  if (!spec) return false;
  view.dispatch(spec);
  return true;
}

export function readSegmentViewportAnchorOffsetPx(view: EditorView, idx: number): number | null {
  const g = lineGeometry(view, idx);
  return g ? g.top - view.scrollDOM.scrollTop : null;
}

export function revealSegmentPreservingViewportOffset(view: EditorView, idx: number, opts: { priorAnchorOffsetPx?: number } = {}): boolean {
  const g = lineGeometry(view, idx);
  if (!g) return false;
  const visible = view.scrollDOM.clientHeight;
  if (opts.priorAnchorOffsetPx === undefined) return setScroll(view, computeRevealScrollTop(g, view.scrollDOM.scrollTop, visible, 'center'));
  if (g.height > visible) return setScroll(view, g.top);
  return setScroll(view, g.top - Math.max(0, (visible - Math.min(g.height, visible)) / 2));
}

export interface ScheduleRevealOptions {
  y?: RevealY;
  priorAnchorOffsetPx?: number;
  preserveAnchor?: boolean;
  validateTarget?: boolean;
  deferLayout?: boolean;
  waitForMeasure?: boolean;
}

interface Chain {
  generation: number;
  interrupted: boolean;
  cleanup: (() => void) | null;
}

const chains = new WeakMap<EditorView, Chain>();

function chainOf(view: EditorView): Chain {
  let c = chains.get(view);
  if (!c) {
    c = { generation: 0, interrupted: false, cleanup: null };
    chains.set(view, c);
  }
  return c;
}

export function cancelScheduledReveal(view: EditorView): void {
  const c = chainOf(view);
  c.generation += 1;
  c.cleanup?.();
  c.cleanup = null;
}

const raf = (fn: () => void) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : setTimeout(fn, 16));

export function scheduleRevealSegment(view: EditorView, idx: number, opts: ScheduleRevealOptions = {}): number {
  cancelScheduledReveal(view);
  const c = chainOf(view);
  const gen = c.generation;
  c.interrupted = false;
  const onUser = (e: Event) => {
    if (e.isTrusted) c.interrupted = true;
  };
  view.scrollDOM.addEventListener('wheel', onUser, { passive: true });
  view.scrollDOM.addEventListener('pointerdown', onUser);
  c.cleanup = () => {
    view.scrollDOM.removeEventListener('wheel', onUser);
    view.scrollDOM.removeEventListener('pointerdown', onUser);
  };
  const alive = () => {
    if (c.generation !== gen || c.interrupted || !view.dom.isConnected) return false;
    if (opts.validateTarget && (primarySegmentIdx(view.state) !== idx || !isTranscriptSegmentVisible(view.state, idx))) return false;
    return true;
  };
  const finish = () => {
    if (c.generation === gen) {
      c.cleanup?.();
      c.cleanup = null;
    }
  };
  const reveal = () => {
    if (opts.preserveAnchor) revealSegmentPreservingViewportOffset(view, idx, { priorAnchorOffsetPx: opts.priorAnchorOffsetPx });
    else revealSegmentInScrollDOM(view, idx, { y: opts.y ?? 'nearest' });
  };
  const nudge = () => {
    const g = lineGeometry(view, idx);
    if (!g) return;
    const s = view.scrollDOM;
    if (g.top < s.scrollTop - 1 || g.top > s.scrollTop + s.clientHeight - 1) revealSegmentInScrollDOM(view, idx, { y: 'center' });
  };

  if (opts.waitForMeasure) {
    let started = false;
    const start = () => {
      if (started) return;
      started = true;
      raf(() => {
        if (!alive()) return finish();
        reveal();
        raf(() => {
          if (alive()) nudge();
          finish();
        });
      });
    };
    view.requestMeasure({ key: 'velto-structure-reveal', read: () => null, write: () => start() });
    raf(() => start());
    return gen;
  }
  if (!alive()) {
    finish();
    return gen;
  }
  reveal();
  if (!opts.deferLayout) {
    finish();
    return gen;
  }
  if (opts.preserveAnchor) {
    raf(() => {
      if (alive()) nudge();
      finish();
    });
    return gen;
  }
  const before = lineGeometry(view, idx);
  view.requestMeasure({
    key: 'velto-reveal-settle',
    read: () => null,
    write: () =>
      raf(() => {
        if (alive()) {
          const after = lineGeometry(view, idx);
          if (before && after && (Math.abs(after.top - before.top) >= 1 || Math.abs(after.height - before.height) >= 1)) reveal();
        }
        finish();
      }),
  });
  return gen;
}

export function revealSegmentAfterStructureChange(view: EditorView, idx: number, opts: { priorAnchorOffsetPx?: number } = {}): number {
  return scheduleRevealSegment(view, idx, { priorAnchorOffsetPx: opts.priorAnchorOffsetPx, preserveAnchor: true, validateTarget: true, waitForMeasure: true });
}
