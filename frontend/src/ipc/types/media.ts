// Replies of the waveform peaks and media folder commands.

export interface WaveformPeakLevelStatus {
  level: number;
  pixelsPerSecond: number;
  /** Full path of the level file, for the asset protocol. */
  path: string;
  exists: boolean;
}

export interface WaveformPeaksStatus {
  /** Always four entries, levels 0 to 3. */
  levels: WaveformPeakLevelStatus[];
  sampleRate: number | null;
  durationSec: number | null;
  generating: boolean;
}

export interface ClearWaveformPeaksForFileResult {
  freed_bytes: number;
}

export interface WaveformPeaksCacheInfo {
  projects_root: string;
  total_bytes: number;
  orphan_bytes: number;
  orphan_file_sets: number;
  orphan_project_dirs: number;
}

export interface WaveformPeaksGcStats {
  removed_file_sets: number;
  removed_project_dirs: number;
  freed_bytes: number;
}

export interface ClearOrphanWaveformPeaksResult {
  cache: WaveformPeaksCacheInfo;
  gc: WaveformPeaksGcStats;
}

export interface ScopedWaveformFileMeta {
  diskBytes: number;
}

export interface MediaBaseDirInfo {
  mediaBaseDir: string;
  isCustom: boolean;
  appDataRoot: string;
  unavailable: boolean;
}

export interface MediaBaseManagedSummary {
  /** Audio files the application keeps in its media folder. */
  fileCount: number;
  projectCount: number;
  /** True when fileCount is above 0: a change of folder must move them. */
  needsRelocate: boolean;
}

export interface MediaBasePickPreview {
  path: string;
  summary: MediaBaseManagedSummary;
}
