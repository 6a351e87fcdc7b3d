// The stored online speech settings: the active provider with its profile,
// key reference ids (never keys), the fingerprint of the configuration last
// probed successfully, the readiness test and the bridge sent with a run.
import { readStoredString, removeStored, writeStoredString } from '../../../utils/safeStorage';
import { assertValidEndpoint, isAllowedSttOnlineEndpoint, STT_ENDPOINT_RULE_TEXT } from './sttEndpointRule';
import {
  dispatchSttEvent,
  getSttOnlineApiKeyFromMemory,
  getSttOnlineApiSecretFromMemory,
  loadSecretForSession,
  STT_CONNECTION_VERIFIED_EVENT,
  STT_ONLINE_RUNTIME_CHANGED_EVENT,
} from './sttOnlineSecrets';
import {
  getSttOnlineProviderDefinition,
  resolveSttOnlinePresetTranscribeUrl,
  RETIRED_STT_PROVIDER_IDS,
  type SttOnlineProviderId,
} from './sttOnlineProviders';
import type { OnlineTranscribeBridgePayload } from '../ipc/types/transcribe';

export { STT_ENDPOINT_RULE_TEXT, isAllowedSttOnlineEndpoint, assertValidEndpoint };

export const STT_KEYS = {
  enabled: 'velto.stt.online.enabled',
  provider: 'velto.stt.online.selectedProviderId',
  endpoint: 'velto.stt.online.endpoint',
  appKey: 'velto.stt.online.appKey',
  timeoutMs: 'velto.stt.online.timeoutMs',
  apiKeyId: 'velto.stt.online.apiKeyId',
  apiSecretId: 'velto.stt.online.apiSecretId',
  accent: 'velto.stt.online.accent',
  verified: 'velto.stt.online.connectionVerifiedFingerprint',
  profiles: 'velto.stt.online.providerProfiles',
} as const;

export const DEFAULT_STT_API_KEY_ID = 'default';
export const IFLYTEK_STT_API_KEY_ID = 'iflytek-api-key';
export const IFLYTEK_STT_API_SECRET_ID = 'iflytek-api-secret';
export const DEFAULT_STT_PROVIDER_ID: SttOnlineProviderId = 'openai';
const IFLYTEK: SttOnlineProviderId = 'iflytek-speed-asr';

export const XUNFEI_SPEED_ASR_ACCENT_PRESETS: ReadonlyArray<{ id: string; label: string }> = [{ id: 'mandarin', label: '普通话' }];

export interface ExternalSttOnlineRuntimeConfig {
  enabled: boolean;
  selectedProviderId: SttOnlineProviderId;
  endpoint?: string;
  appKey?: string;
  apiKeyId?: string;
  apiSecretId?: string;
  accent?: string;
  timeoutMs: number;
}

export interface SttOnlineProviderProfileSnapshot {
  endpoint?: string;
  appKey?: string;
  apiKeyId?: string;
  apiSecretId?: string;
  accent?: string;
  timeoutMs?: number;
  connectionVerifiedFingerprint?: string;
}

type Profiles = Partial<Record<SttOnlineProviderId, SttOnlineProviderProfileSnapshot>>;

// ---------------------------------------------------------------- key ids

export function isCorruptSttApiKeyId(id: string): boolean {
  return id.startsWith('sk-') || id.startsWith('Bearer ') || id.length > 48 || !/^[A-Za-z0-9_-]*$/.test(id);
}

/** A blank id is none; a corrupt one (a key pasted into the id) is "default". */
export function normalizeSttApiKeyId(raw: unknown): string | undefined {
  const id = typeof raw === 'string' ? raw.trim() : '';
  if (id === '') return undefined;
  return isCorruptSttApiKeyId(id) ? DEFAULT_STT_API_KEY_ID : id;
}

export function resolveSttApiKeyIdForProvider(providerId: string): string {
  return providerId === IFLYTEK ? IFLYTEK_STT_API_KEY_ID : DEFAULT_STT_API_KEY_ID;
}

export function resolveSttApiSecretIdForProvider(providerId: string): string | null {
  return providerId === IFLYTEK ? IFLYTEK_STT_API_SECRET_ID : null;
}

