// Reading the runtime installer's state: which phases run, when the signed
// manifest refuses installation, and how an upgrade that kept the old version
// looks.
import type { LocalRuntimeDiagnose, LocalRuntimeInstallProgress } from '../ipc/types/localRuntime';

export const LOCAL_RUNTIME_POLL_MS = 500;
export const LOCAL_RUNTIME_WAIT_ROUNDS = 90;
export const ASR_CUDA_WAIT_ROUNDS = 600;

const RUNNING = new Set(['downloading', 'installing', 'verifying']);
const BLOCKING_MANIFEST = new Set(['error', 'incompatible', 'source_rejected', 'signature_invalid']);

export function isRuntimeInstallRunning(p: LocalRuntimeInstallProgress | null | undefined): boolean {
  return !!p && RUNNING.has(p.phase);
}

export function isManifestInstallBlocked(d: LocalRuntimeDiagnose): boolean {
  return !d.manifestConfigured || BLOCKING_MANIFEST.has(d.manifestStatus);
}

/** The last job failed but the installed version is still in place. */
export function isFailedUpgradeKeptOld(d: LocalRuntimeDiagnose): boolean {
  return d.install.phase === 'error' && d.installed.status === 'installed';
}
