// The language-model settings sent with every LLM request, and the replies
// of the language-model commands.

export interface LlmPromptOverrides {
  stageBSystem?: string;
  stageBInstructions?: string;
  autoPunctuateSystem?: string;
  autoPunctuateInstructions?: string;
  exportPolishSystem?: string;
  exportPolishInstructions?: string;
}

export interface PostprocessRuntimeBridge {
  /** The provider's label. */
  provider: string;
  baseUrl: string;
  model: string;
  apiKey?: string;
  apiKeyId?: string;
  allowInsecureHttp?: boolean;
  promptOverrides?: LlmPromptOverrides;
}

export interface OllamaDetectResponse {
  reachable: boolean;
  modelCount: number;
  /** "qwen2.5:7b" is installed. */
  hasQwen25_7b: boolean;
  /** Present only when a model was asked about. */
  hasConfiguredModel?: boolean;
  message: string;
}

export interface LlmProbeConnectionResponse {
  ok: boolean;
  status?: number;
  message: string;
  latency_ms?: number;
  probeMethod?: 'chat_completion_ping' | 'models_list';
  endpoint?: string;
}

export interface LlmPromptDefaultsReply {
  stageBSystem: string;
  stageBInstructions: string;
  autoPunctuateSystem: string;
  autoPunctuateInstructions: string;
  exportPolishSystem: string;
  exportPolishInstructions: string;
}