function isStaleKeyId(providerId: string, id: string | undefined): boolean {
  if (!id) return false;
  return providerId === IFLYTEK ? id === DEFAULT_STT_API_KEY_ID : id === IFLYTEK_STT_API_KEY_ID;
}

// ---------------------------------------------------------------- normalising

export function normalizeSttProviderId(raw: unknown): SttOnlineProviderId {
  const id = typeof raw === 'string' ? raw.trim() : '';
  if (RETIRED_STT_PROVIDER_IDS.includes(id)) return 'dashscope-asr';
  return getSttOnlineProviderDefinition(id)?.id ?? DEFAULT_STT_PROVIDER_ID;
}

export function normalizeXunfeiAccent(raw: unknown): string {
  const v = typeof raw === 'string' ? raw.trim() : '';
  return XUNFEI_SPEED_ASR_ACCENT_PRESETS.some((p) => p.id === v) ? v : 'mandarin';
}

function clampTimeoutMs(v: number): number {
  return Math.round(Math.min(600_000, Math.max(3_000, v)));
}

export function defaultTimeoutMsForProvider(providerId: string): number {
  const def = getSttOnlineProviderDefinition(providerId);
  return def ? clampTimeoutMs(def.defaultTimeoutMs) : 30_000;
}

export function clampSttOnlineTimeoutSec(v: number): number {
  if (!Number.isFinite(v)) return 30;
  return Math.round(Math.min(600, Math.max(30, v)));
}

export function normalizeExternalSttOnlineRuntimeConfig(raw: Partial<ExternalSttOnlineRuntimeConfig> & { selectedProviderId?: string }): ExternalSttOnlineRuntimeConfig {
  const provider = normalizeSttProviderId(raw.selectedProviderId);
  const out: ExternalSttOnlineRuntimeConfig = {
    enabled: raw.enabled === true,
    selectedProviderId: provider,
    timeoutMs:
      typeof raw.timeoutMs === 'number' && Number.isFinite(raw.timeoutMs) ? clampTimeoutMs(raw.timeoutMs) : defaultTimeoutMsForProvider(provider),
  };
  const endpoint = raw.endpoint?.trim();
  if (provider === 'custom-proxy' && endpoint && isAllowedSttOnlineEndpoint(endpoint)) out.endpoint = endpoint;
  const appKey = raw.appKey?.trim().slice(0, 512);
  if (appKey) out.appKey = appKey;
  const keyId = normalizeSttApiKeyId(raw.apiKeyId);
  if (keyId) out.apiKeyId = keyId;
  if (provider === IFLYTEK) {
    const secretId = normalizeSttApiKeyId(raw.apiSecretId);
    if (secretId) out.apiSecretId = secretId;
    out.accent = normalizeXunfeiAccent(raw.accent);
  }
  return out;
}

// ---------------------------------------------------------------- fingerprint

export function sttRuntimeConnectionFingerprint(c: ExternalSttOnlineRuntimeConfig): string {
  return [
    c.enabled ? '1' : '0',
    c.selectedProviderId,
    c.endpoint ?? '',
    c.appKey ?? '',
    c.apiKeyId ?? '',
    c.apiSecretId ?? '',
    c.accent ?? '',
    String(c.timeoutMs),
  ].join('\u0000');
}

function enabledFingerprint(c: ExternalSttOnlineRuntimeConfig): string {
  return sttRuntimeConnectionFingerprint(normalizeExternalSttOnlineRuntimeConfig({ ...c, enabled: true }));
}

// ---------------------------------------------------------------- storage

function setOrRemove(key: string, value: string | undefined | null): void {
  if (value === undefined || value === null || value === '') removeStored(key);
  else writeStoredString(key, value);
}

function readProfiles(): Profiles {
  const raw = readStoredString(STT_KEYS.profiles);
  if (!raw) return {};
  try {
    const v = JSON.parse(raw) as unknown;
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Profiles) : {};
  } catch {
    return {};
  }
}

function writeProfiles(p: Profiles): void {
  writeStoredString(STT_KEYS.profiles, JSON.stringify(p));
}

export function readSttOnlineProviderProfileSnapshot(providerId: SttOnlineProviderId): SttOnlineProviderProfileSnapshot | null {
  return readProfiles()[providerId] ?? null;
}

