// The media folder: where imported audio and its waveform cache live.
import { invoke } from './invoke';
import type { MediaBaseDirInfo, MediaBaseManagedSummary, MediaBasePickPreview } from './types/media';

export function getMediaBaseDirInfo(): Promise<MediaBaseDirInfo> {
  return invoke<MediaBaseDirInfo>('get_media_base_dir_info');
}

export function getMediaBaseManagedSummary(): Promise<MediaBaseManagedSummary> {
  return invoke<MediaBaseManagedSummary>('get_media_base_managed_summary');
}

/** The chosen folder with the library's summary, or null when the dialog was cancelled; nothing changes. */
export function pickMediaBaseDirPreview(): Promise<MediaBasePickPreview | null> {
  return invoke<MediaBasePickPreview | null>('pick_media_base_dir_preview');
}
