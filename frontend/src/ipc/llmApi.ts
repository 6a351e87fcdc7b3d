// The language-model commands: Ollama detection, the connection probe, the
// prompt defaults, and the keys kept in the back end's secret store.
import { invoke } from './invoke';
import type { LlmProbeConnectionResponse, LlmPromptDefaultsReply, OllamaDetectResponse, PostprocessRuntimeBridge } from './types/llm';

/** `tagsUrl` only for a server off the default port. */
export function ollamaDetectStatus(model: string, tagsUrl?: string): Promise<OllamaDetectResponse> {
  const req: Record<string, string> = { model };
  if (tagsUrl) req.tags_url = tagsUrl;
  return invoke<OllamaDetectResponse>('ollama_detect_status', { req });
}

export function llmProbeConnection(runtime: PostprocessRuntimeBridge): Promise<LlmProbeConnectionResponse> {
  return invoke<LlmProbeConnectionResponse>('llm_probe_connection', { req: { runtime } });
}

export function getLlmPromptDefaults(): Promise<LlmPromptDefaultsReply> {
  return invoke<LlmPromptDefaultsReply>('get_llm_prompt_defaults');
}

/** Gives the key id the key was stored under. */
export function llmSaveApiKey(apiKeyId: string, apiKey: string): Promise<string> {
  return invoke<string>('llm_save_api_key', { req: { apiKeyId, apiKey } });
}

export function llmDeleteApiKey(apiKeyId: string): Promise<void> {
  return invoke<void>('llm_delete_api_key', { req: { apiKeyId } });
}

export function llmHasStoredApiKey(apiKeyId: string): Promise<boolean> {
  return invoke<boolean>('llm_has_stored_api_key', { req: { apiKeyId } });
}

/** Moves a key stored under an id that looks like a key to "default"; true when one moved. */
export function llmMigrateLegacyApiKey(legacyApiKeyId: string): Promise<boolean> {
  return invoke<boolean>('llm_migrate_legacy_api_key', { req: { legacyApiKeyId } });
}
