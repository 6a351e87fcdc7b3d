// Whether a transcription may start now, and if not, why.
import type { BusyReason } from '../../../services/closeGateDecision';
import { NO_AUDIO_FOR_TRANSCRIBE_TEXT } from '../services/transcribeSource';

export const NO_FILE_FOR_TRANSCRIBE_TEXT = '请先打开一个文件后再自动转录';

export interface TranscribeExecuteGateInput {
  batchChild: boolean;
  busy: boolean;
  busyReason: BusyReason | null;
  hasProject: boolean;
  openFileId: string | null;
  targetFileId: string | null;
  /** The open file has a recording (a file made from a text file has none). */
  openFileHasAudio: boolean;
  source: 'local' | 'online';
  onlineBlock: () => string | null;
  localPreflight: () => string | null;
}

/** "busy", a text to show, or null when the run may start. */
export function resolveTranscribeExecuteBlock(i: TranscribeExecuteGateInput): 'busy' | string | null {
  const batchActive = i.batchChild && i.busy && i.busyReason === 'batch_transcribe';
  if (i.busy && !batchActive) return 'busy';
  const file = i.batchChild && i.targetFileId ? i.targetFileId : i.openFileId;
  if (!i.hasProject) return 'busy';
  if (!file) return NO_FILE_FOR_TRANSCRIBE_TEXT;
  if (!i.batchChild && !i.openFileHasAudio) return NO_AUDIO_FOR_TRANSCRIBE_TEXT;
  // The batch was checked once before it started.
  if (batchActive) return null;
  return i.source === 'online' ? i.onlineBlock() : i.localPreflight();
}
