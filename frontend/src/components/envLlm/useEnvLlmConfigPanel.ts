// The "LLM 配置" page's controller: the form, the busy states, and the
// actions of llmConfigPanelActions bound to the page's toasts and stores.
import { useCallback, useMemo, useRef, useState } from 'react';
import { llmDeleteApiKey, llmMigrateLegacyApiKey, llmProbeConnection, llmSaveApiKey } from '../../ipc/llmApi';
import { useLlmEnvStatus, useLlmKeychainReady, type LlmEnvStatus } from '../../hooks/useLlmEnvStatus';
import {
  PROBE_MIN_BUSY_MS,
  clearLlmSavedKey,
  llmProviderChangePatch,
  loadLlmPanelForm,
  probeLlmConnection,
  saveLlmConfig,
  selectLlmCloudMode,
  selectLlmLocalMode,
  type LlmPanelContext,
  type LlmPanelForm,
} from '../../services/llm/llmConfigPanelActions';
import { effectiveLlmConfig, type LlmSettingsOverlay } from '../../services/llm/llmEnvStatus';
import { getLlmProviderDefinition, type LlmProviderDefinition } from '../../services/llm/llmProviderCatalog';
import { isLocalLoopbackLlmConfig, readLlmRuntimeConfigFromStorage } from '../../services/llm/llmRuntimeStorage';
import { toast } from '../../services/ui/toast';
import { notifyLlmRuntimeChanged, refreshLlmOllamaDetect } from '../../stores/llmEnvRuntimeStore';
import { useEnvLlmPromptConfig, type EnvLlmPromptConfig } from './useEnvLlmPromptConfig';
import { sleep } from '../../utils/sleep';

export interface EnvLlmConfigPanelController {
  form: LlmPanelForm;
  definition: LlmProviderDefinition | null;
  mode: 'local' | 'cloud';
  status: LlmEnvStatus;
  keychain: { ready: boolean; checking: boolean };
  prompts: EnvLlmPromptConfig;
  saveBusy: boolean;
  probeBusy: boolean;
  /** The panel's busy flag, saving or probing. */
  busy: boolean;
  patch(p: Partial<LlmPanelForm>): void;
  changeProvider(id: string): void;
  selectMode(mode: 'local' | 'cloud'): void;
  save(): Promise<void>;
  probe(): Promise<void>;
  refreshDetect(): Promise<void>;
  clearSavedKey(): Promise<void>;
}


export function useEnvLlmConfigPanel({ busy: appBusy }: { busy: boolean }): EnvLlmConfigPanelController {
  const [keyCheckSeq, setKeyCheckSeq] = useState(0);
  const refreshKeyCheck = useCallback(() => setKeyCheckSeq((n) => n + 1), []);
  const [form, setForm] = useState<LlmPanelForm>(() =>
    loadLlmPanelForm({
      api: { migrateLegacyKey: llmMigrateLegacyApiKey } as LlmPanelContext['api'],
      refreshKeyCheck: () => setKeyCheckSeq((n) => n + 1),
    }),
  );
  const formRef = useRef(form);
  formRef.current = form;
  const [saveBusy, setSaveBusy] = useState(false);
  const [probeBusy, setProbeBusy] = useState(false);
  const prompts = useEnvLlmPromptConfig();
  const promptsRef = useRef(prompts);
  promptsRef.current = prompts;

  const patch = useCallback((p: Partial<LlmPanelForm>) => {
    formRef.current = { ...formRef.current, ...p };
    setForm(formRef.current);
  }, []);

  const ctx: LlmPanelContext = useMemo(
    () => ({
      api: {
        saveKey: llmSaveApiKey,
        deleteKey: llmDeleteApiKey,
        migrateLegacyKey: llmMigrateLegacyApiKey,
        probe: llmProbeConnection,
        detect: (draft) => refreshLlmOllamaDetect({ configDraft: draft }),
      },
      toast: { success: (m) => void toast.success(m), error: (m) => void toast.error(m), info: (m) => void toast.info(m) },
      getForm: () => formRef.current,
      patchForm: patch,
      promptOverrides: () => promptsRef.current.overridesToSave(),
      refreshKeyCheck,
      notifyRuntimeChanged: notifyLlmRuntimeChanged,
      holdBusy: async (startedAt) => {
        const rest = PROBE_MIN_BUSY_MS - (Date.now() - startedAt);
        if (rest > 0) await sleep(rest);
      },
    }),
    [patch, refreshKeyCheck],
  );

  const keychain = useLlmKeychainReady(keyCheckSeq);
  const stored = readLlmRuntimeConfigFromStorage();
  const draft = { providerId: form.providerId, baseUrl: form.baseUrl, model: form.model };
  const local = isLocalLoopbackLlmConfig(effectiveLlmConfig(stored, draft));
  const overlay: LlmSettingsOverlay = {
    hasLocalKeyRef: local || !!form.savedApiKeyId,
    hasTypedKey: form.apiKey.trim() !== '',
    keychainPresent: keychain.checking ? null : keychain.ready,
    configDraft: draft,
  };
  const status = useLlmEnvStatus(keyCheckSeq, overlay);

  const guard = (flag: boolean) => flag || saveBusy || probeBusy;
  const save = async () => {
    if (guard(false)) return;
    setSaveBusy(true);
    try {
      await saveLlmConfig(ctx);
    } finally {
      setSaveBusy(false);
    }
  };
  const probe = async () => {
    if (guard(false)) return;
    setProbeBusy(true);
    try {
      await probeLlmConnection(ctx);
    } finally {
      setProbeBusy(false);
    }
  };

  return {
    form,
    definition: getLlmProviderDefinition(form.providerId),
    mode: local ? 'local' : 'cloud',
    status,
    keychain,
    prompts,
    saveBusy,
    probeBusy,
    busy: appBusy || saveBusy || probeBusy,
    patch,
    changeProvider: (id) => patch(llmProviderChangePatch(id)),
    selectMode: (mode) => (mode === 'local' ? selectLlmLocalMode(ctx) : selectLlmCloudMode(ctx)),
    save,
    probe,
    refreshDetect: async () => {
      await status.refreshDetect();
    },
    clearSavedKey: () => clearLlmSavedKey(ctx),
  };
}
