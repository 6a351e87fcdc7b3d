// "环境 → LLM 配置": the local Ollama server or a cloud provider, the
// connection form with save, probe and key clearing, and the prompt texts.
import { useId, useState } from 'react';
import { CLOUD_LLM_PROVIDER_IDS } from '../../config/cloudLlmProviders';
import { llmKeychainReferenceMessage } from '../../services/llm/llmConnectionUi';
import { LLM_MODE_DOT_TITLES, OLLAMA_DETECTING_TEXT } from '../../services/llm/llmEnvStatus';
import { getLlmProviderDefinition, shortLlmProviderLabel } from '../../services/llm/llmProviderCatalog';
import { SAVED_API_KEY_MASK, readMaskedKeyEdit } from '../../services/ui/savedApiKeyMask';
import { envStatusToneClass, type EnvStatusTone } from '../../services/ui/envStatusTokens';
import { ENVIRONMENT_SECTION_ANCHOR_ATTRIBUTE } from '../settings/environmentPageSlots';
import { EnvFlatConfigStack } from '../settings/EnvControls';
import { EnvLlmPromptSection } from './EnvLlmPromptSection';
import { useEnvLlmConfigPanel, type EnvLlmConfigPanelController } from './useEnvLlmConfigPanel';

/** Always shown; the others behind "更多…". */
const PRIMARY_VENDORS: ReadonlyArray<{ id: string; label: string }> = [
  { id: 'deepseek', label: 'DeepSeek' },
  { id: 'kimi', label: 'Kimi' },
  { id: 'qwen', label: 'Qwen' },
];

export function EnvLlmModeSwitch({ ctl }: { ctl: EnvLlmConfigPanelController }) {
  const tones = ctl.status.modeTones;
  const option = (mode: 'local' | 'cloud', label: string, tone: EnvStatusTone) => (
    <button
      type="button"
      role="radio"
      aria-checked={ctl.mode === mode}
      className={`llm-mode__option${ctl.mode === mode ? ' llm-mode__option--active' : ''}`}
      disabled={ctl.busy}
      onClick={() => ctl.selectMode(mode)}
    >
      <span className={envStatusToneClass('status-dot', tone)} title={LLM_MODE_DOT_TITLES[tone]} aria-label={LLM_MODE_DOT_TITLES[tone]} />
      {label}
    </button>
  );
  return (
    <div className="llm-mode" role="radiogroup" aria-label="LLM 来源">
      {option('local', '本机 Ollama', tones.local)}
      {option('cloud', '云端 API', tones.cloud)}
    </div>
  );
}

export function EnvLlmCloudVendorPills({ ctl }: { ctl: EnvLlmConfigPanelController }) {
  const others = CLOUD_LLM_PROVIDER_IDS.filter((id) => !PRIMARY_VENDORS.some((p) => p.id === id));
  const [more, setMore] = useState(() => others.some((id) => id === ctl.form.providerId));
  const chip = (id: string, label: string) => {
    const selected = ctl.form.providerId === id;
    return (
      <button
        key={id}
        type="button"
        role="radio"
        aria-checked={selected}
        className={`env-vendor-chip${selected ? ' env-vendor-chip--selected' : ''}`}
        title={getLlmProviderDefinition(id)?.label}
        disabled={ctl.busy}
        onClick={() => ctl.changeProvider(id)}
      >
        {label}
      </button>
    );
  };
  return (
    <div className="env-vendor-chips llm-vendors" role="radiogroup" aria-label="云端厂商">
      {PRIMARY_VENDORS.map((v) => chip(v.id, v.label))}
      {more ? others.map((id) => chip(id, shortLlmProviderLabel(getLlmProviderDefinition(id)?.label ?? id))) : null}
      <button type="button" className="env-vendor-chip llm-vendors__more" aria-expanded={more} onClick={() => setMore((m) => !m)}>
        {more ? '收起' : '更多…'}
      </button>
    </div>
  );
}

export function EnvLlmStatusBanner({ ctl }: { ctl: EnvLlmConfigPanelController }) {
  const p = ctl.status.presentation;
  const local = ctl.mode === 'local';
  const busy = local ? ctl.status.detectBusy || ctl.probeBusy || ctl.saveBusy : ctl.probeBusy || ctl.saveBusy;
  const busyWord = local ? '检测中' : '探测中';
  const title = busy && !p.bannerTitle.includes(busyWord) ? `${p.bannerTitle} · ${busyWord}` : p.bannerTitle;
  const detail = busy ? (local ? OLLAMA_DETECTING_TEXT : '正在探测连接…') : p.bannerDetail;
  const tone: EnvStatusTone = busy ? 'warn' : p.tone;
  return (
    <div className={envStatusToneClass('llm-banner', tone)} data-llm-banner role="status">
      <span className={envStatusToneClass('status-dot', tone)} aria-hidden="true" />
      <div className="llm-banner__text">
        <div className="llm-banner__title">{title}</div>
        <div className="llm-banner__detail">{detail}</div>
      </div>
      {local ? (
        <button type="button" className="btn btn--small" disabled={ctl.busy || ctl.status.detectBusy} onClick={() => void ctl.refreshDetect()}>
          {ctl.status.detectBusy ? '检测中…' : '刷新 Ollama 检测'}
        </button>
      ) : (
        <button type="button" className="btn btn--small" disabled={ctl.busy} onClick={() => void ctl.probe()}>
          {ctl.probeBusy ? '探测中…' : '探测连接'}
        </button>
      )}
    </div>
  );
}

