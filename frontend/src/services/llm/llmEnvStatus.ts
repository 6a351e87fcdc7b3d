// One status model of the language-model connection for the top-bar chip,
// the settings navigation dot, the settings banner, the export dialog and
// the stage-B gate, so that "ready" means the same everywhere: the local
// server answers with the model and the configuration was verified, or a
// cloud key is stored and the configuration was verified by a probe.
import type { OllamaDetectResponse } from '../../ipc/types/llm';
import type { EnvStatusTone } from '../ui/envStatusTokens';
import { llmExportPolishCapabilityBadge, resolveLlmConnectionUiStatus, type LlmConnectionUiStatus } from './llmConnectionUi';
import { applyLlmProviderPreset, isLocalLoopbackLlmConfig, llmRuntimeConnectionFingerprint, normalizeLlmApiKeyId, type LlmRuntimeConfig } from './llmRuntimeStorage';
import { getLlmProviderDefinition } from './llmProviderCatalog';

export type LlmEnvMode = 'local' | 'cloud';

export interface LlmConfigDraft {
  providerId: string;
  baseUrl: string;
  model: string;
}

/** What the settings page adds while it edits. */
export interface LlmSettingsOverlay {
  hasLocalKeyRef: boolean;
  hasTypedKey: boolean;
  keychainPresent: boolean | null;
  configDraft: LlmConfigDraft;
}

export interface LlmEnvStatusInput {
  stored: LlmRuntimeConfig;
  /** A configuration was saved at some point (not only the defaults). */
  hasStoredConfig: boolean;
  verifiedFingerprint: string | null;
  hasMemoryKey: boolean;
  /** The key-store check of the stored key id; null while it runs. */
  keychainPresent: boolean | null;
  detect: OllamaDetectResponse | null;
  detectBusy: boolean;
  overlay?: LlmSettingsOverlay | null;
}

export interface LlmEnvPresentation {
  mode: LlmEnvMode;
  providerId: string;
  model: string;
  tone: EnvStatusTone;
  chipLabel: string;
  ok: boolean;
  bannerTitle: string;
  bannerDetail: string;
  sourceLabel: string;
  capabilityBadge: string;
  capabilityBadgeClass: string;
  connectionStatus: LlmConnectionUiStatus;
  ollamaTagsReady: boolean;
  configDraftDirty: boolean;
  blockReason: string | null;
  polishActiveMessage: string;
}

export const LLM_MODE_DOT_TITLES: Readonly<Record<EnvStatusTone, string>> = {
  ok: '连接就绪',
  warn: '待验证或未就绪',
  error: '未连接或未配置',
  idle: '检测中',
};

export const OLLAMA_DETECTING_TEXT = '正在检测 127.0.0.1:11434…';

/** The draft's trimmed values, then the provider's defaults, then the stored ones; always the stored key id. */
export function effectiveLlmConfig(stored: LlmRuntimeConfig, draft?: LlmConfigDraft | null): LlmRuntimeConfig {
  if (!draft) return stored;
  const providerId = draft.providerId.trim() || stored.providerId;
  const def = getLlmProviderDefinition(providerId);
  const out: LlmRuntimeConfig = {
    providerId,
    baseUrl: draft.baseUrl.trim() || def?.defaultBaseUrl || stored.baseUrl,
    model: draft.model.trim() || def?.defaultModel || stored.model,
  };
  if (stored.apiKeyId !== undefined) out.apiKeyId = stored.apiKeyId;
  return out;
}

export function isLlmConfigDraftDirty(stored: LlmRuntimeConfig, effective: LlmRuntimeConfig): boolean {
  return effective.providerId !== stored.providerId || effective.baseUrl !== stored.baseUrl || effective.model !== stored.model;
}

/** Reachable, and the configured model (else qwen2.5:7b) is installed. */
export function isOllamaTagsReady(detect: OllamaDetectResponse | null): boolean {
  if (!detect || !detect.reachable) return false;
  return detect.hasConfiguredModel ?? detect.hasQwen25_7b === true;
}

export function ollamaDetectTone(detect: OllamaDetectResponse | null, busy: boolean): EnvStatusTone {
  if (busy || !detect) return 'idle';
  if (!detect.reachable) return 'error';
  return isOllamaTagsReady(detect) ? 'ok' : 'warn';
}

