import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { LlmProbeConnectionResponse, PostprocessRuntimeBridge } from '../../ipc/types/llm';
import {
  clearLlmSavedKey,
  loadLlmPanelForm,
  llmProviderChangePatch,
  probeLlmConnection,
  saveLlmConfig,
  selectLlmCloudMode,
  selectLlmLocalMode,
  type LlmPanelContext,
  type LlmPanelForm,
} from './llmConfigPanelActions';
import { LLM_STORAGE_KEYS, isLlmConnectionVerified, persistLlmRuntimeConfig, readLlmRuntimeConfigFromStorage, setLlmApiKeyInMemory } from './llmRuntimeStorage';
import type { LlmPromptOverrides } from './llmPromptStorage';

interface Harness {
  ctx: LlmPanelContext;
  form: () => LlmPanelForm;
  toasts: string[];
  saved: Array<[string, string]>;
  deleted: string[];
  probes: PostprocessRuntimeBridge[];
  setProbe(r: LlmProbeConnectionResponse | Error): void;
  setPrompts(o: LlmPromptOverrides): void;
}

function harness(initial?: Partial<LlmPanelForm>): Harness {
  const toasts: string[] = [];
  const saved: Array<[string, string]> = [];
  const deleted: string[] = [];
  const probes: PostprocessRuntimeBridge[] = [];
  let probeReply: LlmProbeConnectionResponse | Error = { ok: true, message: '模型与 API Key 可用（与自动标点相同路径验证）。', latency_ms: 120 };
  let prompts: LlmPromptOverrides = {};
  const migrate = vi.fn(async () => false);
  const base = { api: { migrateLegacyKey: migrate }, refreshKeyCheck: () => undefined } as unknown as LlmPanelContext;
  let form: LlmPanelForm = { ...loadLlmPanelForm(base), ...initial };
  const ctx: LlmPanelContext = {
    api: {
      saveKey: async (id, key) => {
        saved.push([id, key]);
        return id;
      },
      deleteKey: async (id) => {
        deleted.push(id);
      },
      migrateLegacyKey: migrate,
      probe: async (runtime) => {
        probes.push(runtime);
        if (probeReply instanceof Error) throw probeReply;
        return probeReply;
      },
      detect: async () => ({ reachable: true, modelCount: 1, hasQwen25_7b: true, hasConfiguredModel: true, message: 'Ollama 就绪' }),
    },
    toast: { success: (m) => toasts.push(`ok:${m}`), error: (m) => toasts.push(`error:${m}`), info: (m) => toasts.push(`info:${m}`) },
    getForm: () => form,
    patchForm: (p) => {
      form = { ...form, ...p };
    },
    promptOverrides: () => prompts,
    refreshKeyCheck: () => undefined,
    notifyRuntimeChanged: () => undefined,
  };
  return {
    ctx,
    form: () => form,
    toasts,
    saved,
    deleted,
    probes,
    setProbe: (r) => (probeReply = r),
    setPrompts: (o) => (prompts = o),
  };
}

beforeEach(() => {
  localStorage.clear();
  setLlmApiKeyInMemory(null);
});

