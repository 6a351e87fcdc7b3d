// The stored language-model choice (provider, base URL, model, key id) in
// local storage, the last cloud choice, the fingerprint of the last verified
// connection, and the runtime bridge every LLM request carries. Keys
// themselves live in the back end's secret store; this page keeps only ids,
// and a typed key in memory for the session at most.
import { readStoredString, removeStored, writeStoredString } from '../../utils/safeStorage';
import { isLoopbackHttpBaseUrl } from './llmLoopbackUrl';
import type { PostprocessRuntimeBridge } from '../../ipc/types/llm';
import { readLlmPromptOverridesFromStorage, hasLlmPromptOverrides } from './llmPromptStorage';
import { LlmConfigValidationError } from './llmRuntimeErrors';
import {
  DEFAULT_LLM_API_KEY_ID,
  DEFAULT_LLM_PROVIDER_ID,
  OLLAMA_LOOPBACK_PLACEHOLDER_API_KEY,
  getLlmProviderDefinition,
  type LlmProviderDefinition,
} from './llmProviderCatalog';

export const LLM_STORAGE_KEYS = {
  providerId: 'velto.llm.providerId',
  baseUrl: 'velto.llm.baseUrl',
  model: 'velto.llm.model',
  apiKeyId: 'velto.llm.apiKeyId',
  connectionVerifiedFingerprint: 'velto.llm.connectionVerifiedFingerprint',
  lastCloudProviderId: 'velto.llm.lastCloudProviderId',
  lastCloudBaseUrl: 'velto.llm.lastCloudBaseUrl',
  lastCloudModel: 'velto.llm.lastCloudModel',
  lastCloudApiKeyId: 'velto.llm.lastCloudApiKeyId',
  legacyProviderId: 'velto.postprocess.providerId',
  legacyBaseUrl: 'velto.postprocess.baseUrl',
  legacyModel: 'velto.postprocess.model',
} as const;

export const LLM_CONNECTION_VERIFIED_EVENT = 'velto:llm-connection-verified';

export interface LlmRuntimeConfig {
  providerId: string;
  baseUrl: string;
  model: string;
  apiKeyId?: string;
}

function readTrimmed(key: string): string {
  return (readStoredString(key) ?? '').trim();
}

/** Writing an empty value removes the key. */
function writeOrRemove(key: string, value: string | null | undefined): void {
  const v = (value ?? '').trim();
  if (v === '') removeStored(key);
  else writeStoredString(key, v);
}

export type { PostprocessRuntimeBridge };

// ---- key ids -------------------------------------------------------------

const KEY_ID_MAX = 48;
/** The secret-key prefix of the OpenAI-style vendors. */
const SECRET_KEY_PREFIX = 'sk-';

/** A non-empty id that looks like a key rather than an id. */
export function isCorruptLlmApiKeyId(id: string | null | undefined): boolean {
  const t = (id ?? '').trim();
  if (t === '') return false;
  if (t.startsWith(SECRET_KEY_PREFIX) || t.startsWith('Bearer ')) return true;
  if (t.length > KEY_ID_MAX) return true;
  return !/^[A-Za-z0-9_-]+$/.test(t);
}

/** None for an empty id, "default" for a corrupt one, else the trimmed id. */
export function normalizeLlmApiKeyId(id: string | null | undefined): string | undefined {
  const t = (id ?? '').trim();
  if (t === '') return undefined;
  return isCorruptLlmApiKeyId(t) ? DEFAULT_LLM_API_KEY_ID : t;
}

// ---- configuration -------------------------------------------------------

export function providerOrDefault(id: string | null | undefined): LlmProviderDefinition {
  return getLlmProviderDefinition(id) ?? (getLlmProviderDefinition(DEFAULT_LLM_PROVIDER_ID) as LlmProviderDefinition);
}

function migrateLegacyKeys(): void {
  if (readStoredString(LLM_STORAGE_KEYS.providerId) !== null) return;
  const legacyProvider = readTrimmed(LLM_STORAGE_KEYS.legacyProviderId);
  if (legacyProvider === '') return;
  writeStoredString(LLM_STORAGE_KEYS.providerId, legacyProvider);
  const base = readTrimmed(LLM_STORAGE_KEYS.legacyBaseUrl);
  if (base !== '') writeStoredString(LLM_STORAGE_KEYS.baseUrl, base);
  const model = readTrimmed(LLM_STORAGE_KEYS.legacyModel);
  if (model !== '') writeStoredString(LLM_STORAGE_KEYS.model, model);
}

// A stored key id that looked like a key, seen this session: the key stored
// under it is moved to "default" by the settings page, even after the id in
// storage was repaired.
let misplacedKeyId: string | null = null;

export function peekMisplacedLlmApiKeyId(): string | null {
  const raw = (readStoredString(LLM_STORAGE_KEYS.apiKeyId) ?? '').trim();
  if (isCorruptLlmApiKeyId(raw)) misplacedKeyId = raw;
  return misplacedKeyId;
}

export function forgetMisplacedLlmApiKeyId(): void {
  misplacedKeyId = null;
}