function migrateFlatKeysToProfiles(): void {
  const profiles = readProfiles();
  if (Object.keys(profiles).length > 0) return;
  const providerRaw = readStoredString(STT_KEYS.provider);
  const provider = getSttOnlineProviderDefinition(providerRaw?.trim())?.id;
  if (!provider) return;
  const snap: SttOnlineProviderProfileSnapshot = {};
  const endpoint = readStoredString(STT_KEYS.endpoint)?.trim();
  if (endpoint) snap.endpoint = endpoint;
  const appKey = readStoredString(STT_KEYS.appKey)?.trim();
  if (appKey) snap.appKey = appKey;
  const accent = readStoredString(STT_KEYS.accent)?.trim();
  if (accent) snap.accent = accent;
  const keyId = normalizeSttApiKeyId(readStoredString(STT_KEYS.apiKeyId));
  if (keyId) snap.apiKeyId = keyId;
  if (provider === IFLYTEK) {
    const sid = normalizeSttApiKeyId(readStoredString(STT_KEYS.apiSecretId));
    if (sid) snap.apiSecretId = sid;
  }
  const t = Number(readStoredString(STT_KEYS.timeoutMs));
  if (Number.isFinite(t) && t > 0) snap.timeoutMs = t;
  const fp = readStoredString(STT_KEYS.verified);
  if (fp) snap.connectionVerifiedFingerprint = fp;
  if (Object.keys(snap).length > 0) writeProfiles({ [provider]: snap });
}

function clearVerifiedFlat(): void {
  if (readStoredString(STT_KEYS.verified) === null) return;
  removeStored(STT_KEYS.verified);
  dispatchSttEvent(STT_CONNECTION_VERIFIED_EVENT);
}

export function readSttOnlineApiKeyIdFromStorage(): string | undefined {
  return normalizeSttApiKeyId(readStoredString(STT_KEYS.apiKeyId));
}

export function readSttOnlineApiSecretIdFromStorage(): string | undefined {
  return normalizeSttApiKeyId(readStoredString(STT_KEYS.apiSecretId));
}

export function readExternalSttOnlineRuntimeConfigFromStorage(): ExternalSttOnlineRuntimeConfig {
  migrateFlatKeysToProfiles();
  const providerRaw = readStoredString(STT_KEYS.provider)?.trim() ?? '';
  const provider = normalizeSttProviderId(providerRaw);
  if (RETIRED_STT_PROVIDER_IDS.includes(providerRaw)) {
    writeStoredString(STT_KEYS.provider, provider);
    clearVerifiedFlat();
  }
  for (const key of [STT_KEYS.apiKeyId, STT_KEYS.apiSecretId]) {
    const raw = readStoredString(key);
    if (raw === null) continue;
    const n = normalizeSttApiKeyId(raw);
    if (n === undefined) removeStored(key);
    else if (n !== raw) writeStoredString(key, n);
  }
  let keyId = readSttOnlineApiKeyIdFromStorage();
  if (isStaleKeyId(provider, keyId)) {
    removeStored(STT_KEYS.apiKeyId);
    keyId = undefined;
    clearVerifiedFlat();
  }
  const t = Number(readStoredString(STT_KEYS.timeoutMs));
  const timeoutMs = Number.isFinite(t) && t > 0 ? clampTimeoutMs(t) : defaultTimeoutMsForProvider(provider);
  const enabledRaw = readStoredString(STT_KEYS.enabled);
  return normalizeExternalSttOnlineRuntimeConfig({
    enabled: enabledRaw === '1' || enabledRaw === 'true',
    selectedProviderId: provider,
    endpoint: readStoredString(STT_KEYS.endpoint) ?? undefined,
    appKey: readStoredString(STT_KEYS.appKey) ?? undefined,
    apiKeyId: keyId,
    apiSecretId: readSttOnlineApiSecretIdFromStorage(),
    accent: readStoredString(STT_KEYS.accent) ?? undefined,
    timeoutMs,
  });
}

export function resolveExternalSttOnlineRuntimeConfig(): ExternalSttOnlineRuntimeConfig {
  return readExternalSttOnlineRuntimeConfigFromStorage();
}

