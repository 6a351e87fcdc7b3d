// Start-up, in order: appearance, the close guard, developer aids, then
// (inside the shell) the style nonce, the start-up log lines and the shell's
// capabilities; then the frame.
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { AppErrorBoundary } from './components/AppErrorBoundary';
import { isShellRuntime } from './config/env';
import { runningAppBuildInfo } from './ipc/appInfoApi';
import { installPageBridge } from './ipc/bridge';
import { ensureAppWindowCloseGuardRegistered } from './services/appWindowCloseGuard';
import { installDeveloperAids } from './components/editor/devAids';
import { logReleaseFrontendProbe, logRuntimeParityBootstrap } from './services/runtimeParity';
import { bootstrapShellCapabilities } from './services/shellCapabilities';
import { startLibraryPrefetch } from './services/welcome/startupLibraryPrefetch';
import { initOfficeShellTheme } from './services/ui/officeShellTheme';
import { initUiDisplayScale } from './services/ui/uiDisplayScale';
import { bootstrapCspStyleNonce } from './utils/cspNonceStyleRegistry';
import './styles/index.css';

async function start(): Promise<void> {
  installPageBridge();
  initOfficeShellTheme();
  initUiDisplayScale();
  ensureAppWindowCloseGuardRegistered();
  installDeveloperAids();

  const rootElement = document.getElementById('root');
  if (!rootElement) throw new Error('Velto start-up: the element "root" is missing from index.html');

  if (isShellRuntime()) {
    // The start-up steps are awaited in order, but their calls and the
    // library's first read travel together instead of one after another;
    // the calls the first render waits for go out first.
    const capabilities = bootstrapShellCapabilities();
    const buildInfo = runningAppBuildInfo();
    buildInfo.catch(() => undefined);
    startLibraryPrefetch();
    await bootstrapCspStyleNonce();
    logReleaseFrontendProbe();
    await capabilities;
    await logRuntimeParityBootstrap(buildInfo);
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

void start().catch((err: unknown) => {
  console.error('[startup] failed', err);
});
