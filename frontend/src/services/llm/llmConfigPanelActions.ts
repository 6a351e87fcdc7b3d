// What the "LLM 配置" page does when the user switches mode, saves, probes or
// clears the key. Free of React: the page hands in its form and effects.
// Keys go to the back end's secret store only after the command that checks
// them succeeded, and the configuration is stored only after validation.
import { commandErrorMessage } from '../../ipc/commandError';
import type { LlmProbeConnectionResponse, OllamaDetectResponse, PostprocessRuntimeBridge } from '../../ipc/types/llm';
import { isOllamaTagsReady, type LlmConfigDraft } from './llmEnvStatus';
import { isLoopbackHttpBaseUrl } from './llmLoopbackUrl';
import { validateLlmPromptOverrides, persistLlmPromptOverrides, type LlmPromptOverrides } from './llmPromptStorage';
import { DEFAULT_LLM_API_KEY_ID, OLLAMA_LOOPBACK_PLACEHOLDER_API_KEY, getLlmProviderDefinition } from './llmProviderCatalog';
import { LlmConfigValidationError } from './llmRuntimeErrors';
import {
  applyLlmProviderPreset,
  getLlmApiKeyFromMemory,
  isLocalLoopbackLlmConfig,
  markLlmConnectionVerified,
  normalizeLlmApiKeyId,
  persistLlmRuntimeConfig,
  readLastCloudRuntimeConfig,
  readLlmRuntimeConfigFromStorage,
  setLlmApiKeyInMemory,
  snapshotLastCloudRuntimeFromStorage,
  forgetMisplacedLlmApiKeyId,
  peekMisplacedLlmApiKeyId,
  validateLlmConnectionDraft,
  type LlmRuntimeConfig,
} from './llmRuntimeStorage';

export interface LlmPanelForm {
  providerId: string;
  baseUrl: string;
  model: string;
  /** Typed, never stored by the page. */
  apiKey: string;
  savedApiKeyId: string | undefined;
  /** A stored key id that looked like a key; its entry is moved or deleted. */
  legacyMisplacedKeyId: string | null;
  probeFailed: boolean;
}

export interface LlmPanelApi {
  saveKey(apiKeyId: string, apiKey: string): Promise<string>;
  deleteKey(apiKeyId: string): Promise<void>;
  migrateLegacyKey(legacyApiKeyId: string): Promise<boolean>;
  probe(runtime: PostprocessRuntimeBridge): Promise<LlmProbeConnectionResponse>;
  detect(draft: LlmConfigDraft): Promise<OllamaDetectResponse>;
}

export interface LlmPanelToasts {
  success(message: string): void;
  error(message: string): void;
  info(message: string): void;
}

export interface LlmPanelContext {
  api: LlmPanelApi;
  toast: LlmPanelToasts;
  getForm(): LlmPanelForm;
  patchForm(patch: Partial<LlmPanelForm>): void;
  /** The prompt overrides to store with a save (those that differ from the defaults). */
  promptOverrides(): LlmPromptOverrides;
  refreshKeyCheck(): void;
  notifyRuntimeChanged(): void;
  /** Waits so that a busy state stays visible; tests pass a no-op. */
  holdBusy?(startedAt: number): Promise<void>;
}

export const PROBE_MIN_BUSY_MS = 400;

const errorText = (err: unknown): string => commandErrorMessage(err);

async function ignoreFailure(p: () => Promise<unknown>): Promise<void> {
  try {
    await p();
  } catch {
    // the key store's own failures do not stop the user's action
  }
}

function formConfig(form: LlmPanelForm): LlmConfigDraft {
  return { providerId: form.providerId, baseUrl: form.baseUrl, model: form.model };
}

// ---- panel start -----------------------------------------------------------

/** The form as stored; a key id that looked like a key is remembered and its key moved to "default". */
export function loadLlmPanelForm(ctx: Pick<LlmPanelContext, 'api' | 'refreshKeyCheck'>): LlmPanelForm {
  const misplaced = peekMisplacedLlmApiKeyId();
  if (misplaced) {
    ctx.api.migrateLegacyKey(misplaced).then(
      (moved) => {
        if (!moved) return;
        forgetMisplacedLlmApiKeyId();
        ctx.refreshKeyCheck();
      },
      () => undefined,
    );
  }
  const config = readLlmRuntimeConfigFromStorage();
  return {
    providerId: config.providerId,
    baseUrl: config.baseUrl,
    model: config.model,
    apiKey: '',
    savedApiKeyId: config.apiKeyId,
    legacyMisplacedKeyId: misplaced,
    probeFailed: false,
  };
}

/** A provider chip or "恢复厂商默认": the provider with its defaults. */
export function llmProviderChangePatch(providerId: string): Partial<LlmPanelForm> {
  const preset = applyLlmProviderPreset(providerId);
  return { providerId: preset.providerId, baseUrl: preset.baseUrl, model: preset.model, probeFailed: false };
}

// ---- mode switch -------------------------------------------------------------

