// The transcription runs as the rest of the page sees them. Other code
// imports the feature only from here; each name counts at the layer it
// comes from.

// ipc
export type { OnlineTranscribeBridgePayload, TranscribeTimelineSnapshot } from './ipc/types/transcribe';

// services
export { isBatchTranscribableFile, type BatchQueueItem } from './services/batchTranscribeQueue';
export type { TranscribeProgress } from './services/transcribePreviewState';
export {
  reconcileTranscribeSource,
  resolveEffectiveTranscribeSource,
  resolveTranscribeEnvReady,
  resolveTranscribeSourceDescription,
  storeTranscribeSource,
  type TranscribeSource,
} from './services/transcribeSource';

// contracts
export type { BatchTranscribeQueueController, TranscribeJobController } from './contracts/transcription';

// components
export { AutoTranscribeButton } from './components/AutoTranscribeButton';
export { EditorTranscribeToolbarItems } from './components/EditorTranscribeToolbarItems';
export { TRANSCRIPTION_SETTINGS_PAGES, transcriptionWorkspaceSlots } from './components/transcriptionSlots';

// pages
export { createBatchTranscribeQueueController } from './pages/batchTranscribeQueueController';
export { createTranscribeJobController, segmentsHaveNonEmptyText } from './pages/transcribeJobController';
