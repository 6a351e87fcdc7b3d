// The application-data companion runtime: diagnosis, download job and its
// maintenance. None of the commands takes arguments.
import { invoke } from '../../../ipc/invoke';
import type { LocalRuntimeActionResult, LocalRuntimeDiagnose, LocalRuntimeDownloadResult } from './types/localRuntime';

export function localRuntimeDiagnose(): Promise<LocalRuntimeDiagnose> {
  return invoke<LocalRuntimeDiagnose>('local_runtime_diagnose');
}

export function localRuntimeDownloadSidecar(): Promise<LocalRuntimeDownloadResult> {
  return invoke<LocalRuntimeDownloadResult>('local_runtime_download_sidecar');
}

/** True when a job held a cancel flag. */
export function localRuntimeCancelDownload(): Promise<boolean> {
  return invoke<boolean>('local_runtime_cancel_download');
}

export function localRuntimeRevalidateInstall(): Promise<LocalRuntimeActionResult> {
  return invoke<LocalRuntimeActionResult>('local_runtime_revalidate_install');
}

export function localRuntimeClearInstall(): Promise<LocalRuntimeActionResult> {
  return invoke<LocalRuntimeActionResult>('local_runtime_clear_install');
}

export function localRuntimeRestorePrevious(): Promise<LocalRuntimeActionResult> {
  return invoke<LocalRuntimeActionResult>('local_runtime_restore_previous');
}
