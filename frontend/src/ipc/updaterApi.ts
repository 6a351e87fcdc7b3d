// The shell's self-updater: check the release document, then download,
// verify and install a newer version, and restart into it.
import { Channel } from './bridge';
import { invoke } from './invoke';

/** An offered update; `rid` names it in the later calls. */
export interface AppUpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  /** Release notes. */
  body: string | null;
  rawJson: unknown;
}

export type AppUpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** Null when the running version is the newest. Rejects with the updater's error text. */
export function checkAppUpdate(timeoutMs: number): Promise<AppUpdateHandle | null> {
  return invoke<AppUpdateHandle | null>('plugin:updater|check', { timeout: timeoutMs });
}

/** Downloads, verifies the signature and installs; restart afterwards with `restartApp`. */
export async function downloadAndInstallAppUpdate(
  update: AppUpdateHandle,
  onEvent?: (e: AppUpdateDownloadEvent) => void,
): Promise<void> {
  const channel = new Channel<AppUpdateDownloadEvent>(onEvent);
  try {
    await invoke<void>('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

/** Restarts the application (after an installed update: into the new version). */
export async function restartApp(): Promise<void> {
  await invoke<void>('plugin:process|restart', {});
}
