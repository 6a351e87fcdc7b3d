// The hosted language-model providers, in the order of their vendor chips,
// and every provider id a stored or imported configuration may name.

export const CLOUD_LLM_PROVIDER_IDS = ['deepseek', 'kimi', 'qwen', 'siliconflow', 'doubao', 'openai', 'openrouter'] as const;

export type CloudLlmProviderId = (typeof CLOUD_LLM_PROVIDER_IDS)[number];

export const LOCAL_LLM_PROVIDER_ID = 'ollama';

export const LLM_PROVIDER_IDS: readonly string[] = [LOCAL_LLM_PROVIDER_ID, ...CLOUD_LLM_PROVIDER_IDS];

export function isCloudLlmProviderId(id: string): id is CloudLlmProviderId {
  return (CLOUD_LLM_PROVIDER_IDS as readonly string[]).includes(id);
}

export function isKnownLlmProviderId(id: string): boolean {
  return LLM_PROVIDER_IDS.includes(id);
}
