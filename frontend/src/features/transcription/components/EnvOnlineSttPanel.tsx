// The settings page "在线 STT": provider, credentials, save and probe.
import { useState } from 'react';
import { sttKeychainReferenceMessage } from '../services/onlineSttEnvStatus';
import { SAVED_API_KEY_MASK, readMaskedKeyEdit } from '../../../services/ui/savedApiKeyMask';
import { sttOnlineProviderPickerOptions, resolveSttOnlinePresetEndpointDisplay, shortProviderLabel, type SttOnlineProviderId } from '../services/sttOnlineProviders';
import { glossaryBiasSummaryForProviderId } from '../services/sttVocabularyBias';
import { envStatusToneClass } from '../../../services/ui/envStatusTokens';
import { EnvFlatConfigStack, EnvVendorChips } from '../../../components/settings/EnvControls';
import { useEnvOnlineSttPanel } from './useEnvOnlineSttPanel';

function docsHost(url: string | null): string | null {
  if (!url) return null;
  try {
    return new URL(url).host;
  } catch {
    return null;
  }
}

function MaskedKeyInput(p: {
  id: string;
  label: string;
  typed: string;
  masked: boolean;
  placeholder: string;
  disabled: boolean;
  onTyped: (v: string) => void;
  onCleared: () => void;
}) {
  const value = p.typed !== '' ? p.typed : p.masked ? SAVED_API_KEY_MASK : '';
  return (
    <div className="env-field-row">
      <label className="env-field-row__label" htmlFor={p.id}>
        {p.label}
      </label>
      <input
        id={p.id}
        className="field"
        type="password"
        autoComplete="off"
        spellCheck={false}
        placeholder={p.placeholder}
        value={value}
        disabled={p.disabled}
        onFocus={(e) => {
          if (p.masked && p.typed === '') e.currentTarget.select();
        }}
        onChange={(e) => {
          const edit = readMaskedKeyEdit(e.currentTarget.value, p.masked && p.typed === '');
          if (edit.cleared) p.onCleared();
          else p.onTyped(edit.typed);
        }}
      />
    </div>
  );
}

