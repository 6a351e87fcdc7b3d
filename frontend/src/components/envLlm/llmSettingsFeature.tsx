// Where the language-model settings join the application: the "LLM 配置"
// page and its navigation dot, the top-bar chip, and the start-up move of a
// misplaced key (App.tsx lists them with the profile section and the
// capability coordinator's refreshers).
import { llmMigrateLegacyApiKey } from '../../ipc/llmApi';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { forgetMisplacedLlmApiKeyId, peekMisplacedLlmApiKeyId } from '../../services/llm/llmRuntimeStorage';
import { isShellRuntime } from '../../config/env';
import { notifyLlmRuntimeChanged } from '../../stores/llmEnvRuntimeStore';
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

/** Once per page, from the start-up list: a key stored under a misplaced id moved to "default". */
export function moveMisplacedLlmApiKey(): void {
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
