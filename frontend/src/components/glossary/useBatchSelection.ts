// Checked rows of a list: kept in the order they were checked, pruned to the
// rows still loaded, with the one-more-press confirmation of a batch delete.
import { useCallback, useState } from 'react';

export interface BatchSelection<K> {
  checked: K[];
  checkedSet: ReadonlySet<K>;
  deleteConfirm: boolean;
  toggle(key: K): void;
  setMany(keys: readonly K[], on: boolean): void;
  clear(): void;
  /** Keeps only keys that are still loaded. */
  prune(loaded: ReadonlySet<K>): void;
  remove(keys: readonly K[]): void;
  armDelete(): void;
  disarmDelete(): void;
}

export function useBatchSelection<K>(): BatchSelection<K> {
  const [state, setState] = useState<{ checked: K[]; deleteConfirm: boolean }>({ checked: [], deleteConfirm: false });
  // Any change of the selection drops a pending delete confirmation.
  const update = useCallback((fn: (checked: K[]) => K[]) => {
    setState((s) => {
      const next = fn(s.checked);
      const same = next.length === s.checked.length && next.every((k, i) => k === s.checked[i]);
      return same ? s : { checked: next, deleteConfirm: false };
    });
  }, []);
  const toggle = useCallback((key: K) => update((c) => (c.includes(key) ? c.filter((k) => k !== key) : [...c, key])), [update]);
  const setMany = useCallback(
    (keys: readonly K[], on: boolean) =>
      update((c) => {
        if (!on) {
          const drop = new Set(keys);
          return c.filter((k) => !drop.has(k));
        }
        const have = new Set(c);
        return [...c, ...keys.filter((k) => !have.has(k))];
      }),
    [update],
  );
  const clear = useCallback(() => update(() => []), [update]);
  const prune = useCallback((loaded: ReadonlySet<K>) => update((c) => c.filter((k) => loaded.has(k))), [update]);
  const remove = useCallback(
    (keys: readonly K[]) => {
      const drop = new Set(keys);
      update((c) => c.filter((k) => !drop.has(k)));
    },
    [update],
  );
  const armDelete = useCallback(() => setState((s) => ({ ...s, deleteConfirm: true })), []);
  const disarmDelete = useCallback(() => setState((s) => (s.deleteConfirm ? { ...s, deleteConfirm: false } : s)), []);
  return {
    checked: state.checked,
    checkedSet: new Set(state.checked),
    deleteConfirm: state.deleteConfirm,
    toggle,
    setMany,
    clear,
    prune,
    remove,
    armDelete,
    disarmDelete,
  };
}
