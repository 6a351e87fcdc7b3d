// The saved snapshot of the open file and whether the live list differs
// from it. The answer is cached per live list, since every render asks. The
// snapshot is also published in a store, so that what shows the dirty state
// follows a save that left the live list as it was.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { SegmentDto } from '../ipc/types/project';
import { copyRenumbered, segmentsPersistEqual, segmentsPersistSignature } from '../services/editor/segmentPersist';
import { renumberSegments } from '../services/editor/segmentList';

export interface SegmentDirtyState {
  store: StoreApi<{ saved: readonly SegmentDto[] }>;
  setSavedSnapshot(list: readonly SegmentDto[]): void;
  getSavedSnapshot(): SegmentDto[];
  clearSavedSnapshot(): void;
  hasUnsavedSegmentChanges(): boolean;
}

export function createSegmentDirtyState(readOpenFileId: () => string | null, readLive: () => readonly SegmentDto[]): SegmentDirtyState {
  let saved: SegmentDto[] = [];
  // The list the snapshot was taken from: while the live list is that very
  // list, nothing can differ (opening a file asks this at once).
  let savedSource: readonly SegmentDto[] | null = null;
  let savedSignature: string | null = null;
  let cache: { live: readonly SegmentDto[]; saved: SegmentDto[]; answer: boolean } | null = null;
  const store = createStore<{ saved: readonly SegmentDto[] }>()(() => ({ saved }));
  return {
    store,
    setSavedSnapshot(list) {
      // Segments are replaced, never changed in place: the snapshot shares them
      // and copies only a segment whose idx is not its position.
      saved = renumberSegments(list);
      savedSource = list;
      savedSignature = null;
      cache = null;
      store.setState({ saved });
    },
    getSavedSnapshot: () => copyRenumbered(saved),
    clearSavedSnapshot() {
      saved = [];
      savedSource = null;
      savedSignature = null;
      cache = null;
      store.setState({ saved });
    },
    hasUnsavedSegmentChanges() {
      if (readOpenFileId() === null) return false;
      const live = readLive();
      if (live === savedSource) return false;
      if (cache && cache.live === live && cache.saved === saved) return cache.answer;
      let answer: boolean;
      savedSignature ??= segmentsPersistSignature(saved);
      if (live.length !== saved.length) answer = true;
      else if (segmentsPersistSignature(live) === savedSignature) answer = false;
      else answer = !segmentsPersistEqual(live, saved);
      cache = { live, saved, answer };
      return answer;
    },
  };
}
