// The companion's /health reply as the page reads it. A reply counts only
// when it says status "ok" and service "velto-asr".
import { normalizeLocalAsrRecognitionLanguage, type LocalAsrRecognitionLanguage } from './localAsrRecognitionLanguage';

export type AsrHealthState = 'checking' | 'ok' | 'error';

export interface AsrHealthCapabilities {
  ffmpeg_ok: boolean;
  funasr_import_ok: boolean;
  funasr_model_configured: boolean;
  funasr_model_explicit_from_env: boolean;
  funasr_default_model_cached: boolean;
  funasr_active_model_cached: boolean;
  funasr_vad_model_cached: boolean;
  funasr_punc_model_cached?: boolean;
  funasr_required_models_cached: boolean;
  funasr_ready: boolean;
  ready_for_transcribe: boolean;
  transcription_mode: 'funasr' | 'stub';
  funasr_model_id: string | null;
  /** Normalised; null when the companion reports none. */
  funasr_language: LocalAsrRecognitionLanguage | null;
  funasr_language_raw: string | null;
  funasr_device: string | null;
  funasr_device_source: 'env' | 'auto' | null;
  funasr_loaded_device: string | null;
  funasr_loaded_model_id: string | null;
  model_loaded_in_memory?: boolean;
  model_memory_matches_config?: boolean;
  selected_model_ready?: boolean;
  inference_queue_pending?: number;
  inference_queue_running?: number;
  inference_requested_workers?: number;
  inference_max_workers?: number;
  funasr_punc_model_id: string | null;
  velto_models_root: string | null;
}

function isTrue(v: unknown): boolean {
  return v === true;
}

function optBool(v: unknown): boolean | undefined {
  return typeof v === 'boolean' ? v : undefined;
}

function optNum(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

function optText(v: unknown): string | null {
  return typeof v === 'string' ? v : null;
}

export function isVeltoAsrHealthJson(json: unknown): json is Record<string, unknown> {
  if (json === null || typeof json !== 'object' || Array.isArray(json)) return false;
  const r = json as Record<string, unknown>;
  return r.status === 'ok' && r.service === 'velto-asr';
}

export function parseAsrHealthJson(json: unknown): AsrHealthCapabilities | null {
  if (!isVeltoAsrHealthJson(json)) return null;
  const r = json;
  const lang = optText(r.funasr_language);
  const source = r.funasr_device_source;
  const caps: AsrHealthCapabilities = {
    ffmpeg_ok: isTrue(r.ffmpeg_ok),
    funasr_import_ok: isTrue(r.funasr_import_ok),
    funasr_model_configured: isTrue(r.funasr_model_configured),
    funasr_model_explicit_from_env: isTrue(r.funasr_model_explicit_from_env),
    funasr_default_model_cached: isTrue(r.funasr_default_model_cached),
    funasr_active_model_cached: isTrue(r.funasr_active_model_cached),
    funasr_vad_model_cached: isTrue(r.funasr_vad_model_cached),
    funasr_required_models_cached: isTrue(r.funasr_required_models_cached),
    funasr_ready: isTrue(r.funasr_ready),
    ready_for_transcribe: isTrue(r.ready_for_transcribe),
    transcription_mode: r.transcription_mode === 'funasr' ? 'funasr' : 'stub',
    funasr_model_id: optText(r.funasr_model_id),
    funasr_language: lang !== null && lang.trim() !== '' ? normalizeLocalAsrRecognitionLanguage(lang) : null,
    funasr_language_raw: lang,
    funasr_device: optText(r.funasr_device),
    funasr_device_source: source === 'env' || source === 'auto' ? source : null,
    funasr_loaded_device: optText(r.funasr_loaded_device),
    funasr_loaded_model_id: optText(r.funasr_loaded_model_id),
    funasr_punc_model_id: optText(r.funasr_punc_model_id),
    velto_models_root: optText(r.velto_models_root),
  };
  const optionalBools = {
    funasr_punc_model_cached: optBool(r.funasr_punc_model_cached),
    model_loaded_in_memory: optBool(r.model_loaded_in_memory),
    model_memory_matches_config: optBool(r.model_memory_matches_config),
    selected_model_ready: optBool(r.selected_model_ready),
  };
  const optionalNums = {
    inference_queue_pending: optNum(r.inference_queue_pending),
    inference_queue_running: optNum(r.inference_queue_running),
    inference_requested_workers: optNum(r.inference_requested_workers),
    inference_max_workers: optNum(r.inference_max_workers),
  };
  for (const [k, v] of Object.entries({ ...optionalBools, ...optionalNums })) {
    if (v !== undefined) (caps as unknown as Record<string, unknown>)[k] = v;
  }
  return caps;
}

/** "loaded" when the companion holds a model in memory. */
export function modelMemoryState(caps: AsrHealthCapabilities | null): 'loaded' | 'disk' {
  return caps?.funasr_loaded_model_id && caps.funasr_loaded_model_id.trim() !== '' ? 'loaded' : 'disk';
}
