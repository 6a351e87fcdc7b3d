import { describe, expect, it } from 'vitest';
import type { OllamaDetectResponse } from '../../ipc/types/llm';
import { buildLlmEnvPresentation, buildLlmModeToggleTones, type LlmEnvStatusInput } from './llmEnvStatus';
import { applyLlmProviderPreset, llmRuntimeConnectionFingerprint, type LlmRuntimeConfig } from './llmRuntimeStorage';

const ollama = applyLlmProviderPreset('ollama');
const kimi: LlmRuntimeConfig = { ...applyLlmProviderPreset('kimi'), apiKeyId: 'default' };
const fp = (c: LlmRuntimeConfig) => llmRuntimeConnectionFingerprint(c);

function detect(p: Partial<OllamaDetectResponse>): OllamaDetectResponse {
  return { reachable: true, modelCount: 2, hasQwen25_7b: true, message: 'Ollama 就绪，已安装 2 个模型（含当前模型 qwen2.5:7b）。', ...p };
}

function input(p: Partial<LlmEnvStatusInput>): LlmEnvStatusInput {
  return { stored: ollama, hasStoredConfig: true, verifiedFingerprint: null, hasMemoryKey: false, keychainPresent: true, detect: null, detectBusy: false, ...p };
}

describe('LLM status presentation', () => {
  it.each<[string, Partial<LlmEnvStatusInput>, { tone: string; chipLabel: string; ok: boolean; blockReason: string | null }]>([
    ['local ready and verified', { detect: detect({}), verifiedFingerprint: fp(ollama) }, { tone: 'ok', chipLabel: '本机 LLM', ok: true, blockReason: null }],
    ['local ready, not verified', { detect: detect({}) }, { tone: 'warn', chipLabel: '本机 LLM 待验证', ok: false, blockReason: '请在「环境 → LLM 配置」探测连接。' }],
    [
      'local without the configured model',
      { detect: detect({ hasConfiguredModel: false, message: 'Ollama 已运行（2 个模型），但未找到模型「qwen2.5:7b」。请 ollama pull 或修改模型 ID。' }), verifiedFingerprint: fp(ollama) },
      { tone: 'warn', chipLabel: '本机 LLM 未就绪', ok: false, blockReason: 'Ollama 已运行（2 个模型），但未找到模型「qwen2.5:7b」。请 ollama pull 或修改模型 ID。' },
    ],
    [
      'local, configured flag absent: the qwen2.5:7b flag decides',
      { detect: detect({ hasQwen25_7b: false, message: '' }) },
      { tone: 'warn', chipLabel: '本机 LLM 未就绪', ok: false, blockReason: '本机模型未就绪：请确认 ollama list 含当前模型 ID。' },
    ],
    ['local unreachable', { detect: detect({ reachable: false, message: '' }) }, { tone: 'error', chipLabel: '本机 LLM 未连接', ok: false, blockReason: 'Ollama 未连接，请启动后在 LLM 配置页探测。' }],
    ['local detecting', { detectBusy: true }, { tone: 'idle', chipLabel: '本机 LLM 检测中', ok: false, blockReason: '正在检测本机 Ollama…' }],
    ['cloud without a key', { stored: applyLlmProviderPreset('kimi') }, { tone: 'error', chipLabel: '云端 LLM 未配置', ok: false, blockReason: '请在「环境 → LLM 配置」选择厂商并保存 API 密钥。' }],
    ['cloud key lost from the store', { stored: kimi, keychainPresent: false, verifiedFingerprint: fp(kimi) }, { tone: 'error', chipLabel: '云端 Kimi（Moonshot）', ok: false, blockReason: '本地未找到密钥，请重新保存。' }],
    ['cloud unverified', { stored: kimi }, { tone: 'warn', chipLabel: '云端 Kimi（Moonshot） 待验证', ok: false, blockReason: '请在「环境 → LLM 配置」探测连接。' }],
    ['cloud verified', { stored: kimi, verifiedFingerprint: fp(kimi) }, { tone: 'ok', chipLabel: '云端 Kimi（Moonshot）', ok: true, blockReason: null }],
  ])('%s', (_name, p, expected) => {
    expect(buildLlmEnvPresentation(input(p))).toMatchObject(expected);
  });

  it('says an edited but unsaved connection must be saved or probed', () => {
    const p = buildLlmEnvPresentation(
      input({
        stored: kimi,
        verifiedFingerprint: fp(kimi),
        overlay: { hasLocalKeyRef: true, hasTypedKey: false, keychainPresent: true, configDraft: { providerId: 'kimi', baseUrl: 'https://proxy.example.com/v1', model: '' } },
      }),
    );
    expect(p.configDraftDirty).toBe(true);
    expect(p.bannerDetail.endsWith(' 连接已改，请保存或探测。')).toBe(true);
    expect(p.blockReason).toBe('连接已改，请在「环境 → LLM 配置」保存或探测。');
    expect(p.sourceLabel).toBe('云端 Kimi（Moonshot） · moonshot-v1-8k');
  });

  it('treats a draft base on this machine as local mode', () => {
    const p = buildLlmEnvPresentation(
      input({
        stored: kimi,
        detect: detect({ reachable: false, message: '未检测到 Ollama 服务' }),
        overlay: { hasLocalKeyRef: true, hasTypedKey: false, keychainPresent: true, configDraft: { providerId: 'kimi', baseUrl: 'http://[::1]:8080/v1', model: 'm' } },
      }),
    );
    expect(p.mode).toBe('local');
    expect(p.bannerDetail).toBe('未检测到 Ollama 服务 连接已改，请保存或探测。');
    expect(p.capabilityBadge).toBe('不可用');
  });

  it('judges each side of the mode switch on its own configuration', () => {
    const tones = buildLlmModeToggleTones({ ...input({ detect: detect({}), verifiedFingerprint: fp(ollama) }), lastCloud: kimi });
    expect(tones).toEqual({ local: 'ok', cloud: 'warn' });
    const noKey = buildLlmModeToggleTones({ ...input({ stored: applyLlmProviderPreset('deepseek'), detect: detect({ reachable: false }) }), lastCloud: kimi });
    expect(noKey).toEqual({ local: 'error', cloud: 'error' });
  });
});