export function snapshotSttOnlineProviderProfile(draft: ExternalSttOnlineRuntimeConfig): SttOnlineProviderProfileSnapshot {
  const c = normalizeExternalSttOnlineRuntimeConfig({ ...draft, enabled: true });
  const snap: SttOnlineProviderProfileSnapshot = { timeoutMs: c.timeoutMs };
  if (c.endpoint) snap.endpoint = c.endpoint;
  if (c.appKey) snap.appKey = c.appKey;
  if (c.apiKeyId) snap.apiKeyId = c.apiKeyId;
  if (c.apiSecretId) snap.apiSecretId = c.apiSecretId;
  if (c.accent) snap.accent = c.accent;
  const fp = sttRuntimeConnectionFingerprint(c);
  const old = readProfiles()[c.selectedProviderId]?.connectionVerifiedFingerprint;
  if (readStoredString(STT_KEYS.verified) === fp || old === fp) snap.connectionVerifiedFingerprint = fp;
  return snap;
}

export function syncSttOnlineProviderProfileFromActive(config: ExternalSttOnlineRuntimeConfig): void {
  const profiles = readProfiles();
  profiles[config.selectedProviderId] = snapshotSttOnlineProviderProfile(config);
  writeProfiles(profiles);
}

export function persistExternalSttOnlineRuntimeConfig(
  config: ExternalSttOnlineRuntimeConfig,
  opts: { clearApiKeyId?: boolean; clearApiSecretId?: boolean } = {},
): ExternalSttOnlineRuntimeConfig {
  if (config.endpoint) assertValidEndpoint(config.endpoint);
  const before = enabledFingerprint(readExternalSttOnlineRuntimeConfigFromStorage());
  const c = normalizeExternalSttOnlineRuntimeConfig(config);
  writeStoredString(STT_KEYS.enabled, c.enabled ? 'true' : 'false');
  writeStoredString(STT_KEYS.provider, c.selectedProviderId);
  setOrRemove(STT_KEYS.endpoint, c.endpoint);
  setOrRemove(STT_KEYS.appKey, c.appKey);
  setOrRemove(STT_KEYS.accent, c.selectedProviderId === IFLYTEK ? (c.accent ?? 'mandarin') : undefined);
  writeStoredString(STT_KEYS.timeoutMs, String(c.timeoutMs));
  if (opts.clearApiKeyId) removeStored(STT_KEYS.apiKeyId);
  else if (c.apiKeyId) writeStoredString(STT_KEYS.apiKeyId, c.apiKeyId);
  if (opts.clearApiSecretId || c.selectedProviderId !== IFLYTEK) removeStored(STT_KEYS.apiSecretId);
  else if (c.apiSecretId) writeStoredString(STT_KEYS.apiSecretId, c.apiSecretId);
  const stored = readExternalSttOnlineRuntimeConfigFromStorage();
  if (enabledFingerprint(stored) !== before) clearSttConnectionVerified();
  dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT);
  syncSttOnlineProviderProfileFromActive(stored);
  return stored;
}

export function switchSttOnlineProviderActive(
  _from: SttOnlineProviderId,
  to: SttOnlineProviderId,
  outgoingDraft: ExternalSttOnlineRuntimeConfig,
): ExternalSttOnlineRuntimeConfig {
  syncSttOnlineProviderProfileFromActive(outgoingDraft);
  const profile = readProfiles()[to] ?? null;
  let apiKeyId = normalizeSttApiKeyId(profile?.apiKeyId);
  if (isStaleKeyId(to, apiKeyId)) apiKeyId = undefined;
  let apiSecretId = to === IFLYTEK ? normalizeSttApiKeyId(profile?.apiSecretId) : undefined;
  if (to === IFLYTEK && profile && !apiKeyId && !apiSecretId) {
    apiKeyId = IFLYTEK_STT_API_KEY_ID;
    apiSecretId = IFLYTEK_STT_API_SECRET_ID;
  }
  const incoming: ExternalSttOnlineRuntimeConfig = normalizeExternalSttOnlineRuntimeConfig({
    enabled: true,
    selectedProviderId: to,
    endpoint: profile?.endpoint,
    appKey: profile?.appKey,
    apiKeyId,
    apiSecretId,
    accent: profile?.accent,
    timeoutMs: profile?.timeoutMs ?? defaultTimeoutMsForProvider(to),
  });
  const stored = persistExternalSttOnlineRuntimeConfig(incoming, { clearApiKeyId: !apiKeyId, clearApiSecretId: !apiSecretId });
  const fp = sttRuntimeConnectionFingerprint(normalizeExternalSttOnlineRuntimeConfig({ ...stored, enabled: true }));
  if (profile?.connectionVerifiedFingerprint && profile.connectionVerifiedFingerprint === fp) markSttConnectionVerified(stored);
  else clearSttConnectionVerified();
  return stored;
}

