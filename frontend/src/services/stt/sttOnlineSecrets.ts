// The one API key and one APISecret of the running application. They live
// in page memory only (and in the bridge of the run that needs them): never
// in storage, logs, toasts or errors.
import { sttReadApiKey } from '../../ipc/sttApi';

export const STT_ONLINE_RUNTIME_CHANGED_EVENT = 'velto:stt-online-runtime-changed';
export const STT_CONNECTION_VERIFIED_EVENT = 'velto:stt-connection-verified';

let apiKey: string | null = null;
let apiSecret: string | null = null;

export function dispatchSttEvent(name: string): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
}

export function setSttOnlineApiKeyInMemory(key: string | null): void {
  const next = key && key.trim() !== '' ? key : null;
  if (next === apiKey) return;
  apiKey = next;
  dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT);
}

export function setSttOnlineApiSecretInMemory(secret: string | null): void {
  const next = secret && secret.trim() !== '' ? secret : null;
  if (next === apiSecret) return;
  apiSecret = next;
  dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT);
}

export function getSttOnlineApiKeyFromMemory(): string | null {
  return apiKey;
}

export function getSttOnlineApiSecretFromMemory(): string | null {
  return apiSecret;
}

const pending = new Map<string, Promise<boolean>>();

/** Reads a stored key into memory once; concurrent callers share the read. */
export function loadSecretForSession(
  slot: 'key' | 'secret',
  keyId: string | null,
): Promise<boolean> {
  if ((slot === 'key' ? apiKey : apiSecret) !== null) return Promise.resolve(true);
  if (!keyId) return Promise.resolve(false);
  const tag = `${slot}:${keyId}`;
  const running = pending.get(tag);
  if (running) return running;
  const p = sttReadApiKey(keyId)
    .then(
      (value) => {
        if (typeof value !== 'string' || value.trim() === '') return false;
        if (slot === 'key') setSttOnlineApiKeyInMemory(value);
        else setSttOnlineApiSecretInMemory(value);
        return true;
      },
      () => false,
    )
    .finally(() => pending.delete(tag));
  pending.set(tag, p);
  return p;
}

/** For tests. */
export function resetSttSecretsForTests(): void {
  apiKey = null;
  apiSecret = null;
  pending.clear();
}
