// Online speech-to-text probes.

export type SttProbeState =
  | 'available'
  | 'unconfigured'
  | 'unauthorized'
  | 'forbidden'
  | 'method-not-allowed'
  | 'http-error'
  | 'timeout'
  | 'network-error'
  | 'disabled'
  | 'aborted'
  | 'unknown-error';

export interface ExternalSttOnlineHealthCheckResult {
  state: SttProbeState | string;
  available: boolean;
  endpoint?: string;
  status?: number;
  message?: string;
  latencyMs?: number;
}

/** What the enabled glossary terms will send as hot words (`glossary_hotwords_preview`). */
export interface GlossaryHotwordsPreview {
  enabledEntryCount: number;
  termCount: number;
  includedTermCount: number;
  droppedTermCount: number;
  joinedCharCount: number;
  submittedCharCount: number;
  maxChars: number;
  truncated: boolean;
  preview: string;
}
