// Whether the workbench toolbar is in its compact layout: its own track
// narrower than 1024 px (and wider than 0), followed continuously. Without
// an element to measure, a window at most 1023 px wide decides.
import { useEffect, useState, type RefObject } from 'react';

export const WORKBENCH_TOOLBAR_COMPACT_BREAKPOINT_PX = 1024;

export function isWorkbenchCompactWidth(widthPx: number): boolean {
  return widthPx > 0 && widthPx < WORKBENCH_TOOLBAR_COMPACT_BREAKPOINT_PX;
}

function windowCompact(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(`(max-width: ${WORKBENCH_TOOLBAR_COMPACT_BREAKPOINT_PX - 1}px)`).matches
    : false;
}

export function useWorkbenchToolbarCompact(track: RefObject<HTMLElement | null>): boolean {
  const [compact, setCompact] = useState(windowCompact);
  useEffect(() => {
    const el = track.current;
    if (!el) {
      const update = () => setCompact(windowCompact());
      window.addEventListener('resize', update);
      return () => window.removeEventListener('resize', update);
    }
    const measure = () => setCompact(isWorkbenchCompactWidth(el.getBoundingClientRect().width));
    if (typeof ResizeObserver === 'undefined') {
      measure();
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    // The observer's first report comes after the frame's layout: reading the
    // width there forces no layout of its own during the mount.
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [track]);
  return compact;
}
