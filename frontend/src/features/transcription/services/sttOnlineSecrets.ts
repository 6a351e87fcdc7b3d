// The one API key and one APISecret of the running application. They live
// in page memory only (and in the bridge of the run that needs them): never
// in storage, logs, toasts or errors.
import { sttReadApiKey } from '../../../ipc/sttApi';

export const STT_ONLINE_RUNTIME_CHANGED_EVENT = 'velto:stt-online-runtime-changed';
export const STT_CONNECTION_VERIFIED_EVENT = 'velto:stt-connection-verified';

// Each value is held with the key id it was saved or read under: it is given
// out only for that id, so a key never goes with another id's request.
interface HeldSecret {
  value: string;
  id: string | null;
}
// The online service's key and secret, held in memory for this page only.
const heldSecrets: {
  apiKey: HeldSecret | null;
  apiSecret: HeldSecret | null;
} = {
  apiKey: null,
  apiSecret: null,
};

export function dispatchSttEvent(name: string): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
}

function held(value: string | null, id: string | null | undefined): HeldSecret | null {
  return value && value.trim() !== '' ? { value, id: id ?? null } : null;
}

function same(a: HeldSecret | null, b: HeldSecret | null): boolean {
  return a === b || (!!a && !!b && a.value === b.value && a.id === b.id);
}

/** Holds a key for the id it was stored under (null forgets it). */
export function setSttOnlineApiKeyInMemory(key: string | null, keyId?: string | null): void {
  const next = held(key, keyId);
  if (same(next, heldSecrets.apiKey)) return;
  heldSecrets.apiKey = next;
  dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT);
}

export function setSttOnlineApiSecretInMemory(secret: string | null, secretId?: string | null): void {
  const next = held(secret, secretId);
  if (same(next, heldSecrets.apiSecret)) return;
  heldSecrets.apiSecret = next;
  dispatchSttEvent(STT_ONLINE_RUNTIME_CHANGED_EVENT);
}

/** The key held for `keyId`; without an id, whichever key is held. */
export function getSttOnlineApiKeyFromMemory(keyId?: string | null): string | null {
  if (!heldSecrets.apiKey) return null;
  return keyId === undefined || heldSecrets.apiKey.id === keyId ? heldSecrets.apiKey.value : null;
}

export function getSttOnlineApiSecretFromMemory(secretId?: string | null): string | null {
  if (!heldSecrets.apiSecret) return null;
  return secretId === undefined || heldSecrets.apiSecret.id === secretId ? heldSecrets.apiSecret.value : null;
}

const pending = new Map<string, Promise<boolean>>();

/** Reads the key stored under `keyId` into memory unless it is held already; concurrent callers share the read. */
export function loadSecretForSession(
  slot: 'key' | 'secret',
  keyId: string | null,
): Promise<boolean> {
  const current = slot === 'key' ? heldSecrets.apiKey : heldSecrets.apiSecret;
  if (current !== null && keyId !== null && current.id === keyId) return Promise.resolve(true);
  if (!keyId) return Promise.resolve(false);
  const tag = `${slot}:${keyId}`;
  const running = pending.get(tag);
  if (running) return running;
  const p = sttReadApiKey(keyId)
    .then(
      (value) => {
        if (typeof value !== 'string' || value.trim() === '') return false;
        if (slot === 'key') setSttOnlineApiKeyInMemory(value, keyId);
        else setSttOnlineApiSecretInMemory(value, keyId);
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
  heldSecrets.apiKey = null;
  heldSecrets.apiSecret = null;
  pending.clear();
}
