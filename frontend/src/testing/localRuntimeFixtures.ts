// A runtime installer diagnosis for unit tests: nothing installed, the
// manifest fine, no job; the fields given replace those.
import type { LocalRuntimeDiagnose } from '../features/localAsr';

type DeepPartial<T> = { [K in keyof T]?: T[K] extends object | null ? DeepPartial<NonNullable<T[K]>> : T[K] };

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