function providerLabel(id: string): string {
  return getLlmProviderDefinition(id)?.label ?? 'API';
}

function isVerified(config: LlmRuntimeConfig, fingerprint: string | null): boolean {
  return fingerprint !== null && fingerprint === llmRuntimeConnectionFingerprint(config);
}

function runtimeReadyOf(config: LlmRuntimeConfig, hasMemoryKey: boolean): boolean {
  if (config.baseUrl.trim() === '' || config.model.trim() === '') return false;
  return isLocalLoopbackLlmConfig(config) || hasMemoryKey || normalizeLlmApiKeyId(config.apiKeyId) !== undefined;
}

function message(detect: OllamaDetectResponse | null): string {
  return detect?.message?.trim() ?? '';
}

export function buildLlmEnvPresentation(input: LlmEnvStatusInput): LlmEnvPresentation {
  const overlay = input.overlay ?? null;
  const config = effectiveLlmConfig(input.stored, overlay?.configDraft);
  const dirty = overlay ? isLlmConfigDraftDirty(input.stored, config) : false;
  const local = isLocalLoopbackLlmConfig(config);
  const mode: LlmEnvMode = local ? 'local' : 'cloud';
  const label = providerLabel(config.providerId);
  const verified = isVerified(config, input.verifiedFingerprint);
  const keyId = normalizeLlmApiKeyId(config.apiKeyId);
  const runtimeReady = (overlay?.hasLocalKeyRef ?? false) || runtimeReadyOf(config, input.hasMemoryKey);
  const status = resolveLlmConnectionUiStatus({
    local,
    hasKeyRef: local ? input.hasStoredConfig : overlay ? overlay.hasLocalKeyRef : keyId !== undefined,
    hasTypedKey: overlay?.hasTypedKey ?? false,
    keychainPresent: overlay ? overlay.keychainPresent : input.keychainPresent,
    hasMemoryKey: input.hasMemoryKey,
    verified,
  });
  const detectTone = ollamaDetectTone(input.detect, input.detectBusy);
  const tagsReady = isOllamaTagsReady(input.detect);
  const msg = message(input.detect);
  const unreachable = !!input.detect && !input.detect.reachable;

  let tone: EnvStatusTone;
  if (status === 'missing' || status === 'keychain_missing') tone = 'error';
  else if (local) tone = detectTone !== 'ok' ? detectTone : verified ? 'ok' : 'warn';
  else tone = !runtimeReady ? 'error' : verified ? 'ok' : 'warn';

  // Ready means the same as the green tone: a verified configuration whose
  // key (or local server) is actually there.
  const ok = tone === 'ok';

  let chipLabel: string;
  if (local) {
    chipLabel = { ok: verified ? '本机 LLM' : '本机 LLM 待验证', warn: '本机 LLM 未就绪', error: '本机 LLM 未连接', idle: '本机 LLM 检测中' }[detectTone];
  } else if (!runtimeReady) chipLabel = '云端 LLM 未配置';
  else chipLabel = verified ? `云端 ${label}` : `云端 ${label} 待验证`;

  let bannerTitle: string;
  let bannerDetail: string;
  if (local) {
    if (input.detectBusy) bannerTitle = '本机 LLM（Ollama）· 检测中';
    else if (detectTone === 'ok' && verified) bannerTitle = '本机 LLM（Ollama）· 连接就绪';
    else if (detectTone === 'ok') bannerTitle = '本机 LLM（Ollama）· 服务就绪';
    else bannerTitle = '本机 LLM（Ollama）';
    if (input.detectBusy) bannerDetail = OLLAMA_DETECTING_TEXT;
    else if (unreachable) bannerDetail = msg || '无法连接 127.0.0.1:11434；请启动 Ollama.app 或 ollama serve。';
    else if (status === 'verified') bannerDetail = '已验证，导出润色可用。';
    else if (status === 'missing') bannerDetail = '选择 Ollama 预设并保存；确认本机已启动 Ollama。';
    else if (tagsReady) bannerDetail = msg || 'Ollama 已响应，请探测连接。';
    else bannerDetail = msg || '已保存，请探测连接。';
  } else {
    bannerTitle = verified && runtimeReady ? `云端 LLM（${label}）· 连接就绪` : `云端 LLM（${label}）`;
    bannerDetail = {
      missing: '请在「环境 → LLM 配置」选择厂商并保存 API 密钥。',
      keychain_missing: '本地未找到密钥，请重新保存。',
      unverified: '密钥已保存，请探测连接。',
      verified: '已验证，导出润色可用。',
    }[status];
  }
  if (dirty) bannerDetail += ' 连接已改，请保存或探测。';

  const hasBridge = local || input.hasMemoryKey || keyId !== undefined;
  let blockReason: string | null = null;
  if (dirty && !verified) blockReason = '连接已改，请在「环境 → LLM 配置」保存或探测。';
  else if (status === 'keychain_missing') blockReason = '本地未找到密钥，请重新保存。';
  else if (!hasBridge) blockReason = local ? '请在「环境 → LLM 配置」选择 Ollama 并保存模型。' : '请在「环境 → LLM 配置」选择厂商并保存 API 密钥。';
  else if (local) {
    if (detectTone === 'idle') blockReason = '正在检测本机 Ollama…';
    else if (detectTone === 'error') blockReason = msg || 'Ollama 未连接，请启动后在 LLM 配置页探测。';
    else if (detectTone === 'warn') blockReason = msg || '本机模型未就绪：请确认 ollama list 含当前模型 ID。';
    else if (!verified) blockReason = '请在「环境 → LLM 配置」探测连接。';
  } else if (!runtimeReady) blockReason = '请在「环境 → LLM 配置」保存 API 密钥。';
  else if (!verified) blockReason = '请在「环境 → LLM 配置」探测连接。';

  const model = config.model.trim();
  const shownModel = model || '未指定模型';
  const badge = llmExportPolishCapabilityBadge(status, local && unreachable);
  const badgeTone: EnvStatusTone = badge === '可用' ? 'ok' : badge === '待验证' ? 'warn' : badge === '待配置' ? 'idle' : 'error';
  return {
    mode,
    providerId: config.providerId,
    model,
    tone,
    chipLabel,
    ok,
    bannerTitle,
    bannerDetail,
    sourceLabel: local ? `本机 Ollama · ${shownModel}` : `云端 ${label} · ${shownModel}`,
    capabilityBadge: badge,
    capabilityBadgeClass: `llm-capability-badge llm-capability-badge--${badgeTone}`,
    connectionStatus: status,
    ollamaTagsReady: tagsReady,
    configDraftDirty: dirty,
    blockReason,
    polishActiveMessage: local ? '正在使用本机 LLM 润色…' : '正在使用云端 LLM 润色…',
  };
}

