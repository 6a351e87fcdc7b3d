// The transcription runs' views: their components and controllers. The pure
// layers are in ./index; a module below hooks never imports this file.

// components
export { AutoTranscribeButton } from './components/AutoTranscribeButton';
export { EditorTranscribeToolbarItems } from './components/EditorTranscribeToolbarItems';
export { TRANSCRIPTION_SETTINGS_PAGES, transcriptionWorkspaceSlots } from './components/transcriptionSlots';

// pages
export { createBatchTranscribeQueueController } from './pages/batchTranscribeQueueController';
export { createTranscribeJobController } from './pages/transcribeJobController';
