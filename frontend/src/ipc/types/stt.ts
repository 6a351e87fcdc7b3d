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