describe('probe', () => {
  it('sends a typed cloud key, then stores it under "default" and marks the configuration verified', async () => {
    const h = harness({ ...llmProviderChangePatch('qwen'), apiKey: ' k-typed ' });
    await probeLlmConnection(h.ctx);
    expect(h.probes[0]).toEqual({ provider: '通义千问（阿里百炼）', baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1', model: 'qwen-plus', apiKey: 'k-typed' });
    expect(h.saved).toEqual([['default', 'k-typed']]);
    const stored = readLlmRuntimeConfigFromStorage();
    expect(stored).toMatchObject({ providerId: 'qwen', apiKeyId: 'default' });
    expect(isLlmConnectionVerified(stored)).toBe(true);
    expect(h.form()).toMatchObject({ apiKey: '', savedApiKeyId: 'default', probeFailed: false });
    expect(h.toasts).toEqual(['ok:模型与 API Key 可用（与自动标点相同路径验证）。（约 120 ms）']);
    expect(JSON.stringify(localStorage)).not.toContain('k-typed');
  });

  it('stores nothing when the service refuses the key', async () => {
    const h = harness({ ...llmProviderChangePatch('openai'), apiKey: 'bad' });
    h.setProbe({ ok: false, status: 401, message: '认证失败（HTTP 401），请检查 API Key。' });
    await probeLlmConnection(h.ctx);
    expect(h.saved).toEqual([]);
    expect(localStorage.getItem(LLM_STORAGE_KEYS.providerId)).toBeNull();
    expect(h.form().probeFailed).toBe(true);
    expect(h.toasts).toEqual(['error:认证失败（HTTP 401），请检查 API Key。']);
  });

  it('needs a key for a cloud probe, and probes the form with the saved key id rather than the stored base', async () => {
    const h = harness(llmProviderChangePatch('deepseek'));
    await probeLlmConnection(h.ctx);
    expect(h.toasts).toEqual(['error:请先填写 API 密钥，或使用已保存的本地密钥。']);
    persistLlmRuntimeConfig({ providerId: 'deepseek', baseUrl: '', model: '', apiKeyId: 'team' });
    const edited = harness({ baseUrl: 'https://gateway.example.com/v1' });
    await probeLlmConnection(edited.ctx);
    expect(edited.probes[0]).toMatchObject({ baseUrl: 'https://gateway.example.com/v1', apiKeyId: 'team' });
    expect(isLlmConnectionVerified(readLlmRuntimeConfigFromStorage())).toBe(true);
    expect(readLlmRuntimeConfigFromStorage().baseUrl).toBe('https://gateway.example.com/v1');
  });

  it('sends the placeholder key and allows HTTP for the local server', async () => {
    const h = harness(llmProviderChangePatch('ollama'));
    await probeLlmConnection(h.ctx);
    expect(h.probes[0]).toMatchObject({ baseUrl: 'http://127.0.0.1:11434/v1', allowInsecureHttp: true });
    expect(h.probes[0]?.apiKey).toBeTruthy();
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBeUndefined();
  });
});

describe('save', () => {
  it('validates the prompts before any key or setting is stored', async () => {
    const h = harness({ ...llmProviderChangePatch('kimi'), apiKey: 'k1' });
    h.setPrompts({ exportPolishInstructions: '{line_count}' });
    await saveLlmConfig(h.ctx);
    expect(h.toasts[0]).toMatch(/^error:导出润色 User 指令缺少占位符/);
    expect(h.saved).toEqual([]);
    expect(localStorage.length).toBe(0);
  });

  it('refuses plain HTTP to another machine', async () => {
    const h = harness({ ...llmProviderChangePatch('openai'), baseUrl: 'http://localhost.example.net/v1', apiKey: 'k1' });
    await saveLlmConfig(h.ctx);
    expect(h.toasts).toEqual(['error:API 基址须为 https://，或本机 http://127.0.0.1 / localhost（开发）。']);
    expect(h.saved).toEqual([]);
  });

  it('replaces a key stored under a misplaced id, stores the prompts, then probes with the saved key', async () => {
    localStorage.setItem(LLM_STORAGE_KEYS.apiKeyId, 'sk-legacy-0123456789');
    const h = harness({ apiKey: 'k-new' });
    expect(h.form().legacyMisplacedKeyId).toBe('sk-legacy-0123456789');
    h.setPrompts({ stageBSystem: '自定义' });
    await saveLlmConfig(h.ctx);
    expect(h.deleted).toEqual(['sk-legacy-0123456789']);
    expect(h.saved).toEqual([['default', 'k-new']]);
    expect(h.probes[0]).toMatchObject({ apiKeyId: 'default' });
    expect(h.probes[0]?.apiKey).toBeUndefined();
    expect(localStorage.getItem('velto.llm.prompt.stageBSystem')).toBe('自定义');
    expect(h.toasts).toEqual(['info:已保存，正在探测连接…', 'ok:模型与 API Key 可用（与自动标点相同路径验证）。（约 120 ms）']);
  });

  it('saves a cloud choice without a key and says a key is still needed', async () => {
    const h = harness(llmProviderChangePatch('siliconflow'));
    await saveLlmConfig(h.ctx);
    expect(h.probes).toEqual([]);
    expect(h.toasts).toEqual(['ok:已保存 LLM 配置与提示词；云端调用前仍需填写 API 密钥。']);
    expect(readLlmRuntimeConfigFromStorage().providerId).toBe('siliconflow');
  });

  it('saves the local server without a key id and reports the detection', async () => {
    persistLlmRuntimeConfig({ providerId: 'deepseek', baseUrl: '', model: '', apiKeyId: 'default' });
    const h = harness(llmProviderChangePatch('ollama'));
    await saveLlmConfig(h.ctx);
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: 'ollama', baseUrl: 'http://127.0.0.1:11434/v1', model: 'qwen2.5:7b' });
    expect(h.toasts).toEqual(['info:已保存，正在探测连接…', 'ok:Ollama 就绪']);
  });
});

describe('mode switch and key clearing', () => {
  it('switches to the local server and back to the last cloud choice', () => {
    persistLlmRuntimeConfig({ providerId: 'kimi', baseUrl: '', model: 'moonshot-v1-32k', apiKeyId: 'default' });
    const h = harness();
    selectLlmLocalMode(h.ctx);
    expect(h.form()).toMatchObject({ providerId: 'ollama', savedApiKeyId: undefined });
    selectLlmLocalMode(h.ctx);
    selectLlmCloudMode(h.ctx);
    expect(h.form()).toMatchObject({ providerId: 'kimi', model: 'moonshot-v1-32k', savedApiKeyId: 'default' });
    expect(h.toasts).toEqual(['info:已切换 Ollama，请探测连接。', 'info:已切换到 Kimi（Moonshot），请探测连接。']);
  });

  it('deletes "default" and the stored id, and forgets the id', async () => {
    persistLlmRuntimeConfig({ providerId: 'openai', baseUrl: '', model: '', apiKeyId: 'team' });
    const h = harness();
    await clearLlmSavedKey(h.ctx);
    expect(h.deleted.sort()).toEqual(['default', 'team']);
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBeUndefined();
    expect(h.toasts).toEqual(['ok:已清除已保存的 API 密钥。']);
    await clearLlmSavedKey(h.ctx);
    expect(h.toasts).toHaveLength(1);
  });
});
