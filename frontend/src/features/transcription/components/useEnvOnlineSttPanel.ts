// The online speech page's controller: the form, saving keys to the back
// end's key store (never to page storage), probing, clearing, switching
// providers, and the key-store check behind the masked fields.
import { useCallback, useEffect, useRef, useState } from 'react';
import { sttDeleteApiKey, sttHasStoredApiKey, sttSaveApiKey } from '../../../ipc/sttApi';
import { buildOnlineSttEnvPresentation, formatSttProbeFailureMessage, type OnlineSttEnvPresentation } from '../services/onlineSttEnvStatus';
import {
  assertValidEndpoint,
  clampSttOnlineTimeoutSec,
  clearSttConnectionVerified,
  clearSttOnlineProviderProfileCredentials,
  DEFAULT_STT_API_KEY_ID,
  IFLYTEK_STT_API_KEY_ID,
  IFLYTEK_STT_API_SECRET_ID,
  invalidateSttVerificationsForKeyId,
  isSttConnectionVerified,
  markSttConnectionVerified,
  normalizeExternalSttOnlineRuntimeConfig,
  normalizeSttApiKeyId,
  normalizeXunfeiAccent,
  persistExternalSttOnlineRuntimeConfig,
  persistSttOnlineApiSecretId,
  readExternalSttOnlineRuntimeConfigFromStorage,
  resolveSttApiKeyIdForProvider,
  resolveSttApiSecretIdForProvider,
  switchSttOnlineProviderActive,
  syncSttOnlineProviderProfileFromActive,
  type ExternalSttOnlineRuntimeConfig,
} from '../services/sttOnlineProviderContract';
import { probeExternalSttOnlineHealth } from '../services/sttOnlineProbe';
import { getSttOnlineProviderDefinition, providerKeyLabel, type SttOnlineProviderId } from '../services/sttOnlineProviders';
import {
  getSttOnlineApiKeyFromMemory,
  getSttOnlineApiSecretFromMemory,
  loadSecretForSession,
  setSttOnlineApiKeyInMemory,
  setSttOnlineApiSecretInMemory,
} from '../services/sttOnlineSecrets';
import { waitMinVisibleBusy } from '../../../services/ui/pushActivity';
import { toast } from '../../../services/ui/toast';
import { notifyOnlineSttSettingsSaved } from '../../../stores/environmentPanelStore';
import { failureText } from '../../../services/ui/humanizeInvokeError';

export interface EnvOnlineSttFormFields {
  olProviderId: SttOnlineProviderId;
  olEndpoint: string;
  olTimeoutSec: number;
  olAppKey: string;
  olApiKey: string;
  olApiSecret: string;
  olAccent: string;
  savedApiKeyId: string | undefined;
  savedApiSecretId: string | undefined;
}

function formFromConfig(c: ExternalSttOnlineRuntimeConfig): EnvOnlineSttFormFields {
  return {
    olProviderId: c.selectedProviderId,
    olEndpoint: c.endpoint ?? '',
    olTimeoutSec: clampSttOnlineTimeoutSec(Math.round(c.timeoutMs / 1000)),
    olAppKey: c.appKey ?? '',
    olApiKey: '',
    olApiSecret: '',
    olAccent: c.accent ?? 'mandarin',
    savedApiKeyId: c.apiKeyId,
    savedApiSecretId: c.apiSecretId,
  };
}

export function buildOnlineSttDraftRuntimeConfig(f: EnvOnlineSttFormFields): ExternalSttOnlineRuntimeConfig {
  return normalizeExternalSttOnlineRuntimeConfig({
    enabled: true,
    selectedProviderId: f.olProviderId,
    endpoint: f.olProviderId === 'custom-proxy' && f.olEndpoint.trim() !== '' ? f.olEndpoint.trim() : undefined,
    appKey: f.olAppKey.trim() || undefined,
    accent: f.olAccent.trim() || undefined,
    apiKeyId: f.savedApiKeyId,
    apiSecretId: f.savedApiSecretId,
    timeoutMs: clampSttOnlineTimeoutSec(f.olTimeoutSec) * 1000,
  });
}

/** The custom proxy's URL as typed (trimmed), or null for the other providers and a blank field. */
function typedEndpoint(f: EnvOnlineSttFormFields): string | null {
  const url = f.olProviderId === 'custom-proxy' ? f.olEndpoint.trim() : '';
  return url === '' ? null : url;
}

