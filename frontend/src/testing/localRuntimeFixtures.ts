// Diagnoses for unit tests; the fields given replace the defaults.
import type { AsrSetupReport, LocalRuntimeDiagnose } from '../features/localAsr';

export type DeepPartial<T> = { [K in keyof T]?: T[K] extends object | null ? DeepPartial<NonNullable<T[K]>> : T[K] };

// A runtime installer diagnosis: nothing installed, the manifest fine, no job.
export function runtimeDiagnose(p: DeepPartial<LocalRuntimeDiagnose> = {}): LocalRuntimeDiagnose {
  return {
    manifestConfigured: true,
    manifestSource: 'https://example.invalid/manifest.json',
    manifestStatus: 'ok',
    manifestIssue: null,
    manifestSignatureKeyId: null,
    availableVersion: null,
    availableSizeBytes: null,
    requiredDiskBytes: null,
    freeDiskBytes: null,
    blockingIssue: null,
    ...p,
    install: { phase: 'idle', message: '', downloadedBytes: null, totalBytes: null, version: null, error: null, ...p.install },
    installed: {
      status: 'missing',
      version: null,
      previousVersion: null,
      executablePath: null,
      rootDir: '/data/local-runtime',
      detail: null,
      lastVerifyError: null,
      lastInstallPhase: null,
      ...p.installed,
    },
  } as LocalRuntimeDiagnose;
}

// A set-up diagnosis: port 8741 free, the runtime intact, the engine idle and
// not reachable.
export function setupReport(p: DeepPartial<AsrSetupReport> = {}): AsrSetupReport {
  return {
    portStatus: 'free',
    portDetail: null,
    bundledAvailable: true,
    sidecarIntegrity: 'ok',
    bundledLaunch: { attempted: false, success: false, detail: null },
    diskFreeBytes: 50 * 1024 ** 3,
    diskLow: false,
    summaryLines: ['8741 空闲'],
    blockingIssue: null,
    ...p,
    supervisor: {
      runtimeSessionId: 's',
      launchGeneration: 1,
      phase: 'idle',
      executableSource: 'bundled',
      managedChildPid: null,
      loopbackPort: 8741,
      portStatus: 'free',
      healthFresh: false,
      localTokenManaged: true,
      lastTransitionMs: 0,
      lastErrorCode: null,
      activeExecutable: null,
      warmupCompleted: false,
      lastActivityMs: null,
      preparePhase: null,
      prepareJobId: null,
      lrcInstallPhase: null,
      ...p.supervisor,
    },
    health: {
      healthReachable: false,
      ffmpegOk: true,
      funasrImportOk: false,
      funasrReady: false,
      funasrDefaultModelCached: false,
      funasrVadModelCached: false,
      funasrRequiredModelsCached: false,
      readyForTranscribe: false,
      selectedModelReady: false,
      transcriptionMode: 'funasr',
      ...p.health,
    },
  } as AsrSetupReport;
}
