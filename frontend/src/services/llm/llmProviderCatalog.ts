// The language-model providers: the local Ollama server and seven hosted
// services that speak the chat-completions protocol.
import { CLOUD_LLM_PROVIDER_IDS, LOCAL_LLM_PROVIDER_ID, type CloudLlmProviderId } from '../../config/cloudLlmProviders';

export type LlmProviderKind = 'cloud' | 'local_loopback';
export type LlmProviderId = typeof LOCAL_LLM_PROVIDER_ID | CloudLlmProviderId;

export interface LlmProviderDefinition {
  id: LlmProviderId;
  kind: LlmProviderKind;
  label: string;
  description: string;
  /** The vendor's API documentation. */
  docsUrl: string;
  defaultBaseUrl: string;
  defaultModel: string;
  modelExamples: readonly string[];
}

export const OLLAMA_DEFAULT_BASE_URL = 'http://127.0.0.1:11434/v1';
export const OLLAMA_DEFAULT_MODEL = 'qwen2.5:7b';
/** Sent as the key to the local server, which ignores keys. */
export const OLLAMA_LOOPBACK_PLACEHOLDER_API_KEY = 'ollama-local';
export const DEFAULT_LLM_API_KEY_ID = 'default';
export const DEFAULT_LLM_PROVIDER_ID: LlmProviderId = 'deepseek';

export const LLM_PROVIDER_DEFINITIONS: readonly LlmProviderDefinition[] = [
  {
    id: 'ollama',
    kind: 'local_loopback',
    label: 'Ollama（本机）',
    description: '数据不出本机：连接本机 Ollama OpenAI 兼容接口。须先安装 Ollama 并 pull 模型（推荐 qwen2.5:7b）。适合导出润色等本机 LLM 任务。',
    docsUrl: 'https://github.com/ollama/ollama/blob/main/docs/openai.md',
    defaultBaseUrl: OLLAMA_DEFAULT_BASE_URL,
    defaultModel: OLLAMA_DEFAULT_MODEL,
    modelExamples: ['qwen2.5:7b', 'qwen2.5:14b', 'qwen2.5:3b'],
  },
  {
    id: 'deepseek',
    kind: 'cloud',
    label: 'DeepSeek',
    description: '深度求索 OpenAI 兼容 API，适合中文标点与通用文本任务。',
    docsUrl: 'https://api-docs.deepseek.com/zh-cn/',
    defaultBaseUrl: 'https://api.deepseek.com/v1',
    defaultModel: 'deepseek-chat',
    modelExamples: ['deepseek-chat', 'deepseek-reasoner'],
  },
  {
    id: 'kimi',
    kind: 'cloud',
    label: 'Kimi（Moonshot）',
    description: '月之暗面 Moonshot 开放平台；Kimi 系列模型同一兼容端点。',
    docsUrl: 'https://platform.moonshot.cn/docs',
    defaultBaseUrl: 'https://api.moonshot.cn/v1',
    defaultModel: 'moonshot-v1-8k',
    modelExamples: ['moonshot-v1-8k', 'moonshot-v1-32k', 'kimi-k2-0711-preview'],
  },
  {
    id: 'qwen',
    kind: 'cloud',
    label: '通义千问（阿里百炼）',
    description: '阿里云百炼 OpenAI 兼容接口；适合中文通用任务，可直接切换 Qwen 系列模型。',
    docsUrl: 'https://help.aliyun.com/zh/model-studio/compatibility-of-openai-with-dashscope',
    defaultBaseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
    defaultModel: 'qwen-plus',
    modelExamples: ['qwen-plus', 'qwen-turbo', 'qwen-max'],
  },
  {
    id: 'siliconflow',
    kind: 'cloud',
    label: 'SiliconFlow',
    description: '硅基流动 OpenAI 兼容接口；国内开发者常用，适合按模型族灵活切换。',
    docsUrl: 'https://docs.siliconflow.cn/',
    defaultBaseUrl: 'https://api.siliconflow.cn/v1',
    defaultModel: 'Qwen/Qwen3-8B',
    modelExamples: ['Qwen/Qwen3-8B', 'deepseek-ai/DeepSeek-V3', 'deepseek-ai/DeepSeek-R1'],
  },
  {
    id: 'doubao',
    kind: 'cloud',
    label: '火山方舟（Doubao）',
    description: '火山引擎方舟 OpenAI 兼容接口；模型 ID 一般填写在方舟控制台创建的推理接入点 ID（ep-…）。',
    docsUrl: 'https://www.volcengine.com/docs/82379',
    defaultBaseUrl: 'https://ark.cn-beijing.volces.com/api/v3',
    defaultModel: 'ep-your-endpoint-id',
    modelExamples: ['ep-your-endpoint-id', 'ep-20260525-example', 'ep-prod-doubao'],
  },
  {
    id: 'openai',
    kind: 'cloud',
    label: 'OpenAI',
    description: '国际通用参考实现；适合作为兼容基线或海外直连备选。',
    docsUrl: 'https://platform.openai.com/docs/api-reference/chat',
    defaultBaseUrl: 'https://api.openai.com/v1',
    defaultModel: 'gpt-4o-mini',
    modelExamples: ['gpt-4o-mini', 'gpt-4o', 'gpt-4.1-mini'],
  },
  {
    id: 'openrouter',
    kind: 'cloud',
    label: 'OpenRouter',
    description: '统一聚合多家海外模型的 OpenAI 兼容入口；适合兼顾国外模型覆盖面。',
    docsUrl: 'https://openrouter.ai/docs/quickstart',
    defaultBaseUrl: 'https://openrouter.ai/api/v1',
    defaultModel: '~openai/gpt-latest',
    modelExamples: ['~openai/gpt-latest', 'openai/gpt-4o-mini', 'anthropic/claude-3.5-sonnet'],
  },
];

export const CLOUD_LLM_PROVIDER_ORDER: readonly CloudLlmProviderId[] = CLOUD_LLM_PROVIDER_IDS;

export function getLlmProviderDefinition(id: string | null | undefined): LlmProviderDefinition | null {
  const key = (id ?? '').trim();
  return LLM_PROVIDER_DEFINITIONS.find((d) => d.id === key) ?? null;
}

/** The label up to the first full-width or ASCII opening parenthesis. */
export function shortLlmProviderLabel(label: string): string {
  const cut = label.search(/[（(]/);
  return (cut >= 0 ? label.slice(0, cut) : label).trim();
}