/** `localEngine`: the local engine's name as the page says it ("FunASR", "PocketSphinx"). */
export function EnvOnlineSttPanel({ busy, onChanged, localEngine = 'FunASR' }: { busy: boolean; onChanged: () => void; localEngine?: string }) {
  const ctl = useEnvOnlineSttPanel({ busy, onChanged });
  const { form, presentation: pres, definition: def } = ctl;
  const [timeoutText, setTimeoutText] = useState(String(form.olTimeoutSec));
  const [timeoutFor, setTimeoutFor] = useState(form.olTimeoutSec);
  if (timeoutFor !== form.olTimeoutSec) {
    setTimeoutFor(form.olTimeoutSec);
    setTimeoutText(String(form.olTimeoutSec));
  }
  const commitTimeout = () => {
    const n = Number(timeoutText);
    ctl.setTimeoutSec(Number.isFinite(n) ? n : 30);
    setTimeoutText(String(Number.isFinite(n) ? Math.round(Math.min(600, Math.max(30, n))) : 30));
  };
  const masked = !!form.savedApiKeyId && ctl.keychainReady;
  const secretMasked = !!form.savedApiSecretId && ctl.keychainReady;
  const header = def?.auth.kind === 'header';
  const keyFieldLabel = def?.credentialFieldLabel ?? (header ? '根凭证 / 令牌（HTTP 头 authorization）' : '根凭证 / API 密钥');
  // A typed key replaces the saved one only once stored (without a saved id the line says no key is saved).
  const refState = form.olApiKey.trim() !== '' && form.savedApiKeyId ? 'typed' : ctl.keychainChecking ? 'checking' : ctl.keychainReady ? 'present' : 'missing';
  const host = def?.id === 'custom-proxy' ? null : docsHost(def?.docsUrl ?? null);

  const banner = (
    <div className={`env-banner env-banner--${pres.tone}`} data-online-banner>
      <span className={envStatusToneClass('status-dot', pres.tone)} aria-hidden />
      <div className="env-banner__text">
        <div className="env-banner__title">{pres.bannerTitle}</div>
        <div className="env-banner__detail">{pres.bannerDetail}</div>
      </div>
      <button type="button" className="btn btn--small" disabled={ctl.disabled} onClick={() => void ctl.probeOnlineStt()}>
        {ctl.probeBusy ? '探测中…' : '探测连接'}
      </button>
    </div>
  );

  const middle = (
    <div className="online-providers">
      <EnvVendorChips<SttOnlineProviderId>
        label="在线 STT 厂商"
        chips={sttOnlineProviderPickerOptions().map((d) => ({ id: d.id, label: shortProviderLabel(d.label), title: d.label }))}
        selected={form.olProviderId}
        onSelect={ctl.onProviderChange}
        disabled={ctl.disabled}
      />
      {def ? (
        <div className="online-providers__about">
          <p className="env-page__note">{def.description}</p>
          {def.billingNote ? <p className="env-page__note">{def.billingNote}</p> : null}
          <div className="online-providers__badges">
            {def.experimental ? <span className="badge">实验</span> : null}
            {def.freeTierNote ? (
              <span className="badge" title={def.freeTierNote}>
                试用 / 免费额
              </span>
            ) : null}
            {def.vocabularyChannel ? (
              <span className="badge" title="转写时映射全局术语表">
                术语偏置
              </span>
            ) : null}
            {host ? (
              <span className="online-providers__docs">
                文档:{' '}
                <a href={def.docsUrl ?? '#'} target="_blank" rel="noreferrer noopener">
                  {host}
                </a>
              </span>
            ) : null}
          </div>
        </div>
      ) : null}
    </div>
  );

  const formBody = (
    <div className="online-form">
      <p className="env-page__note">
        当前厂商：{def?.label} · 鉴权：{header && def?.auth.kind === 'header' ? `HTTP 头 ${def.auth.headerName}` : '标准令牌认证 / API 密钥'}
      </p>
      {form.olProviderId === 'custom-proxy' ? (
        <div className="env-field-row">
          <label className="env-field-row__label" htmlFor="ol-endpoint">
            转写 POST 完整 URL
          </label>
          <input
            id="ol-endpoint"
            className="field"
            type="url"
            placeholder="https://你的网关/v1/transcribe"
            value={form.olEndpoint}
            disabled={ctl.disabled}
            onChange={(e) => ctl.patch({ olEndpoint: e.currentTarget.value })}
          />
        </div>
      ) : (
        <div className="env-field-row">
          <span className="env-field-row__label">预置转写端点</span>
          <code className="online-form__preset">{resolveSttOnlinePresetEndpointDisplay(form.olProviderId)}</code>
          <p className="env-page__note">无需填 URL，保存凭证即可。</p>
        </div>
      )}
      <div className="env-field-row">
        <label className="env-field-row__label" htmlFor="ol-timeout">
          超时（秒，30–600）
        </label>
        <input
          id="ol-timeout"
          className="field"
          inputMode="numeric"
          value={timeoutText}
          disabled={ctl.disabled}
          onChange={(e) => setTimeoutText(e.currentTarget.value)}
          onBlur={commitTimeout}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commitTimeout();
          }}
        />
        <p className="env-page__note">修改后需点击「保存在线配置」或「探测连接」才会用于转写。</p>
      </div>
      {def?.requiresPersistedAppKey ? (
        <div className="env-field-row">
          <label className="env-field-row__label" htmlFor="ol-appid">
            AppID
          </label>
          <input
            id="ol-appid"
            className="field"
            placeholder="与控制台一致，保存在本机配置"
            value={form.olAppKey}
            disabled={ctl.disabled}
            onChange={(e) => ctl.patch({ olAppKey: e.currentTarget.value })}
          />
          <p className="env-page__note">讯飞控制台三项须全部填写并保存：AppID、APISecret、APIKey。</p>
        </div>
      ) : null}
      {def?.requiresApiSecret ? (
        <>
          <MaskedKeyInput
            id="ol-api-secret"
            label="APISecret"
            typed={form.olApiSecret}
            masked={secretMasked}
            placeholder="控制台 APISecret"
            disabled={ctl.disabled}
            onTyped={(v) => ctl.patch({ olApiSecret: v })}
            onCleared={() => void ctl.clearSavedApiKey()}
          />
          <p className="env-page__note">与 APIKey 配对；保存后写入本机密钥存储。</p>
        </>
      ) : null}
      <MaskedKeyInput
        id="ol-api-key"
        label={keyFieldLabel}
        typed={form.olApiKey}
        masked={masked}
        placeholder={def?.credentialPlaceholder ?? ''}
        disabled={ctl.disabled}
        onTyped={(v) => ctl.patch({ olApiKey: v })}
        onCleared={() => void ctl.clearSavedApiKey()}
      />
      {def?.credentialHint ? <p className="env-page__note">{def.credentialHint}</p> : null}
      {form.olProviderId === 'iflytek-speed-asr' ? (
        <p className="env-page__note">口音 / 方言：普通话（zh_cn 自动识别中英 + 202 种方言，无需手动选择）</p>
      ) : null}
    </div>
  );

  const footer = (
    <div className="env-page__actions">
      <button type="button" className="btn" disabled={ctl.disabled || (!form.savedApiKeyId && !form.savedApiSecretId)} onClick={() => void ctl.clearSavedApiKey()}>
        清除已保存密钥
      </button>
      <button type="button" className="btn btn--primary" disabled={ctl.disabled} onClick={() => void ctl.saveOnlineStt()}>
        {ctl.saveBusy ? '保存中…' : '保存在线配置'}
      </button>
    </div>
  );

  return (
    <div className="env-online-stt" id="online-stt-provider" data-env-section-anchor="online-stt">
      <EnvFlatConfigStack
        banner={banner}
        middle={middle}
        form={formBody}
        footer={footer}
        trailingNote={
          <>
            内置厂商端点已预置；仅「自定义代理」需填 HTTPS URL。
            <br />
            <span data-key-reference>{sttKeychainReferenceMessage(form.savedApiKeyId, refState)}</span>
            <br />
            {`本机 ${localEngine} 通过 hotwords 携带术语偏置。`}
            {glossaryBiasSummaryForProviderId(form.olProviderId)}
          </>
        }
      />
    </div>
  );
}
