import { beforeEach, describe, expect, it } from 'vitest';
import { buildOnlineSttEnvPresentation } from './onlineSttEnvStatus';
import { readMaskedKeyEdit, SAVED_API_KEY_MASK } from '../../../services/ui/savedApiKeyMask';
import { isAllowedSttOnlineEndpoint } from './sttEndpointRule';
import {
  invalidateSttVerificationsForKeyId,
  isOnlineTranscribeReady,
  isSttConnectionVerified,
  markSttConnectionVerified,
  normalizeExternalSttOnlineRuntimeConfig,
  persistExternalSttOnlineRuntimeConfig,
  readExternalSttOnlineRuntimeConfigFromStorage,
  resolveOnlineTranscribeBlock,
  STT_KEYS,
  switchSttOnlineProviderActive,
  tryBuildOnlineTranscribeBridgePayload,
  type ExternalSttOnlineRuntimeConfig,
} from './sttOnlineProviderContract';
import { getSttOnlineApiKeyFromMemory, resetSttSecretsForTests, setSttOnlineApiKeyInMemory, setSttOnlineApiSecretInMemory } from './sttOnlineSecrets';
import { sttProbeAuthHeaders, capSttOnlineProbeTimeoutMs, probeExternalSttOnlineHealth } from './sttOnlineProbe';
import { installFakeShell } from '../../../testing/fakeShell';
import { reconcileTranscribeSource, storeTranscribeSource } from './transcribeSource';
import { createOnlineSttProfileSectionAdapter } from './sttProfileSection';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  resetSttSecretsForTests();
});

describe('endpoint rule', () => {
  it.each([
    ['http://127.0.0.1:9000/v1/transcribe', true],
    ['http://localhost/x', true],
    ['http://[::1]:8080/x', true],
    ['https://gateway.example.com/v1/transcribe', true],
    ['https://127.0.0.1/x', true],
    ['http://192.168.1.5/x', false],
    ['http://gateway.example.com/x', false],
    ['https://10.0.0.1/x', false],
    ['https://172.16.4.2/x', false],
    ['https://172.32.0.1/x', true],
    ['https://192.168.0.1/x', false],
    ['https://169.254.169.254/latest', false],
    ['https://metadata.google.internal/x', false],
    ['https://0.0.0.0/x', false],
    ['https://0.1.2.3/x', false],
    ['https://100.64.0.1/x', false],
    ['https://100.128.0.1/x', true],
    ['https://[fd00::1]/x', false],
    ['https://[fc12::1]/x', false],
    ['https://[fe80::1]/x', false],
    ['https://[::ffff:192.168.1.5]/x', false],
    ['https://[2001:db8::1]/x', true],
    ['https://0x0a.0.0.1/x', false],
    ['https://167772161/x', false],
    ['ftp://example.com/x', false],
    ['not a url', false],
    ['https://user:pw@example.com/x', false],
  ])('%s → %s', (url, allowed) => {
    expect(isAllowedSttOnlineEndpoint(url)).toBe(allowed);
  });
});

const config = (over: Partial<ExternalSttOnlineRuntimeConfig> = {}): ExternalSttOnlineRuntimeConfig =>
  normalizeExternalSttOnlineRuntimeConfig({ enabled: true, selectedProviderId: 'openai', apiKeyId: 'default', timeoutMs: 600_000, ...over });

describe('stored configuration', () => {
  it('reads retired, unknown and zero values as their defaults', () => {
    localStorage.setItem(STT_KEYS.provider, 'tencent-asr');
    localStorage.setItem(STT_KEYS.verified, 'x');
    localStorage.setItem(STT_KEYS.timeoutMs, '0');
    localStorage.setItem(STT_KEYS.apiKeyId, 'sk-abcdef');
    const c = readExternalSttOnlineRuntimeConfigFromStorage();
    expect([c.selectedProviderId, c.timeoutMs, c.apiKeyId]).toEqual(['dashscope-asr', 600_000, 'default']);
    expect(localStorage.getItem(STT_KEYS.verified)).toBeNull();
    localStorage.setItem(STT_KEYS.provider, 'deepgram');
    expect(readExternalSttOnlineRuntimeConfigFromStorage().timeoutMs).toBe(120_000);
  });

  it('switching providers and back restores the first profile with its verification', () => {
    const openai = persistExternalSttOnlineRuntimeConfig(config());
    markSttConnectionVerified(openai);
    expect(isSttConnectionVerified(openai)).toBe(true);
    const dg = switchSttOnlineProviderActive('openai', 'deepgram', openai);
    expect(dg.selectedProviderId).toBe('deepgram');
    expect(isSttConnectionVerified(dg)).toBe(false);
    const back = switchSttOnlineProviderActive('deepgram', 'openai', dg);
    expect(back).toEqual(openai);
    expect(isSttConnectionVerified(back)).toBe(true);
  });

  it("a key saved under a shared id voids every profile's verification resting on it", () => {
    const proxy = persistExternalSttOnlineRuntimeConfig(config({ selectedProviderId: 'custom-proxy', endpoint: 'http://127.0.0.1:9000/v1/transcribe' }));
    markSttConnectionVerified(proxy);
    const openai = switchSttOnlineProviderActive('custom-proxy', 'openai', proxy);
    // another vendor's key, stored under the same "default" id
    invalidateSttVerificationsForKeyId('default');
    const again = switchSttOnlineProviderActive('openai', 'custom-proxy', { ...openai, apiKeyId: 'default' });
    expect(again.endpoint).toBe('http://127.0.0.1:9000/v1/transcribe');
    expect(isSttConnectionVerified(again)).toBe(false);
  });
});

