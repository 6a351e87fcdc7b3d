// The rest of start-up, in its own module so that the entry's first calls
// leave before this code (React and every screen) is evaluated: appearance,
// the close guard, developer aids, then (inside the shell) the style nonce,
// the start-up log lines and the shell's capabilities; then the frame.
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { AppErrorBoundary } from './components/AppErrorBoundary';
import { isShellRuntime } from './config/env';
import { whenBundledSeedGateChecked } from './features/localAsr';
import type { AppBuildInfo } from './ipc/types/app';
import { ensureAppWindowCloseGuardRegistered } from './services/appWindowCloseGuard';
import { installDeveloperAids } from './components/editor/devAids';
import { logReleaseFrontendProbe, logRuntimeParityBootstrap } from './services/runtimeParity';
import { libraryPrefetchSettled } from './services/welcome/startupLibraryPrefetch';
import { initOfficeShellTheme } from './services/ui/officeShellTheme';
import { initUiDisplayScale } from './services/ui/uiDisplayScale';
import { bootstrapCspStyleNonce } from './utils/cspNonceStyleRegistry';

/** What the entry already asked for, and when: the shell's capabilities and the build information. */
export interface StartupCalls {
  capabilities: Promise<boolean>;
  buildInfo: Promise<AppBuildInfo>;
  sentAt: number;
}

// The first render waits this long at most (from the entry's calls) for the
// model pack's check and the library's first read: with their answers in it
// shows the workspace and the ledger's rows at once instead of in later
// renders and frames; a slower answer is not waited for.
const FIRST_RENDER_READS_WAIT_MS = 100;

function readsOrDeadline(sentAt: number): Promise<unknown> {
  const left = sentAt + FIRST_RENDER_READS_WAIT_MS - performance.now();
  if (left <= 0) return Promise.resolve();
  let timer: ReturnType<typeof setTimeout> | undefined;
  return Promise.race([
    Promise.all([whenBundledSeedGateChecked(), libraryPrefetchSettled()]),
    new Promise((resolve) => (timer = setTimeout(resolve, left))),
  ]).finally(() => clearTimeout(timer));
}

export async function startApp(calls: StartupCalls | null): Promise<void> {
  initOfficeShellTheme();
  initUiDisplayScale();
  ensureAppWindowCloseGuardRegistered();
  installDeveloperAids();

  const rootElement = document.getElementById('root');
  if (!rootElement) throw new Error('Velto start-up: the element "root" is missing from index.html');

  if (isShellRuntime() && calls) {
    await bootstrapCspStyleNonce();
    logReleaseFrontendProbe();
    await calls.capabilities;
    await logRuntimeParityBootstrap(calls.buildInfo);
    await readsOrDeadline(calls.sentAt);
  }

  // Rendered now rather than in a scheduler task, so the first frame does not
  // wait behind the library's replies and other tasks queued meanwhile.
  const root = createRoot(rootElement);
  flushSync(() =>
    root.render(
      <StrictMode>
        <AppErrorBoundary>
          <App />
        </AppErrorBoundary>
      </StrictMode>,
    ),
  );
}
