// The online speech engine's status: banner, chip and navigation dot.
import {
  hasSttOnlineApiKeyReference,
  isAllowedSttOnlineEndpoint,
  isSttConnectionVerified,
  readExternalSttOnlineRuntimeConfigFromStorage,
  STT_ENDPOINT_RULE_TEXT,
  type ExternalSttOnlineRuntimeConfig,
} from './sttOnlineProviderContract';
import { getSttOnlineProviderDefinition } from './sttOnlineProviders';

export type OnlineSttTone = 'ok' | 'warn' | 'error' | 'idle';

export interface OnlineSttEnvPresentation {
  tone: OnlineSttTone;
  bannerTitle: string;
  bannerDetail: string;
  chipOk: boolean;
  chipLabel: string;
  chipTitle: string;
}

export interface BuildOnlineSttEnvPresentationInput {
  enabled: boolean;
  providerId: string;
  url: string | null;
  appKey: string | null;
  keyReferencePresent: boolean;
  keyTyped: boolean;
  /** true, false, or null while the key store is being checked. */
  keyStoreReady: boolean | null;
  verified: boolean;
  lastProbeAvailable: boolean | null;
  lastProbeMessage: string | null;
}

export function buildOnlineSttEnvPresentation(i: BuildOnlineSttEnvPresentationInput): OnlineSttEnvPresentation {
  const def = getSttOnlineProviderDefinition(i.providerId);
  const make = (tone: OnlineSttTone, bannerTitle: string, bannerDetail: string): OnlineSttEnvPresentation => {
    let chipLabel: string;
    if (tone === 'idle') chipLabel = '在线 STT 未启用';
    else if (tone === 'ok') chipLabel = def?.label ?? '在线 STT';
    else if (tone === 'error') chipLabel = '在线 STT 异常';
    else chipLabel = i.verified ? '在线 STT 待配置' : '在线 STT 待验证';
    return { tone, bannerTitle, bannerDetail, chipOk: tone === 'ok', chipLabel, chipTitle: `${bannerTitle} · ${bannerDetail}` };
  };
  if (!i.enabled) return make('idle', '在线 STT · 未启用', '未启用时仍走本机 ASR。');
  const url = i.providerId === 'custom-proxy' ? (i.url?.trim() ?? '') : '';
  // A URL that is there but refused is no missing URL: the banner says the rule.
  if (url !== '' && !isAllowedSttOnlineEndpoint(url)) return make('error', '在线 STT · 配置不完整', STT_ENDPOINT_RULE_TEXT);
  const missing: string[] = [];
  if (i.providerId === 'custom-proxy' && url === '') missing.push('转写 URL');
  if (def?.requiresPersistedAppKey && !i.appKey?.trim()) missing.push(def.persistedAppKeyFieldLabel ?? 'AppID');
  if (missing.length > 0) return make('warn', '在线 STT · 配置不完整', `请填写${missing.join('与')}并保存。`);
  if (i.keyReferencePresent && !i.keyTyped && i.keyStoreReady === null) return make('warn', '在线 STT · 校验密钥', '正在确认本地密钥…');
  if (i.keyReferencePresent && !i.keyTyped && i.keyStoreReady === false) return make('error', '在线 STT · 密钥异常', '本地密钥丢失，请重新保存。');
  const keyPresent = i.keyTyped || (i.keyReferencePresent && i.keyStoreReady === true);
  if (keyPresent && i.verified) return make('ok', '在线 STT · 服务就绪', i.lastProbeMessage?.trim() || '已验证，可转写。');
  if (!keyPresent && i.verified) return make('warn', '在线 STT · 待填写凭证', '请填写 API 密钥并保存。');
  if (!keyPresent) return make('warn', '在线 STT · 待验证', '请填写密钥并探测。');
  if (i.lastProbeAvailable === false) return make('error', '在线 STT · 连接未通过', i.lastProbeMessage?.trim() || '请检查密钥与网络后重试。');
  if (!i.verified) return make('warn', '在线 STT · 待验证', '请探测连接。');
  return make('warn', '在线 STT · 已启用', '请保存并探测。');
}

/** The stored configuration's status, for the chip and the navigation dot (key store assumed ready). */
export function readOnlineSttEnvPresentation(
  keyStoreReady: boolean | null = true,
  config: ExternalSttOnlineRuntimeConfig = readExternalSttOnlineRuntimeConfigFromStorage(),
): OnlineSttEnvPresentation {
  return buildOnlineSttEnvPresentation({
    enabled: config.enabled,
    providerId: config.selectedProviderId,
    url: config.endpoint ?? null,
    appKey: config.appKey ?? null,
    keyReferencePresent: hasSttOnlineApiKeyReference(config),
    keyTyped: false,
    keyStoreReady,
    verified: isSttConnectionVerified(config),
    lastProbeAvailable: null,
    lastProbeMessage: null,
  });
}

export function readOnlineSttEnvNavTone(): OnlineSttTone {
  return readOnlineSttEnvPresentation().tone;
}

const STATE_TEXTS: Readonly<Record<string, string>> = {
  unauthorized: '密钥被拒绝',
  forbidden: '访问被拒绝',
  timeout: '探测超时',
  'network-error': '网络错误',
  'http-error': 'HTTP 错误',
  'method-not-allowed': '端点不接受探测请求',
  aborted: '探测已取消',
  unconfigured: '配置不完整',
  disabled: '在线 STT 未启用',
};

export function formatSttProbeFailureMessage(r: { state: string; message?: string | null }): string {
  if (r.message && r.message.trim() !== '') return r.message;
  return STATE_TEXTS[r.state] ?? '在线 STT 连接探测失败，请检查网络与配置后重试。';
}

export const STT_TYPED_KEY_UNSAVED_TEXT = '新密钥尚未保存：点「保存在线配置」或「探测连接」后生效。';

/** The key line: what the key store answered for the saved id; a typed key not yet stored says so first. */
export function sttKeychainReferenceMessage(savedId: string | undefined, state: 'checking' | 'present' | 'missing' | 'typed'): string {
  if (state === 'typed') return STT_TYPED_KEY_UNSAVED_TEXT;
  const label = savedId?.trim();
  if (!label) return '未保存密钥。';
  if (state === 'checking') return `检查密钥（${label}）…`;
  if (state === 'present') return `已保存（${label}）；留空即用。`;
  return `未找到密钥（${label}），请重新保存。`;
}
