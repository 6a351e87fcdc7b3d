// The batch queue's dialog and items.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { BatchQueueItem } from '../services/batchTranscribeQueue';

export interface BatchQueueStoreState {
  batchQueueOpen: boolean;
  batchQueueItems: BatchQueueItem[];
  batchTranscribeRunning: boolean;
}

export type BatchQueueStore = StoreApi<BatchQueueStoreState>;

export function createBatchQueueStore(): BatchQueueStore {
  return createStore<BatchQueueStoreState>()(() => ({ batchQueueOpen: false, batchQueueItems: [], batchTranscribeRunning: false }));
}
