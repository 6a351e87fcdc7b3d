import { beforeEach, describe, expect, it } from 'vitest';
import {
  LLM_CONNECTION_VERIFIED_EVENT,
  LLM_STORAGE_KEYS,
  OLLAMA_LOOPBACK_PLACEHOLDER_API_KEY,
  activateLocalOllamaPreset,
  buildProfilePromptSection,
  isCorruptLlmApiKeyId,
  isLlmConnectionVerified,
  isLlmRuntimeReady,
  isLocalLoopbackLlmConfig,
  isLoopbackHttpBaseUrl,
  markLlmConnectionVerified,
  normalizeLlmApiKeyId,
  persistLlmPromptOverrides,
  persistLlmRuntimeConfig,
  profilePromptSectionToOverrides,
  readLastCloudRuntimeConfig,
  readLlmPromptOverridesFromStorage,
  readLlmRuntimeConfigFromStorage,
  resolveEffectiveLlmPromptOverrides,
  resolveLlmConnectionUiStatus,
  setLlmApiKeyInMemory,
  tryBuildPostprocessRuntimeBridge,
  validateLlmConnectionDraft,
  validateLlmPromptOverrides,
  type LlmPromptDefaults,
} from './postprocessRuntimeContract';

beforeEach(() => {
  localStorage.clear();
  setLlmApiKeyInMemory(null);
});

describe('the local test parses the host', () => {
  it.each([
    ['http://127.0.0.1:11434/v1', true],
    ['http://localhost:8080/v1', true],
    ['http://[::1]:11434/v1', true],
    ['  http://LOCALHOST/v1 ', true],
    ['http://localhost.example.net', false],
    ['http://127.0.0.1.nip.io/v1', false],
    ['http://user@localhost.example.net/v1', false],
    ['https://127.0.0.1/v1', false],
    ['http://192.168.1.5:11434/v1', false],
    ['not a url', false],
    ['', false],
  ])('%s → %s', (url, local) => {
    expect(isLoopbackHttpBaseUrl(url)).toBe(local);
    expect(isLocalLoopbackLlmConfig({ providerId: 'deepseek', baseUrl: url })).toBe(local);
  });

  it('counts the Ollama provider as local whatever its base', () => {
    expect(isLocalLoopbackLlmConfig({ providerId: 'ollama', baseUrl: 'https://ollama.example.net/v1' })).toBe(true);
  });

  it('refuses plain HTTP to anything but this machine, and unknown providers', () => {
    expect(() => validateLlmConnectionDraft({ providerId: 'deepseek', baseUrl: 'http://192.168.1.5/v1' })).toThrow(
      'API 基址须为 https://，或本机 http://127.0.0.1 / localhost（开发）。',
    );
    expect(() => validateLlmConnectionDraft({ providerId: 'deepseek', baseUrl: 'http://localhost.example.net/v1' })).toThrow('API 基址须为');
    expect(() => validateLlmConnectionDraft({ providerId: 'nope' })).toThrow('未知的 LLM 厂商预设。');
    expect(validateLlmConnectionDraft({ providerId: 'kimi', baseUrl: ' ', model: '' })).toEqual({
      baseUrl: 'https://api.moonshot.cn/v1',
      model: 'moonshot-v1-8k',
    });
  });
});

describe('key ids', () => {
  it.each([
    ['', undefined],
    ['  ', undefined],
    ['default', 'default'],
    [' team_key-2 ', 'team_key-2'],
    ['a'.repeat(48), 'a'.repeat(48)],
    ['a'.repeat(49), 'default'],
    ['sk-abcdef0123456789', 'default'],
    ['Bearer abc', 'default'],
    ['has space', 'default'],
    ['密钥', 'default'],
  ])('%j → %j', (id, normalized) => {
    expect(normalizeLlmApiKeyId(id)).toBe(normalized);
    expect(isCorruptLlmApiKeyId(id)).toBe(normalized === 'default' && id.trim() !== 'default');
  });

  it('repairs a stored id that is really a key, and drops an empty one', () => {
    localStorage.setItem(LLM_STORAGE_KEYS.apiKeyId, 'sk-live-0123456789');
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBe('default');
    expect(localStorage.getItem(LLM_STORAGE_KEYS.apiKeyId)).toBe('default');
    localStorage.setItem(LLM_STORAGE_KEYS.apiKeyId, '   ');
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBeUndefined();
    expect(localStorage.getItem(LLM_STORAGE_KEYS.apiKeyId)).toBeNull();
  });
});