export function selectLlmLocalMode(ctx: LlmPanelContext): void {
  const form = ctx.getForm();
  if (isLocalLoopbackLlmConfig(formConfig(form))) return;
  try {
    snapshotLastCloudRuntimeFromStorage();
    const saved = persistLlmRuntimeConfig(applyLlmProviderPreset('ollama'), { clearApiKeyId: true });
    setLlmApiKeyInMemory(null);
    ctx.patchForm({ providerId: saved.providerId, baseUrl: saved.baseUrl, model: saved.model, savedApiKeyId: undefined, apiKey: '', probeFailed: false });
    ctx.toast.info('已切换 Ollama，请探测连接。');
  } catch (err) {
    ctx.toast.error(errorText(err));
    return;
  }
  ctx.refreshKeyCheck();
  ctx.notifyRuntimeChanged();
}

export function selectLlmCloudMode(ctx: LlmPanelContext): void {
  const form = ctx.getForm();
  if (!isLocalLoopbackLlmConfig(formConfig(form))) return;
  const last = readLastCloudRuntimeConfig();
  let saved: LlmRuntimeConfig;
  try {
    saved = persistLlmRuntimeConfig({ ...last, apiKeyId: last.apiKeyId ?? '' });
  } catch (err) {
    ctx.toast.error(errorText(err));
    return;
  }
  ctx.patchForm({ providerId: saved.providerId, baseUrl: saved.baseUrl, model: saved.model, savedApiKeyId: saved.apiKeyId, apiKey: '', probeFailed: false });
  const label = getLlmProviderDefinition(saved.providerId)?.label ?? '云端';
  ctx.toast.info(saved.apiKeyId ? `已切换到 ${label}，请探测连接。` : `已切换到 ${label}，请填写密钥并保存。`);
  ctx.refreshKeyCheck();
  ctx.notifyRuntimeChanged();
}

// ---- save --------------------------------------------------------------------

async function storeTypedKey(ctx: LlmPanelContext, typed: string): Promise<string> {
  const misplaced = ctx.getForm().legacyMisplacedKeyId;
  if (misplaced) await ignoreFailure(() => ctx.api.deleteKey(misplaced));
  const id = await ctx.api.saveKey(DEFAULT_LLM_API_KEY_ID, typed);
  forgetMisplacedLlmApiKeyId();
  ctx.patchForm({ apiKey: '', legacyMisplacedKeyId: null });
  return normalizeLlmApiKeyId(id) ?? DEFAULT_LLM_API_KEY_ID;
}

export async function saveLlmConfig(ctx: LlmPanelContext): Promise<void> {
  ctx.patchForm({ probeFailed: false });
  const form = ctx.getForm();
  try {
    const { baseUrl, model } = validateLlmConnectionDraft(form);
    const prompts = ctx.promptOverrides();
    const refusal = validateLlmPromptOverrides(prompts);
    if (refusal) throw new LlmConfigValidationError(refusal);

    const typed = form.apiKey.trim();
    let keyId = normalizeLlmApiKeyId(form.savedApiKeyId);
    if (typed !== '') keyId = await storeTypedKey(ctx, typed);
    else if (form.legacyMisplacedKeyId) {
      if (await ctx.api.migrateLegacyKey(form.legacyMisplacedKeyId)) keyId = DEFAULT_LLM_API_KEY_ID;
      forgetMisplacedLlmApiKeyId();
      ctx.patchForm({ legacyMisplacedKeyId: null });
    }
    const config: LlmRuntimeConfig = { providerId: form.providerId, baseUrl, model };
    setLlmApiKeyInMemory(null);

    if (isLocalLoopbackLlmConfig(config)) {
      persistLlmRuntimeConfig(config, { clearApiKeyId: true });
      persistLlmPromptOverrides(prompts);
      ctx.patchForm({ savedApiKeyId: undefined, apiKey: '' });
      ctx.toast.info('已保存，正在探测连接…');
      ctx.refreshKeyCheck();
      ctx.notifyRuntimeChanged();
      const reply = await ctx.api.detect({ providerId: config.providerId, baseUrl, model });
      if (reply.reachable && isOllamaTagsReady(reply)) ctx.toast.success(reply.message || 'Ollama 连接就绪。');
      else ctx.toast.error(reply.message || 'Ollama 不可达，请确认本机服务已启动。');
      return;
    }
    if (keyId === undefined) {
      persistLlmRuntimeConfig(config, { clearApiKeyId: true });
      persistLlmPromptOverrides(prompts);
      ctx.patchForm({ savedApiKeyId: undefined });
      ctx.toast.success('已保存 LLM 配置与提示词；云端调用前仍需填写 API 密钥。');
      ctx.refreshKeyCheck();
      ctx.notifyRuntimeChanged();
      return;
    }
    persistLlmRuntimeConfig({ ...config, apiKeyId: keyId });
    persistLlmPromptOverrides(prompts);
    ctx.patchForm({ savedApiKeyId: keyId, apiKey: '' });
    ctx.toast.info('已保存，正在探测连接…');
    ctx.refreshKeyCheck();
    ctx.notifyRuntimeChanged();
  } catch (err) {
    ctx.toast.error(errorText(err));
    return;
  }
  await probeLlmConnection(ctx, { storedCredentials: true });
}