export function restoreSttConnectionVerifiedForProvider(config: ExternalSttOnlineRuntimeConfig): void {
  const fp = enabledFingerprint(config);
  if (readProfiles()[config.selectedProviderId]?.connectionVerifiedFingerprint === fp) markSttConnectionVerified(config);
}

export function clearSttOnlineProviderProfileCredentials(providerId: SttOnlineProviderId): void {
  const profiles = readProfiles();
  const p = profiles[providerId];
  if (!p) return;
  delete p.apiKeyId;
  delete p.apiSecretId;
  delete p.connectionVerifiedFingerprint;
  writeProfiles(profiles);
}

/**
 * A key saved or deleted under `keyId` voids every verification that rested
 * on that id: the profiles using it and the active configuration when it
 * does, so no provider shows "服务就绪" on another vendor's key.
 */
export function invalidateSttVerificationsForKeyId(keyId: string): void {
  const profiles = readProfiles();
  let changed = false;
  for (const p of Object.values(profiles)) {
    if (p && (p.apiKeyId === keyId || p.apiSecretId === keyId) && p.connectionVerifiedFingerprint) {
      delete p.connectionVerifiedFingerprint;
      changed = true;
    }
  }
  if (changed) writeProfiles(profiles);
  const active = readExternalSttOnlineRuntimeConfigFromStorage();
  if (active.apiKeyId === keyId || active.apiSecretId === keyId) clearSttConnectionVerified();
}

export function persistSttOnlineApiKeyId(id: string | undefined): void {
  setOrRemove(STT_KEYS.apiKeyId, normalizeSttApiKeyId(id));
  dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT);
}

export function persistSttOnlineApiSecretId(id: string | undefined): void {
  setOrRemove(STT_KEYS.apiSecretId, normalizeSttApiKeyId(id));
  dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT);
}

// ---------------------------------------------------------------- verification

export function markSttConnectionVerified(config: ExternalSttOnlineRuntimeConfig): void {
  writeStoredString(STT_KEYS.verified, enabledFingerprint(config));
  dispatchSttEvent(STT_CONNECTION_VERIFIED_EVENT);
}

export function clearSttConnectionVerified(): void {
  removeStored(STT_KEYS.verified);
  dispatchSttEvent(STT_CONNECTION_VERIFIED_EVENT);
}

export function hasSttOnlineApiKeyReference(config: ExternalSttOnlineRuntimeConfig = readExternalSttOnlineRuntimeConfigFromStorage()): boolean {
  return getSttOnlineApiKeyFromMemory(config.apiKeyId ?? null) !== null || !!config.apiKeyId;
}

export function hasSttOnlineApiSecretReference(config: ExternalSttOnlineRuntimeConfig = readExternalSttOnlineRuntimeConfigFromStorage()): boolean {
  if (!getSttOnlineProviderDefinition(config.selectedProviderId)?.requiresApiSecret) return true;
  return getSttOnlineApiSecretFromMemory(config.apiSecretId ?? null) !== null || !!config.apiSecretId;
}

export function isSttConnectionVerified(config: ExternalSttOnlineRuntimeConfig): boolean {
  const stored = readStoredString(STT_KEYS.verified);
  if (!stored || stored !== enabledFingerprint(config)) return false;
  return config.selectedProviderId !== IFLYTEK || hasSttOnlineApiSecretReference(config);
}

export function isSttOnlineRuntimeConnectionVerified(): boolean {
  return isSttConnectionVerified(readExternalSttOnlineRuntimeConfigFromStorage());
}

