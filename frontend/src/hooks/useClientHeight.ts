// The measured client height of an element, for lists that page by the room
// they have.
import { useCallback, useEffect, useRef, useState } from 'react';

/**
 * The element's client height, 0 until measured. A ResizeObserver measures
 * it: its first notice comes with the frame's own layout, where reading the
 * height at mount would force a layout of the whole page before the first
 * frame. Without the observer the height is read once. The ref is one
 * function for the component's life: a new one each render would measure
 * again on every render.
 */
export function useClientHeight<E extends HTMLElement>(): [(el: E | null) => void, number] {
  const [height, setHeight] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((el: E | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!el) return;
    if (typeof ResizeObserver !== 'function') {
      setHeight(el.clientHeight);
      return;
    }
    observer.current = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.current.observe(el);
  }, []);
  useEffect(() => () => observer.current?.disconnect(), []);
  return [ref, height];
}
