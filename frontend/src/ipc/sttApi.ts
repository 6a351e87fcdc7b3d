// Online speech-to-text: key storage (the keys never come back through any
// other path) and the connection probes.
import { invoke } from './invoke';
import type { ExternalSttOnlineHealthCheckResult } from './types/stt';

export function sttSaveApiKey(apiKeyId: string | null, apiKey: string): Promise<string> {
  return invoke<string>('stt_save_api_key', { req: { apiKeyId, apiKey } });
}

export function sttReadApiKey(apiKeyId: string): Promise<string | null> {
  return invoke<string | null>('stt_read_api_key', { req: { apiKeyId } });
}

export function sttHasStoredApiKey(apiKeyId: string): Promise<boolean> {
  return invoke<boolean>('stt_has_stored_api_key', { req: { apiKeyId } });
}

export function sttDeleteApiKey(apiKeyId: string): Promise<void> {
  return invoke<void>('stt_delete_api_key', { req: { apiKeyId } });
}

export function sttProbeOnlineHealth(req: {
  url: string;
  headers: Record<string, string>;
  timeoutMs: number;
}): Promise<ExternalSttOnlineHealthCheckResult> {
  return invoke<ExternalSttOnlineHealthCheckResult>('stt_probe_online_health', { req });
}

export function sttProbeXunfeiCredentials(req: {
  appId: string;
  apiKey: string;
  apiSecret: string;
  timeoutMs: number;
}): Promise<ExternalSttOnlineHealthCheckResult> {
  return invoke<ExternalSttOnlineHealthCheckResult>('stt_probe_xunfei_credentials', { req });
}
