// A transcription run's live state: progress, stop, hints and the failure
// diagnosis, the start dialog and the session's source choice.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { TranscribeTimelineSnapshot } from '../ipc/types/transcribe';
import type { TranscribeProgress } from '../services/transcribePreviewState';
import type { TranscribeSource } from '../services/transcribeSource';

export interface TranscribeRunStoreState {
  transcribeHints: string[];
  transcribeWarnings: string[];
  transcribeProgress: TranscribeProgress | null;
  transcribeCancelling: boolean;
  transcribeFailureDiag: TranscribeTimelineSnapshot | null;
  transcribeStartDialogOpen: boolean;
  transcribeVocabularyPreflightLines: string[];
  transcribeSource: TranscribeSource;
  onlineTranscribeReady: boolean;
  /** The source the running job uses (the banner's texts follow it). */
  runSource: TranscribeSource;
  /** Bumped whenever the stored online settings change. */
  sttOnlineRuntimeEpoch: number;
}

export type TranscribeRunStore = StoreApi<TranscribeRunStoreState>;

export function createTranscribeRunStore(source: TranscribeSource, onlineReady: boolean): TranscribeRunStore {
  return createStore<TranscribeRunStoreState>()(() => ({
    transcribeHints: [],
    transcribeWarnings: [],
    transcribeProgress: null,
    transcribeCancelling: false,
    transcribeFailureDiag: null,
    transcribeStartDialogOpen: false,
    transcribeVocabularyPreflightLines: [],
    transcribeSource: source,
    onlineTranscribeReady: onlineReady,
    runSource: source,
    sttOnlineRuntimeEpoch: 0,
  }));
}
