// The saved snapshot of the open file and whether the live list differs
// from it. The answer is cached per live list, since every render asks.
import type { SegmentDto } from '../ipc/types/project';
import { copyRenumbered, segmentsPersistEqual, segmentsPersistSignature } from '../services/editor/segmentPersist';

export interface SegmentDirtyState {
  setSavedSnapshot(list: readonly SegmentDto[]): void;
  getSavedSnapshot(): SegmentDto[];
  clearSavedSnapshot(): void;
  hasUnsavedSegmentChanges(): boolean;
}

export function createSegmentDirtyState(readOpenFileId: () => string | null, readLive: () => readonly SegmentDto[]): SegmentDirtyState {
  let saved: SegmentDto[] = [];
  let savedSignature = '';
  let cache: { live: readonly SegmentDto[]; saved: SegmentDto[]; answer: boolean } | null = null;
  return {
    setSavedSnapshot(list) {
      saved = copyRenumbered(list);
      savedSignature = segmentsPersistSignature(saved);
      cache = null;
    },
    getSavedSnapshot: () => copyRenumbered(saved),
    clearSavedSnapshot() {
      saved = [];
      savedSignature = '';
      cache = null;
    },
    hasUnsavedSegmentChanges() {
      if (readOpenFileId() === null) return false;
      const live = readLive();
      if (cache && cache.live === live && cache.saved === saved) return cache.answer;
      let answer: boolean;
      if (live.length !== saved.length) answer = true;
      else if (segmentsPersistSignature(live) === savedSignature) answer = false;
      else answer = !segmentsPersistEqual(live, saved);
      cache = { live, saved, answer };
      return answer;
    },
  };
}
