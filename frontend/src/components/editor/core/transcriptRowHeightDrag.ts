// Dragging a row's bottom edge changes the transcript font size in 8 px
// steps, after 4 px of vertical travel.
import { TRANSCRIPT_FONT_MAX_PX, TRANSCRIPT_FONT_MIN_PX } from './segmentLayout';

export const TRANSCRIPT_ROW_HEIGHT_DRAG_THRESHOLD_PX = 4;
export const TRANSCRIPT_FONT_DRAG_PX_PER_STEP = 8;

/** The font size after dragging dy pixels (downwards positive); null below the threshold. */
export function fontPxAfterRowDrag(startPx: number, dy: number): number | null {
  if (Math.abs(dy) < TRANSCRIPT_ROW_HEIGHT_DRAG_THRESHOLD_PX) return null;
  const steps = Math.trunc(dy / TRANSCRIPT_FONT_DRAG_PX_PER_STEP);
  return Math.min(TRANSCRIPT_FONT_MAX_PX, Math.max(TRANSCRIPT_FONT_MIN_PX, startPx + steps));
}

export function bindTranscriptRowHeightPointerDrag(
  handle: Element,
  down: PointerEvent,
  startFontPx: number,
  onFontPx: (px: number) => void,
): () => void {
  const startY = down.clientY;
  let last = startFontPx;
  const el = handle as HTMLElement;
  try {
    el.setPointerCapture?.(down.pointerId);
  } catch {
    // capture is an improvement, not a requirement
  }
  const move = (e: PointerEvent) => {
    if ((e.buttons & 1) === 0) return;
    const next = fontPxAfterRowDrag(startFontPx, e.clientY - startY);
    if (next === null || next === last) return;
    last = next;
    onFontPx(next);
  };
  const end = (e: PointerEvent) => {
    try {
      el.releasePointerCapture?.(e.pointerId);
    } catch {
      // already released
    }
    unbind();
  };
  const unbind = () => {
    el.removeEventListener('pointermove', move as EventListener);
    el.removeEventListener('pointerup', end as EventListener);
    el.removeEventListener('pointercancel', end as EventListener);
  };
  el.addEventListener('pointermove', move as EventListener);
  el.addEventListener('pointerup', end as EventListener);
  el.addEventListener('pointercancel', end as EventListener);
  return unbind;
}