describe('settings profile section', () => {
  it('stores an imported section as the active configuration and exports it back', () => {
    const adapter = createOnlineSttProfileSectionAdapter();
    persistExternalSttOnlineRuntimeConfig(config({ selectedProviderId: 'custom-proxy', endpoint: 'http://127.0.0.1:9/t', apiKeyId: 'default' }));
    setSttOnlineApiKeyInMemory('proxy-key', 'default');
    adapter.apply({ enabled: true, provider_id: 'deepgram', timeout_ms: 120000, api_key_id: 'dg1' });
    // Another provider and id: the key in memory is forgotten, as a provider change on the page does.
    expect(getSttOnlineApiKeyFromMemory()).toBeNull();
    const c = readExternalSttOnlineRuntimeConfigFromStorage();
    expect([c.enabled, c.selectedProviderId, c.timeoutMs, c.apiKeyId]).toEqual([true, 'deepgram', 120000, 'dg1']);
    expect(adapter.read()).toEqual({ enabled: true, provider_id: 'deepgram', timeout_ms: 120000, api_key_id: 'dg1' });
    // Without a key id the stored one stays.
    adapter.apply({ enabled: false, provider_id: 'deepgram', timeout_ms: 5 });
    expect(readExternalSttOnlineRuntimeConfigFromStorage()).toMatchObject({ enabled: false, apiKeyId: 'dg1', timeoutMs: 30000 });
  });

  it('refuses a URL that breaks the endpoint rule and stores nothing', () => {
    const adapter = createOnlineSttProfileSectionAdapter();
    expect(() => adapter.apply({ enabled: true, provider_id: 'custom-proxy', endpoint: 'http://192.168.1.5/v1', timeout_ms: 60000 })).toThrow(
      '在线 STT 端点须使用 HTTPS',
    );
    expect(localStorage.getItem(STT_KEYS.provider)).toBeNull();
  });
});

describe('bridge and readiness', () => {
  it('iFlytek sends the bare key, its AppID, secret and the mandarin accent', () => {
    const c = config({ selectedProviderId: 'iflytek-speed-asr', appKey: ' app1 ', apiKeyId: 'iflytek-api-key', apiSecretId: 'iflytek-api-secret', accent: 'cantonese', timeoutMs: 600_000 });
    setSttOnlineApiKeyInMemory('KEY', 'iflytek-api-key');
    expect(tryBuildOnlineTranscribeBridgePayload(c)).toBeNull();
    setSttOnlineApiSecretInMemory('SECRET', 'iflytek-api-secret');
    expect(tryBuildOnlineTranscribeBridgePayload(c)).toEqual({
      transcribeUrl: 'https://ost-api.xfyun.cn/v2/ost/pro_create',
      authorization: 'KEY',
      timeoutSec: 600,
      nativeAdapter: 'xunfeiSpeedAsr',
      appKey: 'app1',
      apiSecret: 'SECRET',
      accent: 'mandarin',
    });
  });

  it.each([
    [600_000, 600],
    [3_000, 30],
    [90_400, 90],
  ])('a stored %i ms becomes %i s', (ms, sec) => {
    setSttOnlineApiKeyInMemory('k', 'default');
    expect(tryBuildOnlineTranscribeBridgePayload(config({ timeoutMs: ms }))?.timeoutSec).toBe(sec);
  });

  it('the custom proxy gets a bearer key and no adapter; its URL must pass the rule', () => {
    setSttOnlineApiKeyInMemory('k', 'default');
    expect(tryBuildOnlineTranscribeBridgePayload(config({ selectedProviderId: 'custom-proxy', endpoint: 'http://127.0.0.1:9000/t' }))).toEqual({
      transcribeUrl: 'http://127.0.0.1:9000/t',
      authorization: 'Bearer k',
      timeoutSec: 600,
    });
    expect(tryBuildOnlineTranscribeBridgePayload(config({ selectedProviderId: 'custom-proxy', endpoint: 'http://10.0.0.2/t' }))).toBeNull();
  });

  it('readiness needs a key reference, a verified connection and loaded secrets for the bridge', () => {
    const c = persistExternalSttOnlineRuntimeConfig(config());
    expect(isOnlineTranscribeReady(c)).toBe(false);
    expect(resolveOnlineTranscribeBlock(c)).toBe('在线 STT：请到「环境 → 在线 STT」探测连接。');
    markSttConnectionVerified(c);
    expect(isOnlineTranscribeReady(c)).toBe(true);
    expect(resolveOnlineTranscribeBlock(c)).toBe('在线 STT：密钥未加载，请重新保存或重启。');
    setSttOnlineApiKeyInMemory('k', 'default');
    expect(resolveOnlineTranscribeBlock(c)).toBeNull();
  });

  it('a key held for another id never goes with a run or a probe', async () => {
    setSttOnlineApiKeyInMemory('proxy-key', 'default');
    expect(tryBuildOnlineTranscribeBridgePayload(config({ selectedProviderId: 'deepgram', apiKeyId: 'dg1' }))).toBeNull();
    const shell = installFakeShell({ stt_read_api_key: () => null, stt_probe_online_health: () => ({ state: 'ok', available: true }) });
    try {
      const r = await probeExternalSttOnlineHealth(config({ selectedProviderId: 'deepgram', apiKeyId: 'dg1' }), { apiKeyId: 'dg1', apiSecretId: null });
      expect(r).toMatchObject({ state: 'unconfigured', available: false });
      expect(shell.calls.map((c) => c.cmd)).toEqual(['stt_read_api_key']);
    } finally {
      shell.uninstall();
    }
  });

  it('probe headers and time-out', () => {
    expect(sttProbeAuthHeaders('deepgram', 'Bearer abc')).toEqual({ accept: 'application/json', authorization: 'Token abc' });
    expect(sttProbeAuthHeaders('assemblyai', 'abc')).toEqual({ accept: 'application/json', authorization: 'abc' });
    expect(sttProbeAuthHeaders('openai', 'abc').authorization).toBe('Bearer abc');
    expect([capSttOnlineProbeTimeoutMs(600_000), capSttOnlineProbeTimeoutMs(30_000), capSttOnlineProbeTimeoutMs(NaN)]).toEqual([120_000, 30_000, 120_000]);
  });
});

