// Whether the application itself manages the installation's ASR companion
// (the release set-up); read once at start-up.
import { isShellRuntime } from '../config/env';
import { fetchAsrAppManagesBundledSidecar } from '../ipc/asrShellApi';

// Asked once per page: the shell's answer, or the question on its way.
const shellAnswer: {
  managesBundledSidecar: boolean | null;
  pending: Promise<boolean> | null;
} = {
  managesBundledSidecar: null,
  pending: null,
};

/** One shared call; a failed call counts as false (development texts). */
export function bootstrapShellCapabilities(): Promise<boolean> {
  if (shellAnswer.managesBundledSidecar !== null) return Promise.resolve(shellAnswer.managesBundledSidecar);
  if (!isShellRuntime()) {
    shellAnswer.managesBundledSidecar = false;
    return Promise.resolve(false);
  }
  if (!shellAnswer.pending) {
    shellAnswer.pending = fetchAsrAppManagesBundledSidecar()
      .then(
        (v) => v === true,
        () => false,
      )
      .then((v) => {
        shellAnswer.managesBundledSidecar = v;
        shellAnswer.pending = null;
        return v;
      });
  }
  return shellAnswer.pending;
}

/** The flag after start-up; false outside the shell or while unknown. */
export function readShellManagesBundledSidecarSync(): boolean {
  return shellAnswer.managesBundledSidecar === true;
}

/** For tests: back to unknown. */
export function resetShellCapabilitiesForTests(): void {
  shellAnswer.managesBundledSidecar = null;
  shellAnswer.pending = null;
}
