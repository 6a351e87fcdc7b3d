// The online speech-to-text providers the settings offer, in chip order.

export type SttOnlineProviderId = 'dashscope-asr' | 'iflytek-speed-asr' | 'openai' | 'assemblyai' | 'deepgram' | 'custom-proxy';
export type SttNativeAdapterId = 'dashscopeAsr' | 'xunfeiSpeedAsr' | 'openaiAudio' | 'assemblyai' | 'deepgramListen';
export type SttVocabularyChannel =
  | 'dashScopeVocabulary'
  | 'xunfeiSpeedAsrHotword'
  | 'openAiPrompt'
  | 'assemblyAiKeyterms'
  | 'deepgramKeywords'
  | 'genericMultipartHotwords';

export interface SttOnlineProviderDefinition {
  id: SttOnlineProviderId;
  label: string;
  auth: { kind: 'bearer' } | { kind: 'header'; headerName: string };
  defaultTimeoutMs: number;
  nativeAdapter: SttNativeAdapterId | null;
  market: 'china' | 'global';
  vocabularyChannel: SttVocabularyChannel | null;
  description: string;
  docsUrl: string | null;
  capabilities: { batchRest: boolean; streaming: boolean; asyncJob: boolean; segmentTimestamps: boolean; wordTimestamps: boolean };
  experimental: boolean;
  credentialFieldLabel: string | null;
  persistedAppKeyFieldLabel: string | null;
  requiresPersistedAppKey: boolean;
  requiresApiSecret: boolean;
  credentialHint: string;
  credentialPlaceholder: string;
  freeTierNote: string | null;
  billingNote: string | null;
}

const SK = 'sk-';

export const STT_ONLINE_PROVIDER_DEFINITIONS: readonly SttOnlineProviderDefinition[] = [
  {
    id: 'dashscope-asr',
    label: '阿里云百炼语音识别（Fun-ASR）',
    auth: { kind: 'bearer' },
    defaultTimeoutMs: 600_000,
    nativeAdapter: 'dashscopeAsr',
    market: 'china',
    vocabularyChannel: 'dashScopeVocabulary',
    description: '百炼 Fun-ASR 录音文件异步转写（临时 OSS + Job）；术语库可同步热词表（target_model=fun-asr）。',
    docsUrl: 'https://help.aliyun.com/zh/model-studio/',
    capabilities: { batchRest: true, streaming: false, asyncJob: true, segmentTimestamps: true, wordTimestamps: true },
    experimental: false,
    credentialFieldLabel: null,
    persistedAppKeyFieldLabel: null,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: `百炼 DashScope API Key（以 ${SK} 开头），可与 LLM 配置共用同一密钥。`,
    credentialPlaceholder: `${SK}…`,
    freeTierNote: '开通后 90 天内 10 小时免费额（以控制台为准）',
    billingNote: '按模型判定的语音时长（秒）计费，静音通常不计、识别结果不计费；中国内地 fun-asr 约 0.00022 元/秒。',
  },
  {
    id: 'iflytek-speed-asr',
    label: '讯飞极速录音转写大模型',
    auth: { kind: 'header', headerName: 'authorization' },
    defaultTimeoutMs: 600_000,
    nativeAdapter: 'xunfeiSpeedAsr',
    market: 'china',
    vocabularyChannel: 'xunfeiSpeedAsrHotword',
    description:
      '讯飞开放平台「录音文件转写极速版」（speedTranscription）长音频异步转写；区别于标准 LFASR 慢版与实时听写。适合 5 分钟以上口述史，支持口音/方言选择与术语热词。',
    docsUrl: 'https://www.xfyun.cn/doc/asr/ost/API.html',
    capabilities: { batchRest: true, streaming: false, asyncJob: true, segmentTimestamps: true, wordTimestamps: true },
    experimental: false,
    credentialFieldLabel: 'APIKey',
    persistedAppKeyFieldLabel: 'AppID',
    requiresPersistedAppKey: true,
    requiresApiSecret: true,
    credentialHint: '保存后写入本机密钥存储。',
    credentialPlaceholder: '控制台 APIKey',
    freeTierNote: '个人开发者常见 10 小时/3 个月免费额（以控制台为准）',
    billingNote: '按音频时长计费；套餐与免费额以讯飞控制台为准。',
  },
  {
    id: 'openai',
    label: 'OpenAI',
    auth: { kind: 'bearer' },
    defaultTimeoutMs: 600_000,
    nativeAdapter: 'openaiAudio',
    market: 'global',
    vocabularyChannel: 'openAiPrompt',
    description: '在线转写默认 whisper-1（词级/句级时间戳）；使用令牌认证。',
    docsUrl: 'https://platform.openai.com/docs/guides/speech-to-text',
    capabilities: { batchRest: true, streaming: false, asyncJob: false, segmentTimestamps: true, wordTimestamps: true },
    experimental: false,
    credentialFieldLabel: null,
    persistedAppKeyFieldLabel: null,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: `OpenAI API Key（以 ${SK} 开头）。`,
    credentialPlaceholder: `${SK}…`,
    freeTierNote: '（新账户或活动期或有试用额，以平台账单为准）',
    billingNote: null,
  },
  {
    id: 'assemblyai',
    label: 'AssemblyAI',
    auth: { kind: 'header', headerName: 'authorization' },
    defaultTimeoutMs: 600_000,
    nativeAdapter: 'assemblyai',
    market: 'global',
    vocabularyChannel: 'assemblyAiKeyterms',
    description: '异步转写任务 + 轮询/回调；支持流式识别。',
    docsUrl: 'https://www.assemblyai.com/docs',
    capabilities: { batchRest: true, streaming: true, asyncJob: true, segmentTimestamps: true, wordTimestamps: true },
    experimental: false,
    credentialFieldLabel: null,
    persistedAppKeyFieldLabel: null,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: 'AssemblyAI API 密钥。',
    credentialPlaceholder: 'a1b2c3d4…',
    freeTierNote: '（开发者常见有免费试用额，以控制台为准）',
    billingNote: null,
  },
  {
    id: 'deepgram',
    label: 'Deepgram',
    auth: { kind: 'bearer' },
    defaultTimeoutMs: 120_000,
    nativeAdapter: 'deepgramListen',
    market: 'global',
    vocabularyChannel: 'deepgramKeywords',
    description: 'Nova 等模型；支持流式与预录文件转写，令牌认证。',
    docsUrl: 'https://developers.deepgram.com/docs',
    capabilities: { batchRest: true, streaming: true, asyncJob: false, segmentTimestamps: true, wordTimestamps: true },
    experimental: false,
    credentialFieldLabel: null,
    persistedAppKeyFieldLabel: null,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: 'Deepgram API 密钥或访问令牌。',
    credentialPlaceholder: '令牌或 API 密钥',
    freeTierNote: '（新账户常见有免费试用额，以控制台为准）',
    billingNote: null,
  },
  {
    id: 'custom-proxy',
    label: '自定义代理（Velto 契约）',
    auth: { kind: 'bearer' },
    defaultTimeoutMs: 600_000,
    nativeAdapter: null,
    market: 'global',
    vocabularyChannel: 'genericMultipartHotwords',
    description: '自建 HTTPS 网关，归一为 Velto JSON 契约。',
    docsUrl: null,
    capabilities: { batchRest: true, streaming: false, asyncJob: false, segmentTimestamps: true, wordTimestamps: false },
    experimental: true,
    credentialFieldLabel: null,
    persistedAppKeyFieldLabel: null,
    requiresPersistedAppKey: false,
    requiresApiSecret: false,
    credentialHint: '自建网关 POST 地址 + 访问令牌。',
    credentialPlaceholder: '代理令牌或 API 密钥',
    freeTierNote: null,
    billingNote: null,
  },
];

