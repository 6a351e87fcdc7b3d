// The one boundary through which controllers change the open file's segment
// list. The workspace store is synchronously readable, so it is both the
// view state and the always-newest reference.
import type { SegmentDto } from '../ipc/types/project';
import { flushCm6TextProjection } from '../components/editor/core/onDocChanged';
import { withManualTranscribeStage } from '../services/editor/segmentStagePersist';
import type { WorkspaceContext } from './workspaceCore';

type ListOrUpdater = SegmentDto[] | ((prev: SegmentDto[]) => SegmentDto[]);

export interface SegmentPublishApi {
  getCurrentSegmentsSnapshot(): SegmentDto[];
  commitTextDraftsForStructureMutation(): number;
  publishStructure(next: ListOrUpdater): SegmentDto[];
  publishStructureLive(fn: (prev: SegmentDto[]) => SegmentDto[]): void;
  publishTextBulk(next: ListOrUpdater): SegmentDto[];
  publishTranscribeClear(): void;
  publishTranscribeRestore(list: SegmentDto[]): void;
}

export function createSegmentPublishApi(ctx: WorkspaceContext): SegmentPublishApi {
  const current = () => ctx.get().segments;
  const resolve = (next: ListOrUpdater) => (typeof next === 'function' ? next(current()) : next);
  const set = (list: SegmentDto[]) => {
    if (list !== current()) ctx.set({ segments: list });
    return list;
  };
  return {
    getCurrentSegmentsSnapshot: current,
    commitTextDraftsForStructureMutation() {
      return flushCm6TextProjection({
        baseline: current(),
        updateSegmentText: (i, text) => {
          const list = current();
          const s = list[i];
          if (!s || s.text === text) return;
          const next = list.slice();
          next[i] = withManualTranscribeStage({ ...s, text });
          set(next);
        },
      });
    },
    publishStructure: (next) => set(resolve(next)),
    publishStructureLive: (fn) => {
      set(fn(current()));
    },
    publishTextBulk: (next) => set(resolve(next)),
    publishTranscribeClear: () => {
      set([]);
    },
    publishTranscribeRestore: (list) => {
      set(list);
    },
  };
}
