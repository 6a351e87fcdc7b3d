// The language-model status for views: the key-store check, the detection
// and the presentation, re-read whenever the stored settings change.
import { useEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import { llmHasStoredApiKey } from '../ipc/llmApi';
import { environmentPanelStore } from '../stores/environmentPanelStore';
import { ensureLlmOllamaDetect, llmEnvRuntimeStore, refreshLlmOllamaDetect } from '../stores/llmEnvRuntimeStore';
import {
  buildLlmEnvPresentation,
  buildLlmModeToggleTones,
  effectiveLlmConfig,
  type LlmEnvPresentation,
  type LlmModeToggleTones,
  type LlmSettingsOverlay,
} from '../services/llm/llmEnvStatus';
import {
  LLM_STORAGE_KEYS,
  getLlmApiKeyFromMemory,
  hasStoredLlmRuntimeConfig,
  isLocalLoopbackLlmConfig,
  readLastCloudRuntimeConfig,
  readLlmRuntimeConfigFromStorage,
} from '../services/llm/llmRuntimeStorage';
import { readStoredString } from '../utils/safeStorage';
import type { OllamaDetectResponse } from '../ipc/types/llm';

/** A counter that rises whenever the stored language-model settings may have changed. */
export function useLlmSettingsRefreshSeq(): number {
  const own = useStore(llmEnvRuntimeStore, (s) => s.settingsRevision);
  const panel = useStore(environmentPanelStore, (s) => s.llmSettingsRevision);
  return own + panel;
}

export interface LlmKeychainReady {
  ready: boolean;
  checking: boolean;
}

/** Whether the key the stored id names is in the secret store; checked again on every counter change. */
export function useLlmKeychainReady(refreshSeq: number): LlmKeychainReady {
  const [state, setState] = useState<LlmKeychainReady>({ ready: false, checking: true });
  useEffect(() => {
    let alive = true;
    const config = readLlmRuntimeConfigFromStorage();
    if (getLlmApiKeyFromMemory() !== null || isLocalLoopbackLlmConfig(config)) {
      setState({ ready: true, checking: false });
      return undefined;
    }
    if (!config.apiKeyId) {
      setState({ ready: false, checking: false });
      return undefined;
    }
    setState((s) => ({ ready: s.ready, checking: true }));
    llmHasStoredApiKey(config.apiKeyId).then(
      (present) => alive && setState({ ready: present === true, checking: false }),
      () => alive && setState({ ready: false, checking: false }),
    );
    return () => {
      alive = false;
    };
  }, [refreshSeq]);
  return state;
}

export interface LlmEnvStatus {
  presentation: LlmEnvPresentation;
  modeTones: LlmModeToggleTones;
  detect: OllamaDetectResponse | null;
  detectBusy: boolean;
  refreshDetect: () => Promise<OllamaDetectResponse>;
  chipLabel: string;
  ready: boolean;
}

export function useLlmEnvStatus(refreshSeq: number, settings?: LlmSettingsOverlay | null): LlmEnvStatus {
  const detect = useStore(llmEnvRuntimeStore, (s) => s.ollamaDetect);
  const detectBusy = useStore(llmEnvRuntimeStore, (s) => s.ollamaDetectBusy);
  const verifiedSeq = useStore(llmEnvRuntimeStore, (s) => s.connectionVerifiedSeq);
  const keychain = useLlmKeychainReady(refreshSeq);
  const draft = settings?.configDraft ?? null;

  const stored = readLlmRuntimeConfigFromStorage();
  const local = isLocalLoopbackLlmConfig(effectiveLlmConfig(stored, draft));
  const draftKey = draft ? `${draft.providerId}|${draft.baseUrl}|${draft.model}` : '';
  useEffect(() => {
    if (local) ensureLlmOllamaDetect({ refreshSeq, configDraft: draft });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [local, refreshSeq, draftKey]);

  const input = {
    stored,
    hasStoredConfig: hasStoredLlmRuntimeConfig(),
    verifiedFingerprint: readStoredString(LLM_STORAGE_KEYS.connectionVerifiedFingerprint),
    hasMemoryKey: getLlmApiKeyFromMemory() !== null,
    keychainPresent: keychain.checking ? null : keychain.ready,
    detect,
    detectBusy,
    overlay: settings ?? null,
  };
  const inputKey = JSON.stringify(input);
  const { presentation, modeTones } = useMemo(
    () => ({ presentation: buildLlmEnvPresentation(input), modeTones: buildLlmModeToggleTones({ ...input, lastCloud: readLastCloudRuntimeConfig() }) }),
    // The input is plain data; its text stands for it (the verified counter forces a re-read).
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [inputKey, verifiedSeq],
  );
  return {
    presentation,
    modeTones,
    detect,
    detectBusy,
    refreshDetect: () => refreshLlmOllamaDetect({ configDraft: draft }),
    chipLabel: presentation.chipLabel,
    ready: presentation.ok,
  };
}

/** Changes whenever the verified counter, the busy flag, reachability or the detection message change. */
export function useLlmEnvRuntimeRevision(): string {
  const verifiedSeq = useStore(llmEnvRuntimeStore, (s) => s.connectionVerifiedSeq);
  const busy = useStore(llmEnvRuntimeStore, (s) => s.ollamaDetectBusy);
  const reachable = useStore(llmEnvRuntimeStore, (s) => s.ollamaDetect?.reachable ?? null);
  const message = useStore(llmEnvRuntimeStore, (s) => s.ollamaDetect?.message ?? '');
  const settings = useLlmSettingsRefreshSeq();
  return `${verifiedSeq}|${busy ? 1 : 0}|${String(reachable)}|${message}|${settings}`;
}