export const STT_ONLINE_PRESET_TRANSCRIBE_URLS: Readonly<Partial<Record<SttOnlineProviderId, string>>> = {
  openai: 'https://api.openai.com/v1/audio/transcriptions',
  assemblyai: 'https://api.assemblyai.com',
  'dashscope-asr': 'https://dashscope.aliyuncs.com/api/v1/services/audio/asr/transcription',
  'iflytek-speed-asr': 'https://ost-api.xfyun.cn/v2/ost/pro_create',
  deepgram: 'https://api.deepgram.com/v1/listen?model=nova-2&smart_format=true',
};

export const STT_ONLINE_DEFAULT_PROBE_URLS: Readonly<Partial<Record<SttOnlineProviderId, string>>> = {
  openai: 'https://api.openai.com/v1/models',
  assemblyai: 'https://api.assemblyai.com/v2/transcript',
  'dashscope-asr': 'https://dashscope.aliyuncs.com/compatible-mode/v1/models',
  deepgram: 'https://api.deepgram.com/v1/projects',
};

export const RETIRED_STT_PROVIDER_IDS: readonly string[] = [
  'aliyun-nls',
  'tencent-asr',
  'baidu-speech',
  'iflytek-speech',
  'huawei-sis',
  'volcengine-speech',
  'aispeech',
  'google-cloud-stt',
  'azure-speech',
];

export function getSttOnlineProviderDefinition(id: string | null | undefined): SttOnlineProviderDefinition | null {
  return STT_ONLINE_PROVIDER_DEFINITIONS.find((d) => d.id === id) ?? null;
}

export function sttOnlineProviderPickerOptions(): readonly SttOnlineProviderDefinition[] {
  return STT_ONLINE_PROVIDER_DEFINITIONS;
}

export function resolveSttOnlinePresetTranscribeUrl(id: string): string | null {
  return STT_ONLINE_PRESET_TRANSCRIBE_URLS[id as SttOnlineProviderId] ?? null;
}

export function resolveSttOnlinePresetEndpointDisplay(id: string): string {
  return resolveSttOnlinePresetTranscribeUrl(id) ?? '（由桌面壳按厂商协议预置）';
}

export function sttOnlineProviderEndpointUserConfigurable(id: string): boolean {
  return id === 'custom-proxy';
}

export function sttOnlineProviderUsesPresetEndpoint(id: string): boolean {
  return getSttOnlineProviderDefinition(id)?.nativeAdapter != null;
}

export function sttOnlineProviderUsesCredentialsOnlyProbe(id: string): boolean {
  return id === 'iflytek-speed-asr';
}

export function resolveShellNativeSttAdapterId(id: string): SttNativeAdapterId | null {
  return getSttOnlineProviderDefinition(id)?.nativeAdapter ?? null;
}

/** The label up to the first "（" or "(". */
export function shortProviderLabel(label: string): string {
  const cut = label.search(/[（(]/);
  return (cut < 0 ? label : label.slice(0, cut)).trim();
}

export function onlineTranscribeProviderShortLabel(id: string | null | undefined): string {
  if (id === 'dashscope-asr') return '百炼';
  if (id === 'iflytek-speed-asr') return '讯飞极速大模型';
  const def = getSttOnlineProviderDefinition(id);
  return def ? shortProviderLabel(def.label) : '云端';
}

export function providerKeyLabel(def: SttOnlineProviderDefinition | null): string {
  return def?.credentialFieldLabel ?? 'API 密钥';
}
