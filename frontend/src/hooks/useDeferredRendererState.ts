// A React view of DeferredRendererValue (used for the waveform's height).
import { useEffect, useState, useSyncExternalStore } from 'react';
import {
  DeferredRendererValue,
  type DeferredRendererOptions,
  type DeferredRendererSnapshot,
} from '../utils/deferredRendererValue';

export interface DeferredRendererState<T> extends DeferredRendererSnapshot<T> {
  setVisual(value: T): void;
  flushRender(): void;
  markCommitted(value: T): void;
  setDragging(dragging: boolean): void;
}

/** The options are read once, when the component mounts. */
export function useDeferredRendererState<T>(options: DeferredRendererOptions<T>): DeferredRendererState<T> {
  const [value] = useState(() => new DeferredRendererValue(options));
  useEffect(() => () => value.dispose(), [value]);
  const snap = useSyncExternalStore(value.subscribe, value.getSnapshot, value.getSnapshot);
  return {
    ...snap,
    setVisual: (v) => value.setVisual(v),
    flushRender: () => value.flushRender(),
    markCommitted: (v) => value.markCommitted(v),
    setDragging: (d) => value.setDragging(d),
  };
}
