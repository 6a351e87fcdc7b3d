// Probes the configured online engine with the stored (or just typed)
// credentials. The key goes to the back end in the probe's headers only.
import { isShellRuntime } from '../../../config/env';
import { sttProbeOnlineHealth, sttProbeXunfeiCredentials } from '../../../ipc/sttApi';
import type { ExternalSttOnlineHealthCheckResult } from '../../../ipc/types/stt';
import { isAllowedSttOnlineEndpoint, STT_ENDPOINT_RULE_TEXT } from './sttEndpointRule';
import type { ExternalSttOnlineRuntimeConfig } from './sttOnlineProviderContract';
import { getSttOnlineApiKeyFromMemory, getSttOnlineApiSecretFromMemory, loadSecretForSession } from './sttOnlineSecrets';
import { getSttOnlineProviderDefinition, STT_ONLINE_DEFAULT_PROBE_URLS, resolveSttOnlinePresetTranscribeUrl } from './sttOnlineProviders';
import { failureText } from '../../../services/ui/humanizeInvokeError';

export const STT_ONLINE_PROBE_TIMEOUT_MS_MAX = 120_000;

export function capSttOnlineProbeTimeoutMs(ms: number): number {
  if (!Number.isFinite(ms) || ms <= 0) return STT_ONLINE_PROBE_TIMEOUT_MS_MAX;
  return Math.round(Math.min(STT_ONLINE_PROBE_TIMEOUT_MS_MAX, Math.max(3_000, ms)));
}

function result(state: string, message: string, endpoint?: string | null): ExternalSttOnlineHealthCheckResult {
  const r: ExternalSttOnlineHealthCheckResult = { state, available: false, message };
  if (endpoint) r.endpoint = endpoint;
  return r;
}


/** The probe's authorization header for the provider. */
export function sttProbeAuthHeaders(providerId: string, key: string): Record<string, string> {
  const def = getSttOnlineProviderDefinition(providerId);
  const headers: Record<string, string> = { accept: 'application/json' };
  if (providerId === 'deepgram') headers.authorization = `Token ${key.replace(/^(Bearer|Token)\s+/i, '')}`;
  else if (!def || def.auth.kind === 'bearer') headers.authorization = `Bearer ${key}`;
  else {
    const name = def.auth.headerName.toLowerCase() === 'authorization' ? 'authorization' : def.auth.headerName;
    headers[name] = key;
  }
  return headers;
}

export async function probeExternalSttOnlineHealth(
  config: ExternalSttOnlineRuntimeConfig,
  ids: { apiKeyId: string | null; apiSecretId: string | null },
): Promise<ExternalSttOnlineHealthCheckResult> {
  if (!config.enabled) return result('disabled', '在线 STT 未启用。');
  if (config.endpoint && !isAllowedSttOnlineEndpoint(config.endpoint)) return result('unconfigured', STT_ENDPOINT_RULE_TEXT);
  await loadSecretForSession('key', ids.apiKeyId);
  const def = getSttOnlineProviderDefinition(config.selectedProviderId);
  if (def?.requiresApiSecret) await loadSecretForSession('secret', ids.apiSecretId);
  const key = getSttOnlineApiKeyFromMemory(ids.apiKeyId);
  if (!key) return result('unconfigured', '请填写并保存 API 密钥。', resolveSttOnlinePresetTranscribeUrl(config.selectedProviderId));
  const timeoutMs = capSttOnlineProbeTimeoutMs(config.timeoutMs);
  if (config.selectedProviderId === 'iflytek-speed-asr') {
    if (!config.appKey) return result('unconfigured', '请填写AppID。');
    const secret = getSttOnlineApiSecretFromMemory(ids.apiSecretId);
    if (!secret) return result('unconfigured', '请填写 APISecret。');
    if (!isShellRuntime()) return result('unknown-error', '讯飞凭证探测须在桌面环境中运行。');
    try {
      return await sttProbeXunfeiCredentials({ appId: config.appKey, apiKey: key, apiSecret: secret, timeoutMs });
    } catch (err) {
      return result('unknown-error', failureText(err));
    }
  }
  const url = config.selectedProviderId === 'custom-proxy' ? config.endpoint : STT_ONLINE_DEFAULT_PROBE_URLS[config.selectedProviderId];
  if (!url) return result('unconfigured', '未配置在线 STT URL，或所选厂商不支持无 URL 探测。');
  if (!isShellRuntime()) return result('unknown-error', '在线 STT 探测须在桌面环境中运行。');
  try {
    return await sttProbeOnlineHealth({ url, headers: sttProbeAuthHeaders(config.selectedProviderId, key), timeoutMs });
  } catch (err) {
    return result('unknown-error', failureText(err));
  }
}
