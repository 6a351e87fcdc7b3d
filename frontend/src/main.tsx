// The entry: the page bridge, then (inside the shell) the calls that start-up
// and the first screen wait for, sent before the rest of the page is loaded
// and evaluated (startApp, with React and every screen, is its own module,
// fetched beside this one): the shell's capabilities, the build information,
// the model pack's seeding check and the library's first read.
import { isShellRuntime } from './config/env';
import { startBundledSeedGateOnce } from './features/localAsr';
import { runningAppBuildInfo } from './ipc/appInfoApi';
import { installPageBridge } from './ipc/bridge';
import { bootstrapShellCapabilities } from './services/shellCapabilities';
import { startLibraryPrefetch } from './services/welcome/startupLibraryPrefetch';
import type { StartupCalls } from './startApp';
import './styles/index.css';

installPageBridge();

let calls: StartupCalls | null = null;
if (isShellRuntime()) {
  calls = { capabilities: bootstrapShellCapabilities(), buildInfo: runningAppBuildInfo(), sentAt: performance.now() };
  calls.buildInfo.catch(() => undefined);
  startBundledSeedGateOnce();
  startLibraryPrefetch();
}

import('./startApp')
  .then((m) => m.startApp(calls))
  .catch((err: unknown) => {
    console.error('[startup] failed', err);
  });
