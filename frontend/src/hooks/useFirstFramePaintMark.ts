// Marks the first paint of the frame in the page's performance timeline.
import { useEffect } from 'react';

export const FRAME_FIRST_PAINT_MARK = 'velto:frame-first-paint';

/** `shown`: whether the workspace is on screen yet (the seeding gate may hold it back). */
export function useFirstFramePaintMark(shown = true): void {
  useEffect(() => {
    if (!shown || performance.getEntriesByName(FRAME_FIRST_PAINT_MARK).length > 0) return;
    const id = requestAnimationFrame(() => {
      // The frame after the commit is the one that shows it.
      requestAnimationFrame(() => {
        if (performance.getEntriesByName(FRAME_FIRST_PAINT_MARK).length === 0) performance.mark(FRAME_FIRST_PAINT_MARK);
      });
    });
    return () => cancelAnimationFrame(id);
  }, [shown]);
}