describe('stored configuration', () => {
  it('reads defaults, migrates the legacy keys once, and falls back for an unknown provider', () => {
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: 'deepseek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat' });
    localStorage.setItem(LLM_STORAGE_KEYS.legacyProviderId, 'qwen');
    localStorage.setItem(LLM_STORAGE_KEYS.legacyModel, 'qwen-max');
    expect(readLlmRuntimeConfigFromStorage()).toMatchObject({ providerId: 'qwen', model: 'qwen-max', baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1' });
    localStorage.setItem(LLM_STORAGE_KEYS.providerId, 'mystery');
    expect(readLlmRuntimeConfigFromStorage().providerId).toBe('deepseek');
  });

  it('keeps the verified mark for the same configuration and drops it when the model changes', () => {
    let fired = 0;
    const onFire = () => (fired += 1);
    window.addEventListener(LLM_CONNECTION_VERIFIED_EVENT, onFire);
    const saved = persistLlmRuntimeConfig({ providerId: 'openai', baseUrl: '', model: 'gpt-4o', apiKeyId: 'default' });
    markLlmConnectionVerified(saved);
    expect(isLlmConnectionVerified(readLlmRuntimeConfigFromStorage())).toBe(true);
    persistLlmRuntimeConfig({ providerId: 'openai', baseUrl: 'https://api.openai.com/v1', model: 'gpt-4o' });
    expect(isLlmConnectionVerified(readLlmRuntimeConfigFromStorage())).toBe(true);
    persistLlmRuntimeConfig({ providerId: 'openai', baseUrl: '', model: 'gpt-4o-mini' });
    expect(isLlmConnectionVerified(readLlmRuntimeConfigFromStorage())).toBe(false);
    expect(fired).toBe(2);
    window.removeEventListener(LLM_CONNECTION_VERIFIED_EVENT, onFire);
  });

  it('keeps the key id unless cleared or replaced, and remembers the last cloud choice for the way back', () => {
    persistLlmRuntimeConfig({ providerId: 'kimi', baseUrl: '', model: 'moonshot-v1-32k', apiKeyId: 'default' });
    persistLlmRuntimeConfig({ providerId: 'kimi', baseUrl: '', model: 'moonshot-v1-32k' });
    expect(readLlmRuntimeConfigFromStorage().apiKeyId).toBe('default');
    const local = activateLocalOllamaPreset();
    expect(local).toEqual({ providerId: 'ollama', baseUrl: 'http://127.0.0.1:11434/v1', model: 'qwen2.5:7b' });
    expect(readLastCloudRuntimeConfig()).toEqual({ providerId: 'kimi', baseUrl: 'https://api.moonshot.cn/v1', model: 'moonshot-v1-32k', apiKeyId: 'default' });
  });

  it('refuses an invalid configuration without writing anything', () => {
    expect(() => persistLlmRuntimeConfig({ providerId: 'deepseek', baseUrl: 'http://10.0.0.2/v1', model: 'x' })).toThrow();
    expect(localStorage.length).toBe(0);
  });
});

