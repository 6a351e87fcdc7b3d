// Whether the application itself manages the installation's ASR companion
// (the release set-up); read once at start-up.
import { isShellRuntime } from '../config/env';
import { fetchAsrAppManagesBundledSidecar } from '../ipc/asrShellApi';

let managesBundledSidecar: boolean | null = null;
let pending: Promise<boolean> | null = null;

/** One shared call; a failed call counts as false (development texts). */
export function bootstrapShellCapabilities(): Promise<boolean> {
  if (managesBundledSidecar !== null) return Promise.resolve(managesBundledSidecar);
  if (!isShellRuntime()) {
    managesBundledSidecar = false;
    return Promise.resolve(false);
  }
  if (!pending) {
    pending = fetchAsrAppManagesBundledSidecar()
      .then(
        (v) => v === true,
        () => false,
      )
      .then((v) => {
        managesBundledSidecar = v;
        pending = null;
        return v;
      });
  }
  return pending;
}

/** The flag after start-up; false outside the shell or while unknown. */
export function readShellManagesBundledSidecarSync(): boolean {
  return managesBundledSidecar === true;
}

/** For tests: back to unknown. */
export function resetShellCapabilitiesForTests(): void {
  managesBundledSidecar = null;
  pending = null;
}
