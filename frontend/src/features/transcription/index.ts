// The transcription runs' pure entry: their ipc types and services (the
// online engines' settings among them), and the types of their contracts.
// Loading it loads no React; the components and controllers are in ./views.
// Each name counts at the layer it comes from.

// ipc
export type { TranscribeTimelineSnapshot } from './ipc/types/transcribe';

// services
export { isBatchTranscribableFile, type BatchQueueItem } from './services/batchTranscribeQueue';
export { segmentsHaveNonEmptyText } from './services/transcribeExistingText';
export { isOnlineTranscribeReady } from './services/sttOnlineProviderContract';
export { dispatchSttEvent, STT_ONLINE_RUNTIME_CHANGED_EVENT } from './services/sttOnlineSecrets';
export { createOnlineSttProfileSectionAdapter } from './services/sttProfileSection';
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
export type { TranscriptionHost } from './contracts/transcriptionHost';
