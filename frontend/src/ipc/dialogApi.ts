// Native open dialogs; a cancelled dialog answers null or an empty list.
import { invoke } from './invoke';

/** A transcript (txt, srt or vtt), or null when cancelled. */
export function pickTextPath(): Promise<string | null> {
  return invoke<string | null>('pick_text_path');
}

export function pickAudioPath(): Promise<string | null> {
  return invoke<string | null>('pick_audio_path');
}

/** Several recordings; empty when cancelled. */
export function pickAudioPaths(): Promise<string[]> {
  return invoke<string[]>('pick_audio_paths');
}
