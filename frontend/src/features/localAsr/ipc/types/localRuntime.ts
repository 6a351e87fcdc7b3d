// The application-data companion runtime and its GPU build: diagnosis, job
// progress and action replies as the back end sends them.

export type LocalRuntimeInstallPhase = 'idle' | 'downloading' | 'installing' | 'verifying' | 'installed' | 'error' | 'cancelled';

export interface LocalRuntimeInstallProgress {
  phase: LocalRuntimeInstallPhase | string;
  message: string;
  downloadedBytes: number | null;
  totalBytes: number | null;
  version: string | null;
  error: string | null;
}

export interface LocalRuntimeInstalledInfo {
  status: 'missing' | 'installed' | 'corrupt' | string;
  version: string | null;
  previousVersion: string | null;
  executablePath: string | null;
  rootDir: string;
  detail: string | null;
  lastVerifyError: string | null;
  lastInstallPhase: string | null;
}

export interface LocalRuntimeDiagnose {
  manifestConfigured: boolean;
  manifestSource: string | null;
  manifestStatus: 'missing' | 'ok' | 'error' | 'incompatible' | 'source_rejected' | 'signature_invalid' | string;
  manifestIssue: string | null;
  manifestSignatureKeyId: string | null;
  availableVersion: string | null;
  availableSizeBytes: number | null;
  requiredDiskBytes: number | null;
  freeDiskBytes: number | null;
  install: LocalRuntimeInstallProgress;
  installed: LocalRuntimeInstalledInfo;
  blockingIssue: string | null;
}

export interface LocalRuntimeDownloadResult {
  started: boolean;
  reason?: string | null;
}

export interface LocalRuntimeActionResult {
  ok: boolean;
  reason?: string | null;
}

export interface AsrCudaSidecarStatus {
  platformSupported: boolean;
  nvidiaDetected: boolean;
  cudaInstalled: boolean;
  manifestConfigured: boolean;
  recommendDownload: boolean;
  manifestIssue: string | null;
  installedVersion: string | null;
  install: LocalRuntimeInstallProgress;
}
