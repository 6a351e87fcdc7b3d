// The language-model status that changes while the page runs: the last
// Ollama detection, whether one runs, a counter of verified-mark changes and
// a revision of the stored settings (saved, switched, cleared elsewhere).
// The detection runs in services/llm/llmOllamaDetect; this module writes
// what it reports into the store.
import { createStore } from 'zustand/vanilla';
import type { OllamaDetectResponse } from '../ipc/types/llm';
import type { LlmConfigDraft } from '../services/llm/llmEnvStatus';
import { ensureLlmOllamaDetectRun, resetLlmOllamaDetectRunForTests, runLlmOllamaDetect, type OllamaDetectPort } from '../services/llm/llmOllamaDetect';
import { LLM_CONNECTION_VERIFIED_EVENT } from '../services/llm/llmRuntimeStorage';

export interface LlmEnvRuntimeState {
  ollamaDetect: OllamaDetectResponse | null;
  ollamaDetectBusy: boolean;
  connectionVerifiedSeq: number;
  settingsRevision: number;
}

export const llmEnvRuntimeStore = createStore<LlmEnvRuntimeState>()(() => ({
  ollamaDetect: null,
  ollamaDetectBusy: false,
  connectionVerifiedSeq: 0,
  settingsRevision: 0,
}));

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
  window.addEventListener(LLM_CONNECTION_VERIFIED_EVENT, () => {
    llmEnvRuntimeStore.setState((s) => ({ connectionVerifiedSeq: s.connectionVerifiedSeq + 1 }));
  });
}

/** The stored language-model settings changed: status lines re-read them. */
export function notifyLlmRuntimeChanged(): void {
  llmEnvRuntimeStore.setState((s) => ({ settingsRevision: s.settingsRevision + 1 }));
}

const ollamaDetectPort: OllamaDetectPort = {
  write: (patch) => llmEnvRuntimeStore.setState(patch),
  last: () => llmEnvRuntimeStore.getState().ollamaDetect,
};

/** Detects now (see runLlmOllamaDetect), the store showing it. */
export function refreshLlmOllamaDetect(opts: { configDraft?: LlmConfigDraft | null } = {}): Promise<OllamaDetectResponse> {
  return runLlmOllamaDetect(ollamaDetectPort, opts);
}

/** Starts a detection unless one runs or one already answered for the same key. */
export function ensureLlmOllamaDetect(opts: { refreshSeq: number | string; configDraft?: LlmConfigDraft | null }): void {
  ensureLlmOllamaDetectRun(ollamaDetectPort, opts);
}

export function resetLlmOllamaDetectForTests(): void {
  resetLlmOllamaDetectRunForTests(ollamaDetectPort);
}