export interface LlmModeToggleTones {
  local: EnvStatusTone;
  cloud: EnvStatusTone;
}

/** Each side of the mode switch judged on its own configuration. */
export function buildLlmModeToggleTones(input: LlmEnvStatusInput & { lastCloud: LlmRuntimeConfig }): LlmModeToggleTones {
  const overlay = input.overlay ?? null;
  const active = effectiveLlmConfig(input.stored, overlay?.configDraft);
  const activeLocal = isLocalLoopbackLlmConfig(active);
  const detectTone = ollamaDetectTone(input.detect, input.detectBusy);

  const localConfig = activeLocal ? active : applyLlmProviderPreset('ollama');
  let localTone: EnvStatusTone;
  if (localConfig.baseUrl.trim() === '' || localConfig.model.trim() === '') localTone = 'error';
  else if (detectTone !== 'ok') localTone = detectTone;
  else localTone = isVerified(localConfig, input.verifiedFingerprint) ? 'ok' : 'warn';

  const cloudConfig = activeLocal ? input.lastCloud : active;
  const typed = !activeLocal && (overlay?.hasTypedKey ?? false);
  const keyId = normalizeLlmApiKeyId(cloudConfig.apiKeyId);
  const status = resolveLlmConnectionUiStatus({
    local: false,
    hasKeyRef: keyId !== undefined,
    hasTypedKey: typed,
    keychainPresent: activeLocal ? null : overlay ? overlay.keychainPresent : input.keychainPresent,
    hasMemoryKey: !activeLocal && input.hasMemoryKey,
    verified: isVerified(cloudConfig, input.verifiedFingerprint),
  });
  let cloudTone: EnvStatusTone;
  if (status === 'missing' || status === 'keychain_missing' || keyId === undefined) cloudTone = 'error';
  else cloudTone = status === 'verified' ? 'ok' : 'warn';
  return { local: localTone, cloud: cloudTone };
}
