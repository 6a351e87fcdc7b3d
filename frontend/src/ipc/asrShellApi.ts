// What the shell itself does about the installation's ASR companion.
import { invoke } from './invoke';

/** True when the application starts and supervises the installation's companion. */
export function fetchAsrAppManagesBundledSidecar(): Promise<boolean> {
  return invoke<boolean>('asr_app_manages_bundled_sidecar');
}
