// The "llm" section of a settings profile: provider, base URL, model, key id
// and the prompt overrides, never a key.
import type { SettingsProfileLlm } from '../../ipc/types/profile';
import type { SettingsProfileSectionAdapter } from '../profile/settingsProfile';
import {
  buildProfilePromptSection,
  persistLlmPromptOverrides,
  profilePromptSectionToOverrides,
  readLlmPromptOverridesFromStorage,
  validateLlmPromptOverrides,
} from './llmPromptStorage';
import { LlmConfigValidationError } from './llmRuntimeErrors';
import { persistLlmRuntimeConfig, readLlmRuntimeConfigFromStorage, type LlmRuntimeConfig } from './llmRuntimeStorage';

export function createLlmProfileSectionAdapter(onApplied: () => void): SettingsProfileSectionAdapter<SettingsProfileLlm> {
  return {
    read() {
      const c = readLlmRuntimeConfigFromStorage();
      const out: SettingsProfileLlm = { provider_id: c.providerId, base_url: c.baseUrl, model: c.model };
      if (c.apiKeyId) out.api_key_id = c.apiKeyId;
      const prompt = buildProfilePromptSection(readLlmPromptOverridesFromStorage());
      if (prompt) out.prompt = prompt;
      return out;
    },
    apply(section) {
      const config: LlmRuntimeConfig = {
        providerId: section.provider_id,
        baseUrl: typeof section.base_url === 'string' ? section.base_url : '',
        model: typeof section.model === 'string' ? section.model : '',
      };
      if (typeof section.api_key_id === 'string' && section.api_key_id.trim() !== '') config.apiKeyId = section.api_key_id;
      // Both are checked before either is stored.
      const prompts = section.prompt ? profilePromptSectionToOverrides(section.prompt) : null;
      const refusal = prompts ? validateLlmPromptOverrides(prompts) : null;
      if (refusal) throw new LlmConfigValidationError(refusal);
      persistLlmRuntimeConfig(config);
      if (prompts) persistLlmPromptOverrides(prompts);
      onApplied();
    },
  };
}
