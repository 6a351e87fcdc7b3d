// The language-model settings as the rest of the page uses them: catalogue,
// stored configuration, prompts and the connection status words.
export * from './llmProviderCatalog';
export * from './llmRuntimeStorage';
export * from './llmPromptStorage';
export * from './llmConnectionUi';
export { LlmConfigValidationError } from './llmRuntimeErrors';
export { isLoopbackHttpBaseUrl } from './llmLoopbackUrl';
