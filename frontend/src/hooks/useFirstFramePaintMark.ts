// Marks the first paint of the frame in the page's performance timeline.
import { useEffect } from 'react';

export const FRAME_FIRST_PAINT_MARK = 'velto:frame-first-paint';

export function useFirstFramePaintMark(): void {
  useEffect(() => {
    if (performance.getEntriesByName(FRAME_FIRST_PAINT_MARK).length > 0) return;
    const id = requestAnimationFrame(() => {
      // The frame after the commit is the one that shows it.
      requestAnimationFrame(() => {
        if (performance.getEntriesByName(FRAME_FIRST_PAINT_MARK).length === 0) performance.mark(FRAME_FIRST_PAINT_MARK);
      });
    });
    return () => cancelAnimationFrame(id);
  }, []);
}