export function EnvLlmConnectionForm({ ctl }: { ctl: EnvLlmConfigPanelController }) {
  const ids = useId();
  const def = ctl.definition;
  const local = ctl.mode === 'local';
  const f = ctl.form;
  const masked = !!f.savedApiKeyId && ctl.keychain.ready && !ctl.keychain.checking;
  const keyValue = f.apiKey !== '' ? f.apiKey : masked ? SAVED_API_KEY_MASK : '';
  const present = ctl.keychain.checking ? null : ctl.keychain.ready;
  return (
    <div className="llm-form">
      <div className="env-field-row">
        <label className="env-field-row__label" htmlFor={`${ids}-base`}>
          API 基址
        </label>
        <input
          id={`${ids}-base`}
          className="field"
          type="url"
          spellCheck={false}
          placeholder={def?.defaultBaseUrl ?? ''}
          value={f.baseUrl}
          disabled={ctl.busy}
          onChange={(e) => ctl.patch({ baseUrl: e.currentTarget.value, probeFailed: false })}
        />
      </div>
      {local ? <p className="env-field-note">须使用 HTTPS；本机调试可用 http://127.0.0.1 或 http://localhost。</p> : null}
      <div className="env-field-row">
        <label className="env-field-row__label" htmlFor={`${ids}-model`}>
          模型 ID
        </label>
        <input
          id={`${ids}-model`}
          className="field"
          spellCheck={false}
          list={`${ids}-models`}
          placeholder={def?.defaultModel ?? ''}
          value={f.model}
          disabled={ctl.busy}
          onChange={(e) => ctl.patch({ model: e.currentTarget.value, probeFailed: false })}
        />
        <datalist id={`${ids}-models`}>
          {(def?.modelExamples ?? []).map((m) => (
            <option key={m} value={m} />
          ))}
        </datalist>
      </div>
      {local ? (
        <p className="env-field-note">Ollama 无需 API 密钥；模型 ID 须与「ollama list」中的名称一致（推荐 qwen2.5:7b）。</p>
      ) : (
        <>
          <div className="env-field-row">
            <label className="env-field-row__label" htmlFor={`${ids}-key`}>
              API 密钥
            </label>
            <input
              id={`${ids}-key`}
              className="field"
              type="password"
              autoComplete="off"
              spellCheck={false}
              placeholder="控制台创建后粘贴保存"
              value={keyValue}
              disabled={ctl.busy}
              onFocus={(e) => {
                if (masked && f.apiKey === '') e.currentTarget.select();
              }}
              onChange={(e) => {
                const edit = readMaskedKeyEdit(e.currentTarget.value, masked && f.apiKey === '');
                if (edit.cleared) void ctl.clearSavedKey();
                else ctl.patch({ apiKey: edit.typed, probeFailed: false });
              }}
            />
          </div>
          <p className="env-field-note" data-key-reference>
            {llmKeychainReferenceMessage(f.savedApiKeyId, present)}
          </p>
        </>
      )}
      {def ? (
        <p className="env-field-note llm-form__about">
          {def.description}{' '}
          <a href={def.docsUrl} target="_blank" rel="noreferrer noopener">
            开放平台文档
          </a>
        </p>
      ) : null}
    </div>
  );
}

export function EnvLlmConfigPanel({ busy }: { busy: boolean }) {
  const ctl = useEnvLlmConfigPanel({ busy });
  const local = ctl.mode === 'local';
  const footer = (
    <div className="env-page__actions">
      <button type="button" className="btn" disabled={ctl.busy} onClick={() => ctl.changeProvider(ctl.form.providerId)}>
        恢复厂商默认
      </button>
      {local ? null : (
        <button type="button" className="btn" disabled={ctl.busy || !ctl.form.savedApiKeyId} onClick={() => void ctl.clearSavedKey()}>
          清除已保存密钥
        </button>
      )}
      <button type="button" className="btn btn--primary" disabled={ctl.busy} onClick={() => void ctl.save()}>
        {ctl.saveBusy ? '保存中…' : '保存配置'}
      </button>
    </div>
  );
  return (
    <div className="env-llm" {...{ [ENVIRONMENT_SECTION_ANCHOR_ATTRIBUTE]: 'llm' }}>
      <h3 className="env-page__heading">LLM 配置</h3>
      <EnvFlatConfigStack
        banner={
          <>
            <EnvLlmModeSwitch ctl={ctl} />
            {local ? null : <EnvLlmCloudVendorPills ctl={ctl} />}
            <EnvLlmStatusBanner ctl={ctl} />
          </>
        }
        form={<EnvLlmConnectionForm ctl={ctl} />}
        footer={footer}
      />
      <EnvLlmPromptSection prompts={ctl.prompts} disabled={ctl.busy} />
    </div>
  );
}
