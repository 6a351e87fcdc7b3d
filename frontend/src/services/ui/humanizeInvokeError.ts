// Any failure as the one Chinese sentence shown to the user.
import { CommandInvokeError } from '../../ipc/commandError';

export const GENERIC_FAILURE_TEXT = '操作失败，请重试。';
export const PERMISSION_MISSING_TEXT = '应用权限未配置，请更新后重试。';
export const NETWORK_FAILURE_TEXT = '网络请求失败，请检查网络与代理后重试。';
export const NETWORK_PREFIXED_SUFFIX = '：网络不通或代理拦截，请检查连接。';
export const DASHSCOPE_TOO_LARGE_TEXT =
  '百炼 Fun-ASR 同步识别单段 Base64 音频上限为 20 MB（指编码后体积，不是原始文件大小）。请先用本机 ASR，或缩短/压缩音频后再试在线识别（推荐 MP3）。';

/** Hints for the key commands when the shell's permissions refuse them. */
export const DENIED_COMMAND_HINTS: Readonly<Record<string, string>> = {
  stt_save_api_key: '无法保存在线 STT 密钥：应用权限未配置，请更新后重试。',
  stt_delete_api_key: '无法清除在线 STT 密钥：应用权限未配置，请更新后重试。',
  stt_read_api_key: '无法读取在线 STT 密钥：应用权限未配置，请更新后重试。',
  stt_has_stored_api_key: '无法检查在线 STT 密钥：应用权限未配置，请更新后重试。',
  llm_save_api_key: '无法保存 LLM 密钥：应用权限未配置，请更新后重试。',
  llm_delete_api_key: '无法清除 LLM 密钥：应用权限未配置，请更新后重试。',
  llm_has_stored_api_key: '无法检查 LLM 密钥：应用权限未配置，请更新后重试。',
  llm_migrate_legacy_api_key: '无法迁移 LLM 密钥：应用权限未配置，请更新后重试。',
};

const DENIED_EXACT = /^([A-Za-z0-9_]+) not allowed\. Permissions associated with this command: [A-Za-z0-9_-]+$/;
const REQUEST_PREFIX = /^([\s\S]*?):\s*error sending request/i;
const MAX_PREFIX_CHARS = 80;

/**
 * The raw text of any failure: an error's message, a text, a rejection
 * object's `message`; empty for nothing. The one place a failure becomes a
 * string (humanizeInvokeError turns it into the sentence shown).
 */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  if (failure === null || failure === undefined) return '';
  if (typeof failure === 'object') {
    const m = (failure as { message?: unknown }).message;
    return typeof m === 'string' ? m : '';
  }
  return String(failure);
}

export function humanizeInvokeError(failure: unknown): string {
  if (failure instanceof CommandInvokeError) return failure.message;

  const text = failureText(failure).trim();
  if (text === '') return GENERIC_FAILURE_TEXT;
  const lower = text.toLowerCase();

  const denied = DENIED_EXACT.exec(text);
  if (denied) return DENIED_COMMAND_HINTS[denied[1] ?? ''] ?? PERMISSION_MISSING_TEXT;
  if (lower.includes('not allowed') && lower.includes('permissions associated')) return PERMISSION_MISSING_TEXT;

  if (lower.includes('error sending request for url')) {
    const prefix = REQUEST_PREFIX.exec(text)?.[1]?.trim() ?? '';
    if (prefix !== '' && Array.from(prefix).length <= MAX_PREFIX_CHARS) return `${prefix}${NETWORK_PREFIXED_SUFFIX}`;
    return NETWORK_FAILURE_TEXT;
  }

  if (lower === 'failed to fetch' || lower.includes('networkerror when attempting to fetch')) return NETWORK_FAILURE_TEXT;

  const tooLarge = lower.includes('toolarge') || lower.includes('20971520');
  if (tooLarge && (text.includes('百炼') || lower.includes('dashscope'))) return DASHSCOPE_TOO_LARGE_TEXT;

  return text;
}
