import { describe, expect, it } from 'vitest';
import { CommandInvokeError } from '../../ipc/commandError';
import { humanizeInvokeError } from './humanizeInvokeError';

const NET = '网络请求失败，请检查网络与代理后重试。';
const PERM = '应用权限未配置，请更新后重试。';
const TOO_LARGE =
  '百炼 Fun-ASR 同步识别单段 Base64 音频上限为 20 MB（指编码后体积，不是原始文件大小）。请先用本机 ASR，或缩短/压缩音频后再试在线识别（推荐 MP3）。';

describe('humanizeInvokeError', () => {
  it.each<[string, unknown, string]>([
    ['empty text', '', '操作失败，请重试。'],
    ['blank text', '   \n ', '操作失败，请重试。'],
    ['undefined', undefined, '操作失败，请重试。'],
    ['null', null, '操作失败，请重试。'],
    ['a plain object', { foo: 1 }, '操作失败，请重试。'],
    ['a number', 404, '404'],
    ['a truth value', false, 'false'],
    ['a Chinese back-end text, trimmed', '  文件不存在。 ', '文件不存在。'],
    ['an Error', new Error(' 保存语段失败: disk full '), '保存语段失败: disk full'],
    [
      'a denied key command',
      'stt_save_api_key not allowed. Permissions associated with this command: allow-stt-save-api-key',
      '无法保存在线 STT 密钥：应用权限未配置，请更新后重试。',
    ],
    [
      'a denied LLM migration',
      'llm_migrate_legacy_api_key not allowed. Permissions associated with this command: allow-llm-migrate-legacy-api-key',
      '无法迁移 LLM 密钥：应用权限未配置，请更新后重试。',
    ],
    ['a denied other command', 'project_list not allowed. Permissions associated with this command: allow-project-list', PERM],
    ['another refusal form', 'window.set_title NOT ALLOWED. permissions associated with this command: core:window:allow-set-title', PERM],
    ['request failure with a short prefix', 'upload: error sending request for url (https://x.example/upload)', 'upload：网络不通或代理拦截，请检查连接。'],
    ['request failure, any case, blanks after the colon', '上传切片:   Error Sending Request for URL (…)', '上传切片：网络不通或代理拦截，请检查连接。'],
    ['request failure with a long prefix', `${'x'.repeat(81)}: error sending request for url (…)`, NET],
    ['request failure with a prefix of exactly 80 characters', `${'字'.repeat(80)}: error sending request for url (…)`, `${'字'.repeat(80)}：网络不通或代理拦截，请检查连接。`],
    ['request failure without a prefix', 'error sending request for url (http://127.0.0.1:8741/health)', NET],
    ['browser fetch failure', 'Failed to fetch', NET],
    ['browser fetch failure as an Error', new TypeError('Failed to fetch'), NET],
    ['firefox fetch failure', 'NetworkError when attempting to fetch resource.', NET],
    ['fetch failure inside a longer text is not the exact form', 'request: failed to fetch later', 'request: failed to fetch later'],
    ['DashScope too large', 'DashScope 同步识别失败: BadRequest.TooLarge', TOO_LARGE],
    ['百炼 size limit', '百炼返回 20971520 字节上限', TOO_LARGE],
    ['too large without DashScope', 'BadRequest.TooLarge', 'BadRequest.TooLarge'],
  ])('%s', (_name, failure, expected) => {
    expect(humanizeInvokeError(failure)).toBe(expected);
  });

  it('shows a CommandInvokeError message unchanged, even a network-like one', () => {
    const e = new CommandInvokeError({ code: 'io', message: 'upload: error sending request for url (x)' });
    expect(humanizeInvokeError(e)).toBe('upload: error sending request for url (x)');
  });
});