function configComplete(c: ExternalSttOnlineRuntimeConfig): boolean {
  const def = getSttOnlineProviderDefinition(c.selectedProviderId);
  if (!def) return false;
  if (def.requiresPersistedAppKey && !c.appKey) return false;
  if (def.requiresApiSecret && !hasSttOnlineApiSecretReference(c)) return false;
  if (c.selectedProviderId === 'custom-proxy' && !(c.endpoint && isAllowedSttOnlineEndpoint(c.endpoint))) return false;
  return true;
}

export function isOnlineTranscribeReady(config: ExternalSttOnlineRuntimeConfig = readExternalSttOnlineRuntimeConfigFromStorage()): boolean {
  return hasSttOnlineApiKeyReference(config) && configComplete(config) && isSttConnectionVerified(config);
}

// ---------------------------------------------------------------- secrets for a run

export function ensureSttOnlineApiKeyForSession(): Promise<boolean> {
  return loadSecretForSession('key', readSttOnlineApiKeyIdFromStorage() ?? null);
}

export function ensureSttOnlineApiSecretForSession(): Promise<boolean> {
  const c = readExternalSttOnlineRuntimeConfigFromStorage();
  if (!getSttOnlineProviderDefinition(c.selectedProviderId)?.requiresApiSecret) return Promise.resolve(true);
  return loadSecretForSession('secret', c.apiSecretId ?? null);
}

export function tryBuildOnlineTranscribeBridgePayload(
  config: ExternalSttOnlineRuntimeConfig = readExternalSttOnlineRuntimeConfigFromStorage(),
): OnlineTranscribeBridgePayload | null {
  const def = getSttOnlineProviderDefinition(config.selectedProviderId);
  // Only the key stored under the configuration's own id goes with its run.
  const key = getSttOnlineApiKeyFromMemory(config.apiKeyId ?? null);
  if (!def || !key) return null;
  const secret = getSttOnlineApiSecretFromMemory(config.apiSecretId ?? null);
  if (def.requiresApiSecret && !secret) return null;
  const timeoutSec = Math.min(600, Math.max(30, Math.round(config.timeoutMs / 1000)));
  const authorization = def.id === IFLYTEK || def.auth.kind === 'header' ? key : `Bearer ${key}`;
  if (def.nativeAdapter) {
    if (def.requiresPersistedAppKey && !config.appKey) return null;
    const url = resolveSttOnlinePresetTranscribeUrl(def.id);
    if (!url || !isAllowedSttOnlineEndpoint(url)) return null;
    const payload: OnlineTranscribeBridgePayload = { transcribeUrl: url, authorization, timeoutSec, nativeAdapter: def.nativeAdapter };
    if (config.appKey?.trim()) payload.appKey = config.appKey.trim();
    if (secret?.trim()) payload.apiSecret = secret.trim();
    if (def.id === IFLYTEK) payload.accent = normalizeXunfeiAccent(config.accent);
    else if (config.accent?.trim()) payload.accent = config.accent.trim();
    return payload;
  }
  if (!config.endpoint || !isAllowedSttOnlineEndpoint(config.endpoint)) return null;
  const payload: OnlineTranscribeBridgePayload = { transcribeUrl: config.endpoint, authorization, timeoutSec };
  if (config.appKey?.trim()) payload.appKey = config.appKey.trim();
  return payload;
}

const NAV = '环境 → 在线 STT';

export function resolveOnlineTranscribeBlock(config: ExternalSttOnlineRuntimeConfig = readExternalSttOnlineRuntimeConfigFromStorage()): string | null {
  const def = getSttOnlineProviderDefinition(config.selectedProviderId);
  const needsSecret = def?.requiresApiSecret === true;
  if (isOnlineTranscribeReady(config) && tryBuildOnlineTranscribeBridgePayload(config)) return null;
  if (!hasSttOnlineApiKeyReference(config)) {
    return needsSecret ? `在线 STT：请到「${NAV}」填写 AppID、APISecret、APIKey 并保存。` : `在线 STT：请到「${NAV}」保存密钥。`;
  }
  if (!isSttConnectionVerified(config)) return `在线 STT：请到「${NAV}」探测连接。`;
  if (!tryBuildOnlineTranscribeBridgePayload(config)) return '在线 STT：密钥未加载，请重新保存或重启。';
  return needsSecret ? `在线 STT：请到「${NAV}」补全 AppID、APISecret、APIKey 并保存。` : `在线 STT：请到「${NAV}」补全配置并保存。`;
}
