// A view's selector over a record whose state fields are getters over
// stores (the workspace controller): the view renders again only when the
// value it selects changes, whatever else of the record changed.
import { useCallback, useRef, useSyncExternalStore } from 'react';
import { shallow } from 'zustand/vanilla/shallow';

export interface SubscribableRecord {
  subscribe(listener: () => void): () => void;
}

/** Equal when both are the same value, or objects or arrays with the same entries. */
export const shallowEqual = shallow;

export function useControllerState<C extends SubscribableRecord, T>(c: C, select: (c: C) => T, equal: (a: T, b: T) => boolean = Object.is): T {
  const selectRef = useRef(select);
  selectRef.current = select;
  const equalRef = useRef(equal);
  equalRef.current = equal;
  const last = useRef<{ value: T } | null>(null);
  const read = useCallback(() => {
    const next = selectRef.current(c);
    const prev = last.current;
    if (prev && equalRef.current(prev.value, next)) return prev.value;
    last.current = { value: next };
    return next;
  }, [c]);
  return useSyncExternalStore(c.subscribe, read, read);
}
