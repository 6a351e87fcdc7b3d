// The "online_stt" section of a settings profile: enabled, provider, URL,
// AppID, key id and time-out, never a key. Applying it stores it as the
// active provider's configuration; a URL that breaks the endpoint rule
// refuses the section.
import type { SettingsProfileOnlineStt } from '../../../ipc/types/profile';
import type { SettingsProfileSectionAdapter } from '../../../services/profile/settingsProfile';
import { assertValidEndpoint } from './sttEndpointRule';
import { setSttOnlineApiKeyInMemory, setSttOnlineApiSecretInMemory } from './sttOnlineSecrets';
import {
  normalizeSttApiKeyId,
  normalizeSttProviderId,
  persistExternalSttOnlineRuntimeConfig,
  readExternalSttOnlineRuntimeConfigFromStorage,
} from './sttOnlineProviderContract';

export function createOnlineSttProfileSectionAdapter(): SettingsProfileSectionAdapter<SettingsProfileOnlineStt> {
  return {
    read() {
      const c = readExternalSttOnlineRuntimeConfigFromStorage();
      const out: SettingsProfileOnlineStt = { enabled: c.enabled, provider_id: c.selectedProviderId, timeout_ms: c.timeoutMs };
      if (c.endpoint) out.endpoint = c.endpoint;
      if (c.appKey) out.app_key = c.appKey;
      if (c.apiKeyId) out.api_key_id = c.apiKeyId;
      return out;
    },
    apply(section) {
      const endpoint = typeof section.endpoint === 'string' ? section.endpoint.trim() : '';
      if (endpoint) assertValidEndpoint(endpoint);
      const provider = normalizeSttProviderId(section.provider_id);
      const current = readExternalSttOnlineRuntimeConfigFromStorage();
      const timeoutMs = Number(section.timeout_ms);
      const keyId = normalizeSttApiKeyId(section.api_key_id) ?? current.apiKeyId;
      // As a provider change on the page: a key held for the old provider or id is never sent to the new one.
      if (provider !== current.selectedProviderId || keyId !== current.apiKeyId) {
        setSttOnlineApiKeyInMemory(null);
        setSttOnlineApiSecretInMemory(null);
      }
      persistExternalSttOnlineRuntimeConfig({
        enabled: section.enabled === true,
        selectedProviderId: provider,
        ...(endpoint ? { endpoint } : {}),
        ...(typeof section.app_key === 'string' && section.app_key.trim() !== '' ? { appKey: section.app_key } : {}),
        // Without an id in the profile the stored one stays (persisting leaves it).
        ...(normalizeSttApiKeyId(section.api_key_id) ? { apiKeyId: normalizeSttApiKeyId(section.api_key_id) } : {}),
        // The APISecret id is not part of a profile: the stored one stays with iFlytek.
        ...(current.apiSecretId ? { apiSecretId: current.apiSecretId } : {}),
        ...(current.accent ? { accent: current.accent } : {}),
        timeoutMs: Number.isFinite(timeoutMs) && timeoutMs > 0 ? Math.min(600_000, Math.max(30_000, timeoutMs)) : current.timeoutMs,
      });
    },
  };
}
