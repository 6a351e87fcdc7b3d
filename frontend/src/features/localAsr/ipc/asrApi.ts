// The local ASR engine's commands: the loopback proxy, supervision, model
// preferences, the model cache and the set-up report.
import { invoke } from '../../../ipc/invoke';
import type {
  AsrModelCacheInfo,
  AsrSetupReport,
  AsrSupervisorSnapshot,
  ClearOrphanWaveformPeaksResult,
  LoopbackReply,
  LoopbackRequest,
  WaveformPeaksCacheInfo,
} from './types/asr';

export function asrLoopbackRequest(req: LoopbackRequest): Promise<LoopbackReply> {
  return invoke<LoopbackReply>('asr_loopback_request', { ...req });
}

export function fetchAsrSupervisorSnapshot(): Promise<AsrSupervisorSnapshot> {
  return invoke<AsrSupervisorSnapshot>('asr_supervisor_snapshot');
}

export function retryBundledAsrSidecarCommand(): Promise<void> {
  return invoke<void>('retry_bundled_asr_sidecar');
}

export function tryStartBundledAsrSidecar(): Promise<void> {
  return invoke<void>('try_start_bundled_asr_sidecar');
}

export function getLocalAsrHubModelPref(): Promise<string | null> {
  return invoke<string | null>('get_local_asr_hub_model_pref');
}

export function setLocalAsrHubModelPref(hubModelId: string, restartSidecar: boolean): Promise<void> {
  return invoke<void>('set_local_asr_hub_model_pref', { hubModelId, restartSidecar });
}

export function getLocalAsrRecognitionLanguagePref(): Promise<string> {
  return invoke<string>('get_local_asr_recognition_language_pref');
}

export function setLocalAsrRecognitionLanguagePref(language: string, restartSidecar: boolean): Promise<void> {
  return invoke<void>('set_local_asr_recognition_language_pref', { language, restartSidecar });
}

export function fetchAsrModelCacheInfo(): Promise<AsrModelCacheInfo> {
  return invoke<AsrModelCacheInfo>('asr_model_cache_info');
}

export function clearAsrModelCacheCommand(): Promise<AsrModelCacheInfo> {
  return invoke<AsrModelCacheInfo>('clear_asr_model_cache');
}

export function fetchWaveformPeaksCacheInfo(): Promise<WaveformPeaksCacheInfo> {
  return invoke<WaveformPeaksCacheInfo>('waveform_peaks_cache_info');
}

export function clearOrphanWaveformPeaksCacheCommand(): Promise<ClearOrphanWaveformPeaksResult> {
  return invoke<ClearOrphanWaveformPeaksResult>('clear_orphan_waveform_peaks_cache');
}

export function asrSetupDiagnose(): Promise<AsrSetupReport> {
  return invoke<AsrSetupReport>('asr_setup_diagnose');
}

export function installFunasrDepsInteractiveCommand(): Promise<string | null> {
  return invoke<string | null>('install_funasr_deps_interactive');
}
