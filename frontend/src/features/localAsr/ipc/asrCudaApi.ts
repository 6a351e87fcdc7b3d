// The companion's GPU (CUDA) build: status, download and cancel.
import { invoke } from '../../../ipc/invoke';
import type { AsrCudaSidecarStatus, LocalRuntimeDownloadResult } from './types/localRuntime';

export function asrCudaSidecarStatus(): Promise<AsrCudaSidecarStatus> {
  return invoke<AsrCudaSidecarStatus>('asr_cuda_sidecar_status');
}

export function asrDownloadCudaSidecar(): Promise<LocalRuntimeDownloadResult> {
  return invoke<LocalRuntimeDownloadResult>('asr_download_cuda_sidecar');
}

/** True when a job held a cancel flag. */
export function asrCancelCudaSidecarDownload(): Promise<boolean> {
  return invoke<boolean>('asr_cancel_cuda_sidecar_download');
}
