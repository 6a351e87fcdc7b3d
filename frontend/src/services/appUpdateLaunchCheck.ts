// The automatic update check: once when the application frame first mounts
// (inside the shell), then every three days in the background. An offered
// update opens the confirmation dialog; the install downloads, verifies,
// installs and restarts.
import { createStore } from 'zustand/vanilla';
import { runningAppBuildInfo } from '../ipc/appInfoApi';
import { commandErrorMessage } from '../ipc/commandError';
import type { AppUpdateHandle } from '../ipc/updaterApi';
import {
  APP_UPDATE_REPEAT_MS,
  checkForAppUpdate,
  downloadAndInstallAppUpdate,
  mapAppUpdateError,
  shouldRunBackgroundAppUpdateCheck,
  type AppUpdateCheckResult,
} from './appUpdate';
import { toast } from './ui/toast';

export interface AppUpdateLaunchState {
  launchCheckRan: boolean;
  dialogOpen: boolean;
  busy: boolean;
  version: string | null;
  notes: string | null;
  pending: AppUpdateHandle | null;
}

export const appUpdateLaunchStore = createStore<AppUpdateLaunchState>()(() => ({
  launchCheckRan: false,
  dialogOpen: false,
  busy: false,
  version: null,
  notes: null,
  pending: null,
}));

export interface AppUpdateLaunchDeps {
  readVersion(): Promise<string>;
  check(version: string): Promise<AppUpdateCheckResult>;
  install(update: AppUpdateHandle): Promise<void>;
  showError(message: string): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(id: unknown): void;
}

const liveDeps: AppUpdateLaunchDeps = {
  readVersion: async () => (await runningAppBuildInfo()).version,
  check: checkForAppUpdate,
  install: downloadAndInstallAppUpdate,
  showError: (m) => void toast.error(m),
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id as ReturnType<typeof setInterval>),
};

// The launch check runs once per page: its ports (tests swap them), whether
// the frame is mounted, whether the check ran, and its timer.
const launch: {
  deps: AppUpdateLaunchDeps;
  mounted: boolean;
  launchDone: boolean;
  runningVersion: string | null;
  timer: unknown;
} = {
  deps: liveDeps,
  mounted: false,
  launchDone: false,
  runningVersion: null,
  timer: null,
};

function offer(r: Extract<AppUpdateCheckResult, { kind: 'available' }>): void {
  const s = appUpdateLaunchStore.getState();
  if (s.dialogOpen || s.busy) return;
  appUpdateLaunchStore.setState({ dialogOpen: true, pending: r.update, version: r.version, notes: r.notes });
}

async function backgroundTick(): Promise<void> {
  const s = appUpdateLaunchStore.getState();
  if (!shouldRunBackgroundAppUpdateCheck({ dialogOpen: s.dialogOpen, downloadBusy: s.busy }) || launch.runningVersion === null) return;
  try {
    const r = await launch.deps.check(launch.runningVersion);
    if (!launch.mounted) return;
    if (r.kind === 'available') offer(r);
    else if (r.kind === 'error') console.warn('[app-update] background check failed:', r.message);
  } catch (err) {
    console.warn('[app-update] background check failed', err);
  }
}

function startTimer(): void {
  if (launch.timer !== null || !launch.mounted || !launch.launchDone) return;
  launch.timer = launch.deps.setInterval(() => void backgroundTick(), APP_UPDATE_REPEAT_MS);
}

async function launchCheck(): Promise<void> {
  try {
    launch.runningVersion = await launch.deps.readVersion();
    const r = await launch.deps.check(launch.runningVersion);
    if (launch.mounted) {
      if (r.kind === 'available') offer(r);
      else if (r.kind === 'error') launch.deps.showError(r.message);
    }
  } catch (err) {
    console.warn('[app-update] launch check failed', err);
  } finally {
    launch.launchDone = true;
    startTimer();
  }
}

/** The frame mounted: the launch check runs once per page; the timer runs while mounted. */
export function mountAppUpdateLaunchCheck(): () => void {
  launch.mounted = true;
  if (!appUpdateLaunchStore.getState().launchCheckRan) {
    appUpdateLaunchStore.setState({ launchCheckRan: true });
    void launchCheck();
  } else {
    startTimer();
  }
  return () => {
    launch.mounted = false;
    if (launch.timer !== null) launch.deps.clearInterval(launch.timer);
    launch.timer = null;
  };
}

/** "稍后": the next background check may offer it again. */
export function dismissAppUpdate(): void {
  if (appUpdateLaunchStore.getState().busy) return;
  appUpdateLaunchStore.setState({ dialogOpen: false, pending: null, version: null, notes: null });
}

/** "下载并安装": on success the process restarts; a failure keeps the dialog open. */
export async function confirmAppUpdate(): Promise<void> {
  const s = appUpdateLaunchStore.getState();
  if (!s.pending || s.busy) return;
  appUpdateLaunchStore.setState({ busy: true });
  try {
    await launch.deps.install(s.pending);
  } catch (err) {
    launch.deps.showError(mapAppUpdateError(commandErrorMessage(err)));
    appUpdateLaunchStore.setState({ busy: false });
  }
}

export function setAppUpdateLaunchDepsForTests(d: Partial<AppUpdateLaunchDeps> | null): void {
  launch.deps = d ? { ...liveDeps, ...d } : liveDeps;
  launch.mounted = false;
  launch.launchDone = false;
  launch.runningVersion = null;
  launch.timer = null;
  appUpdateLaunchStore.setState({ launchCheckRan: false, dialogOpen: false, busy: false, version: null, notes: null, pending: null });
}