describe('runtime bridge', () => {
  it('sends the placeholder key and allows HTTP for a loopback base, whatever the provider', () => {
    persistLlmRuntimeConfig({ providerId: 'deepseek', baseUrl: 'http://localhost:9000/v1', model: 'm' });
    expect(isLlmRuntimeReady()).toBe(true);
    expect(tryBuildPostprocessRuntimeBridge()).toEqual({
      provider: 'DeepSeek',
      baseUrl: 'http://localhost:9000/v1',
      model: 'm',
      apiKey: OLLAMA_LOOPBACK_PLACEHOLDER_API_KEY,
      allowInsecureHttp: true,
    });
  });

  it('needs a key for a cloud provider: none → no bridge; the session key wins over the stored id', () => {
    persistLlmRuntimeConfig({ providerId: 'openrouter', baseUrl: '', model: '' });
    expect(tryBuildPostprocessRuntimeBridge()).toBeNull();
    expect(isLlmRuntimeReady()).toBe(false);
    persistLlmRuntimeConfig({ providerId: 'openrouter', baseUrl: '', model: '', apiKeyId: 'team' });
    expect(tryBuildPostprocessRuntimeBridge()).toEqual({ provider: 'OpenRouter', baseUrl: 'https://openrouter.ai/api/v1', model: '~openai/gpt-latest', apiKeyId: 'team' });
    setLlmApiKeyInMemory('k-typed');
    expect(tryBuildPostprocessRuntimeBridge()).toMatchObject({ apiKey: 'k-typed' });
    expect(tryBuildPostprocessRuntimeBridge()?.apiKeyId).toBeUndefined();
  });

  it('attaches the stored prompt overrides', () => {
    persistLlmRuntimeConfig({ providerId: 'ollama', baseUrl: '', model: '' });
    persistLlmPromptOverrides({ stageBSystem: '  你是校对员  ', autoPunctuateSystem: ' ' });
    expect(tryBuildPostprocessRuntimeBridge()?.promptOverrides).toEqual({ stageBSystem: '你是校对员' });
  });
});

describe('prompts', () => {
  const defaults: LlmPromptDefaults = {
    stageBSystem: 'S',
    stageBInstructions: 'I',
    autoPunctuateSystem: 'A',
    autoPunctuateInstructions: 'B',
    exportPolishSystem: 'P',
    exportPolishInstructions: '{line_count}{batch_note}{rule_hints}{body}',
  };

  it('refuses an export-polish template without its placeholders and stores nothing', () => {
    expect(validateLlmPromptOverrides({ exportPolishInstructions: '{line_count} {batch_note}' })).toBe('导出润色 User 指令缺少占位符：{rule_hints}、{body}。');
    expect(() => persistLlmPromptOverrides({ stageBSystem: 'x', exportPolishInstructions: '{line_count}{batch_note}{rule_hints}' })).toThrow('{body}');
    expect(readLlmPromptOverridesFromStorage()).toEqual({});
  });

  it('keeps only what differs from the defaults, and maps to and from the profile', () => {
    expect(resolveEffectiveLlmPromptOverrides({ ...defaults, stageBSystem: ' S ' }, defaults)).toBeNull();
    const o = resolveEffectiveLlmPromptOverrides({ ...defaults, stageBInstructions: '新指令' }, defaults);
    expect(o).toEqual({ stageBInstructions: '新指令' });
    const section = buildProfilePromptSection(o ?? {});
    expect(section).toEqual({ stage_b_instructions: '新指令' });
    expect(profilePromptSectionToOverrides(section ?? {})).toEqual(o);
  });
});

describe('connection status', () => {
  const base = { local: false, hasKeyRef: true, hasTypedKey: false, keychainPresent: true, hasMemoryKey: false, verified: false };
  it.each([
    [{ ...base, hasKeyRef: false }, 'missing'],
    [{ ...base, keychainPresent: false }, 'keychain_missing'],
    [{ ...base, keychainPresent: false, hasTypedKey: true }, 'unverified'],
    [{ ...base, keychainPresent: null }, 'unverified'],
    [{ ...base, verified: true }, 'verified'],
    [{ ...base, local: true, hasKeyRef: false }, 'missing'],
    [{ ...base, local: true, keychainPresent: false, verified: true }, 'verified'],
  ])('%j → %s', (input, status) => {
    expect(resolveLlmConnectionUiStatus(input)).toBe(status);
  });
});
