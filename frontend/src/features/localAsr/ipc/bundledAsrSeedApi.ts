// The installation's speech-model pack: its copy into the model cache, with
// progress events.
import { invoke } from '../../../ipc/invoke';

export interface BundledSeedResult {
  /** "seeded", "skipped_reseed" or "skipped_no_bundle". */
  status: string;
  importedBytes?: number;
  modelsRoot?: string;
  modelscopeCache?: string;
  packVersion?: number | string | null;
  bundleId?: string | null;
  seededAt?: string | null;
  skippedReseed?: boolean;
}

export interface BundledSeedProgressPayload {
  phase: string;
  copiedBytes: number;
  totalBytes: number;
  /** Within the phase, 0–100. */
  percent: number;
}

export function seedBundledAsrModels(): Promise<BundledSeedResult> {
  return invoke<BundledSeedResult>('seed_bundled_asr_models_if_needed');
}