/** The stored configuration with its defaults; a stored key id is normalised (and repaired in storage). */
export function readLlmRuntimeConfigFromStorage(): LlmRuntimeConfig {
  migrateLegacyKeys();
  const def = providerOrDefault(readTrimmed(LLM_STORAGE_KEYS.providerId));
  const config: LlmRuntimeConfig = {
    providerId: def.id,
    baseUrl: readTrimmed(LLM_STORAGE_KEYS.baseUrl) || def.defaultBaseUrl,
    model: readTrimmed(LLM_STORAGE_KEYS.model) || def.defaultModel,
  };
  const rawId = readStoredString(LLM_STORAGE_KEYS.apiKeyId);
  if (rawId !== null) {
    const id = normalizeLlmApiKeyId(rawId);
    if (isCorruptLlmApiKeyId(rawId)) misplacedKeyId = rawId.trim();
    if (id === undefined) removeStored(LLM_STORAGE_KEYS.apiKeyId);
    else if (id !== rawId) writeStoredString(LLM_STORAGE_KEYS.apiKeyId, id);
    if (id !== undefined) config.apiKeyId = id;
  }
  return config;
}

/** Whether a configuration has been stored at all (a provider choice exists). */
export function hasStoredLlmRuntimeConfig(): boolean {
  return readStoredString(LLM_STORAGE_KEYS.providerId) !== null || readStoredString(LLM_STORAGE_KEYS.legacyProviderId) !== null;
}

/**
 * Local when the provider is the local server or the base URL is plain HTTP
 * on this machine (host parsed, never prefix-matched).
 */
export function isLocalLoopbackLlmConfig(config: Pick<LlmRuntimeConfig, 'providerId' | 'baseUrl'>): boolean {
  if (getLlmProviderDefinition(config.providerId)?.kind === 'local_loopback') return true;
  return isLoopbackHttpBaseUrl(config.baseUrl);
}

export interface LlmConnectionDraft {
  providerId: string;
  baseUrl?: string;
  model?: string;
}

/** Throws LlmConfigValidationError; gives the effective base URL and model. */
export function validateLlmConnectionDraft(draft: LlmConnectionDraft): { baseUrl: string; model: string } {
  const def = getLlmProviderDefinition(draft.providerId);
  if (!def) throw new LlmConfigValidationError('未知的 LLM 厂商预设。');
  const baseUrl = (draft.baseUrl ?? '').trim() || def.defaultBaseUrl;
  if (!/^https:\/\//i.test(baseUrl) && !isLoopbackHttpBaseUrl(baseUrl)) {
    throw new LlmConfigValidationError('API 基址须为 https://，或本机 http://127.0.0.1 / localhost（开发）。');
  }
  const model = (draft.model ?? '').trim() || def.defaultModel;
  if (model === '') throw new LlmConfigValidationError('请填写模型 ID。');
  return { baseUrl, model };
}

export function llmRuntimeConnectionFingerprint(config: LlmRuntimeConfig): string {
  return [config.providerId.trim(), config.baseUrl.trim(), config.model.trim(), (config.apiKeyId ?? '').trim()].join('\u0000');
}

function fireVerifiedEvent(): void {
  if (typeof window === 'undefined' || typeof window.dispatchEvent !== 'function') return;
  window.dispatchEvent(new Event(LLM_CONNECTION_VERIFIED_EVENT));
}

export function markLlmConnectionVerified(config: LlmRuntimeConfig): void {
  writeStoredString(LLM_STORAGE_KEYS.connectionVerifiedFingerprint, llmRuntimeConnectionFingerprint(config));
  fireVerifiedEvent();
}

export function clearLlmConnectionVerified(): void {
  removeStored(LLM_STORAGE_KEYS.connectionVerifiedFingerprint);
  fireVerifiedEvent();
}

export function isLlmConnectionVerified(config: LlmRuntimeConfig): boolean {
  const stored = readStoredString(LLM_STORAGE_KEYS.connectionVerifiedFingerprint);
  return stored !== null && stored === llmRuntimeConnectionFingerprint(config);
}

export interface PersistLlmOptions {
  clearApiKeyId?: boolean;
}

/** Validates and stores; the verified mark goes when the fingerprint changes. */
export function persistLlmRuntimeConfig(config: LlmRuntimeConfig, options: PersistLlmOptions = {}): LlmRuntimeConfig {
  const { baseUrl, model } = validateLlmConnectionDraft(config);
  const before = readLlmRuntimeConfigFromStorage();
  const def = providerOrDefault(config.providerId);
  writeStoredString(LLM_STORAGE_KEYS.providerId, def.id);
  writeStoredString(LLM_STORAGE_KEYS.baseUrl, baseUrl);
  writeStoredString(LLM_STORAGE_KEYS.model, model);
  if (options.clearApiKeyId) removeStored(LLM_STORAGE_KEYS.apiKeyId);
  else if (config.apiKeyId !== undefined) writeOrRemove(LLM_STORAGE_KEYS.apiKeyId, normalizeLlmApiKeyId(config.apiKeyId));
  const after = readLlmRuntimeConfigFromStorage();
  if (def.kind === 'cloud') writeLastCloud(after);
  const hadMark = readStoredString(LLM_STORAGE_KEYS.connectionVerifiedFingerprint) !== null;
  if (hadMark && llmRuntimeConnectionFingerprint(before) !== llmRuntimeConnectionFingerprint(after)) clearLlmConnectionVerified();
  return after;
}