describe('status and source', () => {
  const base = {
    enabled: true,
    providerId: 'openai',
    url: null,
    appKey: null,
    keyReferencePresent: true,
    keyTyped: false,
    keyStoreReady: true as boolean | null,
    verified: true,
    lastProbeAvailable: null,
    lastProbeMessage: null,
  };
  it.each([
    [{ enabled: false }, 'idle', '在线 STT · 未启用', '在线 STT 未启用'],
    [{}, 'ok', '在线 STT · 服务就绪', 'OpenAI'],
    [{ keyStoreReady: null }, 'warn', '在线 STT · 校验密钥', '在线 STT 待配置'],
    [{ keyStoreReady: false }, 'error', '在线 STT · 密钥异常', '在线 STT 异常'],
    [{ providerId: 'custom-proxy' }, 'warn', '在线 STT · 配置不完整', '在线 STT 待配置'],
    [{ providerId: 'custom-proxy', url: 'http://192.168.1.5/v1' }, 'error', '在线 STT · 配置不完整', '在线 STT 异常'],
    [{ verified: false, lastProbeAvailable: false, lastProbeMessage: '密钥被拒绝 (401)。' }, 'error', '在线 STT · 连接未通过', '在线 STT 异常'],
    [{ verified: false }, 'warn', '在线 STT · 待验证', '在线 STT 待验证'],
  ])('%j', (over, tone, title, chip) => {
    const p = buildOnlineSttEnvPresentation({ ...base, ...over });
    expect([p.tone, p.bannerTitle, p.chipLabel]).toEqual([tone, title, chip]);
    // A refused URL is named by its rule, not as a missing URL.
    if ('url' in over) expect(p.bannerDetail).toBe('在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。');
  });

  it('a masked key field: the mask or nothing clears, anything else is the typed text', () => {
    expect(readMaskedKeyEdit('', true)).toEqual({ cleared: true, typed: '' });
    expect(readMaskedKeyEdit(SAVED_API_KEY_MASK, true)).toEqual({ cleared: false, typed: '' });
    expect(readMaskedKeyEdit(`${SAVED_API_KEY_MASK}k`, true)).toEqual({ cleared: false, typed: 'k' });
    expect(readMaskedKeyEdit('abc', false)).toEqual({ cleared: false, typed: 'abc' });
  });

  it('an online engine that becomes ready takes over unless the user chose local; one that stops falls back', () => {
    expect(reconcileTranscribeSource(true)).toBe('online');
    storeTranscribeSource('local', true);
    expect(reconcileTranscribeSource(true)).toBe('local');
    storeTranscribeSource('online', true);
    expect(reconcileTranscribeSource(false)).toBe('local');
    expect(sessionStorage.getItem('velto.transcribe.source.userOverride')).toBeNull();
  });
});