// The last probe's outcome outlives a rebuild of the page (a saved
// configuration rebuilds it): "连接未通过" stays until the next save, probe
// or provider change, and holds only for what it probed: the configuration
// (provider, address, app key, key ids) and, when it found no key, only while
// there still is none (an imported profile or a save may point at a stored one).
interface ProbeOutcome {
  available: boolean | null;
  message: string | null;
  config: string;
  keyFound: boolean;
}
const NO_PROBE: ProbeOutcome = { available: null, message: null, config: '', keyFound: false };
let lastProbe: ProbeOutcome = NO_PROBE;

function probedConfig(f: EnvOnlineSttFormFields): string {
  const d = buildOnlineSttDraftRuntimeConfig(f);
  return JSON.stringify([d.selectedProviderId, typedEndpoint(f) ?? '', d.appKey ?? '', d.apiKeyId ?? '', d.apiSecretId ?? '']);
}


/** Stores a typed key; every verification that rested on the id is void. */
async function saveKey(slot: string, key: string): Promise<string> {
  const id = await sttSaveApiKey(slot, key);
  invalidateSttVerificationsForKeyId(id);
  return id;
}

export function useEnvOnlineSttPanel(o: { busy: boolean; onChanged: () => void }) {
  const [form, setForm] = useState<EnvOnlineSttFormFields>(() => formFromConfig(readExternalSttOnlineRuntimeConfigFromStorage()));
  const [probeBusy, setProbeBusy] = useState(false);
  const [saveBusy, setSaveBusy] = useState(false);
  const [probe, setProbeState] = useState<ProbeOutcome>(lastProbe);
  const setProbe = (v: ProbeOutcome) => {
    lastProbe = v;
    setProbeState(v);
  };
  const forgetProbe = () => setProbe(NO_PROBE);
  const [keychainChecking, setKeychainChecking] = useState(false);
  const [keychainReady, setKeychainReady] = useState<boolean>(false);
  const [checkSeq, setCheckSeq] = useState(0);
  const [storedEpoch, setStoredEpoch] = useState(0);
  const formRef = useRef(form);
  formRef.current = form;
  const changed = useRef(o.onChanged);
  changed.current = o.onChanged;
  const rerunCheck = useCallback(() => setCheckSeq((n) => n + 1), []);
  const fireChanged = useCallback(() => {
    setStoredEpoch((n) => n + 1);
    changed.current();
  }, []);

  // Opening: the stored fields and, into memory, the stored keys.
  useEffect(() => {
    const c = readExternalSttOnlineRuntimeConfigFromStorage();
    setForm(formFromConfig(c));
    void (async () => {
      await loadSecretForSession('key', c.apiKeyId ?? null);
      if (getSttOnlineProviderDefinition(c.selectedProviderId)?.requiresApiSecret) await loadSecretForSession('secret', c.apiSecretId ?? null);
      rerunCheck();
    })();
  }, [rerunCheck]);

  // The key-store check asks the store itself for the current ids (never
  // page memory, which may hold a key the store no longer has); a result
  // that arrives after a newer check is ignored.
  useEffect(() => {
    let stale = false;
    const f = formRef.current;
    if (!f.savedApiKeyId && !f.savedApiSecretId) {
      setKeychainReady(false);
      setKeychainChecking(false);
      return undefined;
    }
    setKeychainChecking(true);
    const has = (id: string | undefined) => (!id ? Promise.resolve(true) : sttHasStoredApiKey(id).catch(() => false));
    void Promise.all([has(f.savedApiKeyId), has(f.savedApiSecretId)]).then(([k, s]) => {
      if (stale) return;
      setKeychainReady(k && s && !!f.savedApiKeyId);
      setKeychainChecking(false);
    });
    return () => {
      stale = true;
    };
  }, [checkSeq]);

  const def = getSttOnlineProviderDefinition(form.olProviderId);
  const keyLabel = providerKeyLabel(def);
  // Re-read whenever something was stored.
  void storedEpoch;
  const stored = readExternalSttOnlineRuntimeConfigFromStorage();
  const keyReferencePresent = !!form.savedApiKeyId || getSttOnlineApiKeyFromMemory(null) !== null;
  const keyTyped = form.olApiKey.trim() !== '';
  const keyStoreReady = keychainChecking ? null : keychainReady;
  const keyPresent = keyTyped || (keyReferencePresent && keyStoreReady === true);
  const probeHolds = probe.config === probedConfig(form) && (probe.keyFound || !keyPresent);
  const presentation: OnlineSttEnvPresentation = buildOnlineSttEnvPresentation({
    enabled: stored.enabled,
    providerId: form.olProviderId,
    url: form.olProviderId === 'custom-proxy' ? form.olEndpoint : null,
    appKey: form.olAppKey,
    keyReferencePresent,
    keyTyped,
    keyStoreReady,
    verified: isSttConnectionVerified(buildOnlineSttDraftRuntimeConfig(form)),
    lastProbeAvailable: probeHolds ? probe.available : null,
    lastProbeMessage: probeHolds ? probe.message : null,
  });

  const patch = (p: Partial<EnvOnlineSttFormFields>) => setForm((f) => ({ ...f, ...p }));

  const probeWith = async (f: EnvOnlineSttFormFields, ignoreTyped: boolean): Promise<boolean> => {
    const started = Date.now();
    setProbeBusy(true);
    let keyId = f.savedApiKeyId;
    let secretId = f.savedApiSecretId;
    const outcome = (available: boolean, message: string | null, keyFound: boolean) =>
      setProbe({ available, message, config: probedConfig({ ...f, savedApiKeyId: keyId, savedApiSecretId: secretId }), keyFound });
    try {
      const typedKey = ignoreTyped ? '' : f.olApiKey.trim();
      const typedSecret = ignoreTyped ? '' : f.olApiSecret.trim();
      if (typedKey) {
        keyId = await saveKey(resolveSttApiKeyIdForProvider(f.olProviderId), typedKey);
        patch({ savedApiKeyId: keyId, olApiKey: '' });
      }
      if (!keyId && getSttOnlineApiKeyFromMemory(null) === null) throw new Error(`请先填写 ${providerKeyLabel(getSttOnlineProviderDefinition(f.olProviderId))}，再点击探测连接。`);
      if (getSttOnlineProviderDefinition(f.olProviderId)?.requiresApiSecret) {
        if (typedSecret) {
          secretId = await saveKey(IFLYTEK_STT_API_SECRET_ID, typedSecret);
          persistSttOnlineApiSecretId(secretId);
          patch({ savedApiSecretId: secretId, olApiSecret: '' });
        }
        if (!secretId && getSttOnlineApiSecretFromMemory(null) === null) throw new Error('请先填写 APISecret，再点击探测连接。');
      }
      if (typedKey) setSttOnlineApiKeyInMemory(typedKey, keyId);
      if (typedSecret) setSttOnlineApiSecretInMemory(typedSecret, secretId);
      const draft = buildOnlineSttDraftRuntimeConfig({ ...f, savedApiKeyId: keyId, savedApiSecretId: secretId });
      // The draft keeps only an allowed URL; the probe must see the typed one to refuse it with the rule.
      const typedUrl = typedEndpoint(f);
      const result = await probeExternalSttOnlineHealth(typedUrl ? { ...draft, endpoint: typedUrl } : draft, {
        apiKeyId: keyId ?? resolveSttApiKeyIdForProvider(f.olProviderId),
        apiSecretId: secretId ?? resolveSttApiSecretIdForProvider(f.olProviderId),
      });
      outcome(result.available, result.message ?? null, getSttOnlineApiKeyFromMemory(keyId ?? resolveSttApiKeyIdForProvider(f.olProviderId)) !== null);
      if (result.available) {
        const storedNow = persistExternalSttOnlineRuntimeConfig(draft);
        markSttConnectionVerified(storedNow);
        syncSttOnlineProviderProfileFromActive(storedNow);
        setSttOnlineApiKeyInMemory(null);
        setSttOnlineApiSecretInMemory(null);
        rerunCheck();
        toast.success(`在线 STT 可达（约 ${typeof result.latencyMs === 'number' ? Math.round(result.latencyMs) : '?'} ms）`);
      } else {
        toast.error(formatSttProbeFailureMessage(result));
      }
      fireChanged();
      return result.available;
    } catch (err) {
      // What failed before the probe (a key to save, a key missing) rested on no stored key.
      outcome(false, failureText(err), false);
      toast.error(failureText(err));
      return false;
    } finally {
      // A key stored on the way is stored whatever the probe said: the key line reads the store again.
      rerunCheck();
      await waitMinVisibleBusy(started);
      setProbeBusy(false);
    }
  };

  const saveOnlineStt = async (): Promise<boolean> => {
    const f = formRef.current;
    forgetProbe();
    setSaveBusy(true);
    let next: EnvOnlineSttFormFields;
    try {
      let keyId = f.savedApiKeyId;
      let secretId = f.savedApiSecretId;
      const d = getSttOnlineProviderDefinition(f.olProviderId);
      const typedUrl = typedEndpoint(f);
      if (typedUrl) assertValidEndpoint(typedUrl);
      if (f.olApiKey.trim()) {
        keyId = await saveKey(resolveSttApiKeyIdForProvider(f.olProviderId), f.olApiKey.trim());
        clearSttConnectionVerified();
      }
      if (d?.requiresApiSecret && f.olApiSecret.trim()) {
        secretId = await saveKey(IFLYTEK_STT_API_SECRET_ID, f.olApiSecret.trim());
        clearSttConnectionVerified();
      }
      if (!keyId) throw new Error(`请先填写 ${providerKeyLabel(d)}，再点击保存在线配置。`);
      if (d?.requiresApiSecret && !secretId && getSttOnlineApiSecretFromMemory(null) === null) throw new Error('请先填写 APISecret，再点击保存在线配置。');
      persistExternalSttOnlineRuntimeConfig(buildOnlineSttDraftRuntimeConfig({ ...f, savedApiKeyId: keyId, savedApiSecretId: secretId }));
      setSttOnlineApiKeyInMemory(null);
      if (f.olApiSecret.trim()) setSttOnlineApiSecretInMemory(null);
      next = { ...f, savedApiKeyId: keyId, savedApiSecretId: secretId, olApiKey: '', olApiSecret: f.olApiSecret.trim() ? '' : f.olApiSecret };
      setForm(next);
      rerunCheck();
      fireChanged();
      toast.info('已保存，正在探测连接…');
    } catch (err) {
      toast.error(failureText(err));
      setSaveBusy(false);
      return false;
    }
    setSaveBusy(false);
    const ok = await probeWith(next, true);
    notifyOnlineSttSettingsSaved();
    return ok;
  };

  const clearSavedApiKey = async () => {
    const f = formRef.current;
    const c = readExternalSttOnlineRuntimeConfigFromStorage();
    if (!f.savedApiKeyId && !f.savedApiSecretId && !c.apiKeyId && !c.apiSecretId) return;
    const ids = new Set<string>([
      DEFAULT_STT_API_KEY_ID,
      IFLYTEK_STT_API_KEY_ID,
      IFLYTEK_STT_API_SECRET_ID,
      resolveSttApiKeyIdForProvider(f.olProviderId),
      ...[resolveSttApiSecretIdForProvider(f.olProviderId), f.savedApiKeyId, f.savedApiSecretId, c.apiKeyId, c.apiSecretId]
        .map((x) => normalizeSttApiKeyId(x ?? ''))
        .filter((x): x is string => !!x),
    ]);
    for (const id of ids) {
      await sttDeleteApiKey(id).catch(() => undefined);
      invalidateSttVerificationsForKeyId(id);
    }
    persistExternalSttOnlineRuntimeConfig(buildOnlineSttDraftRuntimeConfig({ ...f, savedApiKeyId: undefined, savedApiSecretId: undefined }), {
      clearApiKeyId: true,
      clearApiSecretId: true,
    });
    clearSttOnlineProviderProfileCredentials(f.olProviderId);
    setSttOnlineApiKeyInMemory(null);
    setSttOnlineApiSecretInMemory(null);
    clearSttConnectionVerified();
    setForm({ ...f, olApiKey: '', olApiSecret: '', savedApiKeyId: undefined, savedApiSecretId: undefined });
    forgetProbe();
    rerunCheck();
    fireChanged();
    toast.success('已清除本地保存的密钥。');
  };

  const onProviderChange = (to: SttOnlineProviderId) => {
    const f = formRef.current;
    if (to === f.olProviderId) return;
    setSttOnlineApiKeyInMemory(null);
    setSttOnlineApiSecretInMemory(null);
    forgetProbe();
    const incoming = switchSttOnlineProviderActive(f.olProviderId, to, buildOnlineSttDraftRuntimeConfig(f));
    setForm(formFromConfig(incoming));
    rerunCheck();
    fireChanged();
  };

  return {
    form,
    patch,
    setTimeoutSec: (v: number) => patch({ olTimeoutSec: clampSttOnlineTimeoutSec(v) }),
    setAccent: (v: string) => patch({ olAccent: normalizeXunfeiAccent(v) }),
    presentation,
    keyLabel,
    definition: def,
    probeBusy,
    saveBusy,
    disabled: o.busy || probeBusy || saveBusy,
    keychainChecking,
    keychainReady,
    onProviderChange,
    clearSavedApiKey,
    saveOnlineStt,
    probeOnlineStt: () => probeWith(formRef.current, false),
  };
}
