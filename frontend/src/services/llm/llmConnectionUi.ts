// What the settings page, the chip and the export dialog say about the
// language-model connection: missing, key lost, unverified or verified.
import { localSecretStoreReferenceMessage } from '../ui/secretReferenceMessage';
import { normalizeLlmApiKeyId } from './llmRuntimeStorage';

export type LlmConnectionUiStatus = 'missing' | 'keychain_missing' | 'unverified' | 'verified';

export interface LlmConnectionUiInput {
  local: boolean;
  /** A stored key reference; for the local server, a saved configuration. */
  hasKeyRef: boolean;
  hasTypedKey: boolean;
  /** The key-store check: null while it runs. */
  keychainPresent: boolean | null;
  hasMemoryKey: boolean;
  verified: boolean;
}

export function resolveLlmConnectionUiStatus(i: LlmConnectionUiInput): LlmConnectionUiStatus {
  if (i.local) {
    if (!i.hasKeyRef) return 'missing';
    return i.verified ? 'verified' : 'unverified';
  }
  if (!i.hasTypedKey && !i.hasKeyRef) return 'missing';
  if (i.keychainPresent === false && !i.hasTypedKey && !i.hasMemoryKey) return 'keychain_missing';
  return i.verified ? 'verified' : 'unverified';
}

export function llmExportPolishCapabilityBadge(status: LlmConnectionUiStatus, localUnreachable: boolean): string {
  if (localUnreachable) return '不可用';
  switch (status) {
    case 'missing':
      return '待配置';
    case 'keychain_missing':
      return '密钥异常';
    case 'unverified':
      return '待验证';
    default:
      return '可用';
  }
}

/** The key line under the key field; a corrupt id is shown as "default". */
export function llmKeychainReferenceMessage(id: string | null | undefined, present: boolean | null): string {
  return localSecretStoreReferenceMessage(normalizeLlmApiKeyId(id) ?? null, present);
}