// ---- probe -------------------------------------------------------------------

export interface LlmProbePlan {
  runtime: PostprocessRuntimeBridge;
  config: LlmRuntimeConfig;
  local: boolean;
  /** A typed key to store once the probe succeeded. */
  typedKey: string | null;
}

/** The settings the probe sends: the form's (else stored, else default) with the typed or saved key. */
export function buildLlmProbePlan(form: LlmPanelForm, opts: { storedCredentials: boolean }): LlmProbePlan {
  const def = getLlmProviderDefinition(form.providerId);
  if (!def) throw new LlmConfigValidationError('未知的 LLM 厂商预设。');
  const stored = readLlmRuntimeConfigFromStorage();
  const sameProvider = stored.providerId === def.id;
  const baseUrl = form.baseUrl.trim() || (sameProvider ? stored.baseUrl : '') || def.defaultBaseUrl;
  const model = form.model.trim() || (sameProvider ? stored.model : '') || def.defaultModel;
  const config: LlmRuntimeConfig = { providerId: def.id, baseUrl, model };
  const local = isLocalLoopbackLlmConfig(config);
  const base: PostprocessRuntimeBridge = { provider: def.label, baseUrl, model };
  if (isLoopbackHttpBaseUrl(baseUrl)) base.allowInsecureHttp = true;
  const typed = form.apiKey.trim();
  if (local) return { runtime: { ...base, apiKey: typed || OLLAMA_LOOPBACK_PLACEHOLDER_API_KEY }, config, local, typedKey: null };
  if (typed !== '' && !opts.storedCredentials) return { runtime: { ...base, apiKey: typed }, config, local, typedKey: typed };
  const keyId = normalizeLlmApiKeyId(form.savedApiKeyId);
  const memory = getLlmApiKeyFromMemory();
  if (memory !== null) return { runtime: { ...base, apiKey: memory }, config: { ...config, ...(keyId ? { apiKeyId: keyId } : {}) }, local, typedKey: null };
  if (keyId !== undefined) return { runtime: { ...base, apiKeyId: keyId }, config: { ...config, apiKeyId: keyId }, local, typedKey: null };
  throw new LlmConfigValidationError('请先填写 API 密钥，或使用已保存的本地密钥。');
}

export async function probeLlmConnection(ctx: LlmPanelContext, opts: { storedCredentials?: boolean } = {}): Promise<void> {
  const started = Date.now();
  const hold = async () => {
    if (ctx.holdBusy) await ctx.holdBusy(started);
  };
  try {
    const plan = buildLlmProbePlan(ctx.getForm(), { storedCredentials: opts.storedCredentials === true });
    const reply = await ctx.api.probe(plan.runtime);
    await hold();
    if (!reply.ok) {
      ctx.patchForm({ probeFailed: true });
      ctx.toast.error(reply.message);
      return;
    }
    let config = plan.config;
    if (plan.typedKey) config = { ...config, apiKeyId: await storeTypedKey(ctx, plan.typedKey) };
    let saved: LlmRuntimeConfig;
    if (plan.local) saved = persistLlmRuntimeConfig(config, { clearApiKeyId: true });
    else {
      if (!normalizeLlmApiKeyId(config.apiKeyId)) throw new LlmConfigValidationError('请先填写 API 密钥，再点击探测连接。');
      saved = persistLlmRuntimeConfig(config);
    }
    markLlmConnectionVerified(saved);
    ctx.patchForm({ probeFailed: false, savedApiKeyId: saved.apiKeyId, apiKey: '' });
    ctx.refreshKeyCheck();
    ctx.notifyRuntimeChanged();
    ctx.toast.success(`${reply.message}（约 ${reply.latency_ms ?? '?'} ms）`);
  } catch (err) {
    await hold();
    ctx.patchForm({ probeFailed: true });
    ctx.toast.error(errorText(err));
  }
}

// ---- clear -------------------------------------------------------------------

export async function clearLlmSavedKey(ctx: LlmPanelContext): Promise<void> {
  const form = ctx.getForm();
  const stored = readLlmRuntimeConfigFromStorage();
  const ids = new Set<string>();
  const formId = normalizeLlmApiKeyId(form.savedApiKeyId);
  if (!formId && !stored.apiKeyId) return;
  ids.add(DEFAULT_LLM_API_KEY_ID);
  if (formId) ids.add(formId);
  if (stored.apiKeyId) ids.add(stored.apiKeyId);
  for (const id of ids) await ignoreFailure(() => ctx.api.deleteKey(id));
  try {
    persistLlmRuntimeConfig(stored, { clearApiKeyId: true });
  } catch (err) {
    ctx.toast.error(errorText(err));
    return;
  }
  setLlmApiKeyInMemory(null);
  ctx.patchForm({ savedApiKeyId: undefined, apiKey: '' });
  ctx.refreshKeyCheck();
  ctx.notifyRuntimeChanged();
  ctx.toast.success('已清除已保存的 API 密钥。');
}
