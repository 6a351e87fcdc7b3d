// Waveform peaks of a file: generation, status, clean-up, and the media
// folder changes that move them.
import { convertFileSrc } from './bridge';
import { invoke } from './invoke';
import type {
  ClearOrphanWaveformPeaksResult,
  ClearWaveformPeaksForFileResult,
  MediaBaseDirInfo,
  ScopedWaveformFileMeta,
  WaveformPeaksCacheInfo,
  WaveformPeaksStatus,
} from './types/media';

/** Answers at once; a generation runs in the back end while `generating` is true. */
export function ensureWaveformPeaks(
  projectId: string,
  fileId: string,
  force = false,
  mediaDurationSec: number | null = null,
): Promise<WaveformPeaksStatus> {
  return invoke<WaveformPeaksStatus>('ensure_waveform_peaks', { projectId, fileId, force, mediaDurationSec });
}

export function waveformPeaksStatus(projectId: string, fileId: string): Promise<WaveformPeaksStatus> {
  return invoke<WaveformPeaksStatus>('waveform_peaks_status', { projectId, fileId });
}

export function clearWaveformPeaksForFile(projectId: string, fileId: string): Promise<ClearWaveformPeaksForFileResult> {
  return invoke<ClearWaveformPeaksForFileResult>('clear_waveform_peaks_for_file', { projectId, fileId });
}

export function waveformPeaksCacheInfo(): Promise<WaveformPeaksCacheInfo> {
  return invoke<WaveformPeaksCacheInfo>('waveform_peaks_cache_info');
}

export function clearOrphanWaveformPeaksCache(): Promise<ClearOrphanWaveformPeaksResult> {
  return invoke<ClearOrphanWaveformPeaksResult>('clear_orphan_waveform_peaks_cache');
}

export function scopedWaveformFileMeta(path: string): Promise<ScopedWaveformFileMeta> {
  return invoke<ScopedWaveformFileMeta>('scoped_waveform_file_meta', { path });
}

/** An empty path restores the default folder; `relocate` moves the recordings along. */
export function commitMediaBaseDirChange(path: string, relocate: boolean): Promise<MediaBaseDirInfo> {
  return invoke<MediaBaseDirInfo>('commit_media_base_dir_change', { path, relocate });
}

/** Null when the dialog was cancelled. */
export function pickMediaBaseDir(): Promise<MediaBaseDirInfo | null> {
  return invoke<MediaBaseDirInfo | null>('pick_media_base_dir');
}

/** The same-origin asset URL under which a level file on disk is fetched. */
export function peakLevelAssetUrl(diskPath: string): string {
  return convertFileSrc(diskPath);
}
