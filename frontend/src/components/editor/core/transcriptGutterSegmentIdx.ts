// Which segment a gutter click or a play button hit means.
import type { EditorState } from '@codemirror/state';
import { isTranscriptSegmentVisible, resolveNextVisibleSegmentIdx } from './filterLineVisibility';

export const CM_SEGMENT_IDX_ATTR = 'data-cm-segment-idx';
export const CM_SEGMENT_ANNOTATION_ATTR = 'data-cm-segment-annotation';
export const CM_SEGMENT_PLAY_ATTR = 'data-cm-segment-play';
export const CM_SEGMENT_PLAY_IDX_ATTR = 'data-cm-segment-play-idx';

export function resolveTranscriptGutterSegmentIdx(state: EditorState, lineFrom: number, event: Event | null): number {
  const target = event?.target instanceof Element ? event.target : null;
  const stamped = target?.closest(`[${CM_SEGMENT_IDX_ATTR}]`)?.getAttribute(CM_SEGMENT_IDX_ATTR);
  if (stamped != null) {
    const n = Number(stamped);
    if (Number.isInteger(n) && n >= 0 && n < state.doc.lines) return n;
  }
  const idx = state.doc.lineAt(Math.min(Math.max(0, lineFrom), state.doc.length)).number - 1;
  if (isTranscriptSegmentVisible(state, idx)) return idx;
  return resolveNextVisibleSegmentIdx(state, idx, 1) ?? resolveNextVisibleSegmentIdx(state, idx, -1) ?? idx;
}

/** A play button that is showing (opacity above 0.05) under the point, by its index. */
export function resolvePlayButtonIdxAtPoint(root: Element, clientX: number, clientY: number): number | null {
  for (const btn of Array.from(root.querySelectorAll(`[${CM_SEGMENT_PLAY_ATTR}="1"]`))) {
    const r = btn.getBoundingClientRect();
    if (clientX < r.left || clientX > r.right || clientY < r.top || clientY > r.bottom) continue;
    const opacity = Number(getComputedStyle(btn).opacity);
    if (!(opacity > 0.05)) continue;
    const n = Number(btn.getAttribute(CM_SEGMENT_PLAY_IDX_ATTR));
    if (Number.isInteger(n)) return n;
  }
  return null;
}
