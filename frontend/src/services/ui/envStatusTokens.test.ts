import { describe, expect, it } from 'vitest';
import { ENVIRONMENT_NAV_COPY, environmentPathText } from '../../config/environmentNavCopy';
import { ENVIRONMENT_PANEL_SECTIONS } from '../../config/environmentPanelNav';
import { envStatusToneFromOk } from './envStatusTokens';
import { localSecretStoreReferenceMessage } from './secretReferenceMessage';

describe('settings copy and tones', () => {
  it.each([
    [true, false, 'ok'],
    [true, true, 'ok'],
    [false, true, 'warn'],
    [false, false, 'error'],
  ] as const)('ok %s warn %s → %s', (ok, warn, tone) => {
    expect(envStatusToneFromOk(ok, warn)).toBe(tone);
  });

  it.each([
    [null, null, '未保存密钥。'],
    ['  ', true, '未保存密钥。'],
    ['default', null, '检查密钥（default）…'],
    ['default', true, '已保存（default）；留空即用。'],
    ['iflytek-api-key', false, '未找到密钥（iflytek-api-key），请重新保存。'],
  ])('key %j present %j', (id, present, text) => {
    expect(localSecretStoreReferenceMessage(id, present)).toBe(text);
  });

  it('names the eight pages in order with their path texts', () => {
    expect(ENVIRONMENT_PANEL_SECTIONS.map((s) => ENVIRONMENT_NAV_COPY[s].label)).toEqual([
      '本机 ASR',
      '在线 STT',
      'LLM 配置',
      '偏好设置',
      '快捷键',
      '配置迁移',
      '质量评测',
      '关于',
    ]);
    expect(environmentPathText('local-asr')).toBe('环境 → 本机 ASR');
    expect(environmentPathText('llm')).toBe('环境 → LLM 配置');
  });
});
