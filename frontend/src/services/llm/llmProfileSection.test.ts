import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SettingsProfile } from '../../ipc/types/profile';
import { applySettingsProfile, buildSettingsProfile, type SettingsProfileContext } from '../profile/settingsProfile';
import { createLlmProfileSectionAdapter } from './llmProfileSection';
import { LLM_STORAGE_KEYS, persistLlmRuntimeConfig, readLlmRuntimeConfigFromStorage, setLlmApiKeyInMemory } from './llmRuntimeStorage';
import { persistLlmPromptOverrides, readLlmPromptOverridesFromStorage } from './llmPromptStorage';

function context(onApplied = vi.fn()) {
  const online = { read: () => undefined, apply: vi.fn() };
  const ctx: SettingsProfileContext = {
    adapters: { llm: createLlmProfileSectionAdapter(onApplied), onlineStt: online },
    appearance: { read: () => ({ shellThemeId: 'light', accentColor: '#c0803a' }), applyShellTheme: () => undefined, applyAccentColor: () => undefined },
    displayPrefs: null,
  };
  return { ctx, online, onApplied };
}

const stt = { enabled: true, provider_id: 'deepgram', timeout_ms: 60000 };

beforeEach(() => {
  localStorage.clear();
  setLlmApiKeyInMemory(null);
});

describe('the llm section of a settings profile', () => {
  it('exports ids and prompts, never a key, and imports them elsewhere', async () => {
    persistLlmRuntimeConfig({ providerId: 'openrouter', baseUrl: '', model: 'openai/gpt-4o-mini', apiKeyId: 'team' });
    persistLlmPromptOverrides({ stageBInstructions: '只改错字' });
    setLlmApiKeyInMemory('k-secret');
    const { ctx } = context();
    const profile = buildSettingsProfile(ctx);
    expect(profile.llm).toEqual({
      provider_id: 'openrouter',
      base_url: 'https://openrouter.ai/api/v1',
      model: 'openai/gpt-4o-mini',
      api_key_id: 'team',
      prompt: { stage_b_instructions: '只改错字' },
    });
    expect(JSON.stringify(profile)).not.toContain('k-secret');

    localStorage.clear();
    const target = context();
    await applySettingsProfile(profile, target.ctx);
    expect(readLlmRuntimeConfigFromStorage()).toEqual({ providerId: 'openrouter', baseUrl: 'https://openrouter.ai/api/v1', model: 'openai/gpt-4o-mini', apiKeyId: 'team' });
    expect(readLlmPromptOverridesFromStorage()).toEqual({ stageBInstructions: '只改错字' });
    expect(target.onApplied).toHaveBeenCalledOnce();
  });

  it('refuses an unknown provider and stores nothing of it; the online section is still applied', async () => {
    const { ctx, online } = context();
    const profile = { version: 2, llm: { provider_id: 'x', base_url: '', model: '' }, online_stt: stt } as SettingsProfile;
    await expect(applySettingsProfile(profile, ctx)).rejects.toThrow('不支持的 LLM provider：x（「LLM」部分未导入；已导入：在线 STT）');
    expect(online.apply).toHaveBeenCalled();
    expect(localStorage.getItem(LLM_STORAGE_KEYS.providerId)).toBeNull();
  });

  it('refuses version 3', async () => {
    const { ctx, online } = context();
    await expect(applySettingsProfile({ version: 3, online_stt: stt } as unknown as SettingsProfile, ctx)).rejects.toThrow(
      '仅支持导入 version=1 或 2 的 profile，当前为 3。',
    );
    expect(online.apply).not.toHaveBeenCalled();
  });

  it('refuses a plain-HTTP remote base or a broken polish template without storing either part', async () => {
    const { ctx } = context();
    const remote = { version: 1, llm: { provider_id: 'deepseek', base_url: 'http://localhost.example.net/v1', model: 'm' } } as SettingsProfile;
    await expect(applySettingsProfile(remote, ctx)).rejects.toThrow('API 基址须为');
    const template = { version: 2, llm: { provider_id: 'kimi', base_url: '', model: '', prompt: { export_polish_instructions: '{body}' } } } as SettingsProfile;
    await expect(applySettingsProfile(template, ctx)).rejects.toThrow('导出润色 User 指令缺少占位符');
    expect(localStorage.length).toBe(0);
  });
});
