// Where the language-model settings join the application: the "LLM 配置"
// page and its navigation dot, the top-bar chip, the settings profile
// section and the capability coordinator's refreshers.
import { llmMigrateLegacyApiKey } from '../../ipc/llmApi';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { registerEnvironmentCapabilityDeps } from '../../services/environment/environmentCapability';
import { createLlmProfileSectionAdapter } from '../../services/llm/llmProfileSection';
import { forgetMisplacedLlmApiKeyId, peekMisplacedLlmApiKeyId } from '../../services/llm/llmRuntimeStorage';
import { registerSettingsProfileSection } from '../../services/profile/settingsProfile';
import { isShellRuntime } from '../../config/env';
import { notifyLlmRuntimeChanged, refreshLlmOllamaDetect } from '../../stores/llmEnvRuntimeStore';
import type { EnvironmentPageSlots } from '../settings/environmentPageSlots';
import { EnvLlmConfigPanel } from './EnvLlmConfigPanel';
import { LlmTopStatusChip, useLlmNavStatusTone } from './LlmTopStatusChip';

export const LLM_SETTINGS_PAGES: EnvironmentPageSlots = {
  llm: {
    render: (ctx) => <EnvLlmConfigPanel busy={ctx.busy} />,
    useStatusTone: useLlmNavStatusTone,
  },
};

export function renderLlmTopStatusChip(controller: ProjectControllerApi) {
  return <LlmTopStatusChip onOpen={() => controller.openSettings('llm')} />;
}

let registered = false;

/** Once per page: the profile section, the coordinator's refreshers, and a key stored under a misplaced id moved to "default". */
export function registerLlmSettingsFeature(): void {
  if (registered) return;
  registered = true;
  registerSettingsProfileSection('llm', createLlmProfileSectionAdapter(notifyLlmRuntimeChanged));
  registerEnvironmentCapabilityDeps({
    notifyLlmSettingsChanged: notifyLlmRuntimeChanged,
    refreshOllamaDetection: () => refreshLlmOllamaDetect(),
  });
  const misplaced = peekMisplacedLlmApiKeyId();
  if (!misplaced) return;
  // After start-up has installed the page bridge.
  setTimeout(() => {
    if (!isShellRuntime()) return;
    llmMigrateLegacyApiKey(misplaced).then(
      (moved) => {
        if (!moved) return;
        forgetMisplacedLlmApiKeyId();
        notifyLlmRuntimeChanged();
      },
      () => undefined,
    );
  }, 0);
}
