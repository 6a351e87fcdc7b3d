// The main window's close button: the shell asks, the page answers. The rules
// come from whichever bridge the workspace has installed at that moment.
import { isShellRuntime } from '../config/env';
import { listen, type Unlisten } from '../ipc/bridge';
import { respondToCloseRequest } from '../ipc/shellApi';
import { fillPageSlot, pageSlot, type AppWindowCloseGuardBridge } from './pageSlots';

export const CLOSE_REQUESTED_EVENT = 'velto://close-requested';

export type { AppWindowCloseGuardBridge };

// The page listens to the shell's close request once.
let registration: Unlisten | null = null;

/** Installs the workspace's close rules until the release. */
export function setAppWindowCloseGuardBridge(next: AppWindowCloseGuardBridge): () => void {
  return fillPageSlot('appWindowCloseGuardBridge', next);
}

/** Whether a close request may proceed now; runs the bridge's callbacks. */
export function decideCloseRequest(): boolean {
  const b = pageSlot('appWindowCloseGuardBridge');
  if (!b) return true;
  if (b.isClosingAfterSave() || !b.shouldBlockClose()) {
    b.onAllowClose?.();
    return true;
  }
  b.onBlocked();
  return false;
}

async function handleCloseRequested(): Promise<void> {
  let allow = true;
  try {
    allow = decideCloseRequest();
  } catch (err) {
    console.error('[close-guard] close request handler failed', err);
  }
  try {
    await respondToCloseRequest(allow);
  } catch (err) {
    console.error('[close-guard] close response failed', err);
  }
}

/** Registers the one close-request handler (inside the shell, once per page). */
export function ensureAppWindowCloseGuardRegistered(): void {
  if (registration || !isShellRuntime()) return;
  try {
    registration = listen(CLOSE_REQUESTED_EVENT, () => {
      void handleCloseRequested();
    });
  } catch (err) {
    registration = null; // the next call registers again
    console.error('[close-guard] registration failed', err);
  }
}