/** A provider with its default base URL and model, no key id. */
export function applyLlmProviderPreset(id: string): LlmRuntimeConfig {
  const def = providerOrDefault(id);
  return { providerId: def.id, baseUrl: def.defaultBaseUrl, model: def.defaultModel };
}

// ---- last cloud configuration ---------------------------------------------

function writeLastCloud(config: LlmRuntimeConfig): void {
  writeStoredString(LLM_STORAGE_KEYS.lastCloudProviderId, config.providerId);
  writeStoredString(LLM_STORAGE_KEYS.lastCloudBaseUrl, config.baseUrl);
  writeStoredString(LLM_STORAGE_KEYS.lastCloudModel, config.model);
  writeOrRemove(LLM_STORAGE_KEYS.lastCloudApiKeyId, normalizeLlmApiKeyId(config.apiKeyId));
}

export function snapshotLastCloudRuntimeFromStorage(): void {
  const config = readLlmRuntimeConfigFromStorage();
  if (getLlmProviderDefinition(config.providerId)?.kind === 'cloud') writeLastCloud(config);
}

export function readLastCloudRuntimeConfig(): LlmRuntimeConfig {
  const stored = getLlmProviderDefinition(readTrimmed(LLM_STORAGE_KEYS.lastCloudProviderId));
  const def = stored && stored.kind === 'cloud' ? stored : providerOrDefault(DEFAULT_LLM_PROVIDER_ID);
  const config: LlmRuntimeConfig = {
    providerId: def.id,
    baseUrl: readTrimmed(LLM_STORAGE_KEYS.lastCloudBaseUrl) || def.defaultBaseUrl,
    model: readTrimmed(LLM_STORAGE_KEYS.lastCloudModel) || def.defaultModel,
  };
  const id = normalizeLlmApiKeyId(readStoredString(LLM_STORAGE_KEYS.lastCloudApiKeyId));
  if (id !== undefined) config.apiKeyId = id;
  return config;
}

/** Switching to the local server: the cloud choice is kept for the way back. */
export function activateLocalOllamaPreset(): LlmRuntimeConfig {
  snapshotLastCloudRuntimeFromStorage();
  return persistLlmRuntimeConfig(applyLlmProviderPreset('ollama'), { clearApiKeyId: true });
}

// ---- session key ---------------------------------------------------------

// A key kept for this page's session only, never stored.
let memoryKey: string | null = null;

export function setLlmApiKeyInMemory(key: string | null): void {
  const t = (key ?? '').trim();
  memoryKey = t === '' ? null : t;
}

export function getLlmApiKeyFromMemory(): string | null {
  return memoryKey;
}

// ---- readiness and the bridge ---------------------------------------------

export function isLlmRuntimeReady(config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): boolean {
  if (config.baseUrl.trim() === '' || config.model.trim() === '') return false;
  if (isLocalLoopbackLlmConfig(config)) return true;
  return memoryKey !== null || normalizeLlmApiKeyId(config.apiKeyId) !== undefined;
}

/** The settings every LLM request carries, or null when no request can be made. */
export function tryBuildPostprocessRuntimeBridge(): PostprocessRuntimeBridge | null {
  const config = readLlmRuntimeConfigFromStorage();
  const def = providerOrDefault(config.providerId);
  const base = config.baseUrl.trim() || def.defaultBaseUrl;
  const local = isLocalLoopbackLlmConfig({ providerId: config.providerId, baseUrl: base });
  const keyId = normalizeLlmApiKeyId(config.apiKeyId);
  if (!local && memoryKey === null && keyId === undefined) return null;
  const bridge: PostprocessRuntimeBridge = {
    provider: def.label,
    baseUrl: base,
    model: config.model.trim() || def.defaultModel,
  };
  if (isLoopbackHttpBaseUrl(base)) bridge.allowInsecureHttp = true;
  if (local) bridge.apiKey = OLLAMA_LOOPBACK_PLACEHOLDER_API_KEY;
  else if (memoryKey !== null) bridge.apiKey = memoryKey;
  else bridge.apiKeyId = keyId;
  const prompts = readLlmPromptOverridesFromStorage();
  if (hasLlmPromptOverrides(prompts)) bridge.promptOverrides = prompts;
  return bridge;
}

export function llmConfigHint(config: LlmRuntimeConfig = readLlmRuntimeConfigFromStorage()): string {
  return isLocalLoopbackLlmConfig(config)
    ? '请在「环境 → LLM 配置」确认 Ollama 已启动并保存模型。'
    : '请在「环境 → LLM 配置」选择厂商并保存 API 密钥。';
}
