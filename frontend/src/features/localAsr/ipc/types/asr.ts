// Local ASR payloads: the loopback proxy, the supervisor, the model cache,
// and the set-up report.
import type { WaveformPeaksCacheInfo } from '../../../../ipc/types/media';

// The caches page shows the peaks cache beside the model cache.
export type { WaveformPeaksCacheInfo };

export interface LoopbackRequest {
  path: string;
  method: string;
  body: unknown;
  port: number;
  timeoutMs: number;
}

export interface LoopbackReply {
  status: number;
  body: unknown;
}

export type AsrSupervisorPhase =
  | 'idle'
  | 'unmanaged'
  | 'probing'
  | 'stopping'
  | 'spawning'
  | 'warming'
  | 'ready'
  | 'degraded'
  | 'stopped';

export interface AsrSupervisorSnapshot {
  runtimeSessionId: string;
  launchGeneration: number;
  phase: AsrSupervisorPhase | string;
  executableSource: string;
  managedChildPid: number | null;
  loopbackPort: number;
  portStatus: string;
  healthFresh: boolean;
  localTokenManaged: boolean;
  lastTransitionMs: number;
  lastErrorCode: string | null;
  activeExecutable: string | null;
  warmupCompleted: boolean;
  lastActivityMs: number | null;
  preparePhase: string | null;
  prepareJobId: string | null;
  lrcInstallPhase: string | null;
}

export interface BundledAsrLaunchReport {
  attempted: boolean;
  success: boolean;
  detail: string | null;
}

export interface AsrModelCacheInfo {
  models_root: string;
  modelscope_cache: string;
  huggingface_cache: string;
  exists: boolean;
  total_bytes: number;
  manifest_path: string | null;
  manifest_exists: boolean;
}

export interface ClearOrphanWaveformPeaksResult {
  cache: WaveformPeaksCacheInfo;
  gc: { removed_file_sets: number; removed_project_dirs: number; freed_bytes: number };
}

export interface AsrSetupHealth {
  healthReachable: boolean;
  ffmpegOk: boolean;
  funasrImportOk: boolean;
  funasrReady: boolean;
  funasrDefaultModelCached: boolean;
  funasrVadModelCached: boolean;
  funasrRequiredModelsCached: boolean;
  readyForTranscribe: boolean;
  selectedModelReady: boolean;
  transcriptionMode: string;
}

export interface AsrSetupReport {
  portStatus: 'free' | 'velto_asr' | 'foreign' | string;
  portDetail: string | null;
  bundledAvailable: boolean;
  sidecarIntegrity: 'ok' | 'corrupt' | 'unknown' | 'not_installed' | string;
  bundledLaunch: BundledAsrLaunchReport;
  supervisor: AsrSupervisorSnapshot;
  health: AsrSetupHealth;
  diskFreeBytes: number | null;
  diskLow: boolean;
  summaryLines: string[];
  blockingIssue: string | null;
}
