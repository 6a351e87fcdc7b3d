// In-app updates through the shell's self-updater: version rules, the check,
// the install with its restart, and the user texts of each failure.
import { isShellRuntime } from '../config/env';
import { commandErrorMessage } from '../ipc/commandError';
import {
  checkAppUpdate,
  downloadAndInstallAppUpdate as downloadAndInstallWithUpdater,
  restartApp,
  type AppUpdateHandle,
} from '../ipc/updaterApi';

export const MIN_IN_APP_UPDATE_VERSION = '0.1.2';
/** The repeat after the launch check: three days. */
export const APP_UPDATE_REPEAT_MS = 259_200_000;
export const APP_UPDATE_CHECK_TIMEOUT_MS = 30_000;
export const APP_UPDATE_NOTES_MAX_CHARS = 500;

const DEFAULT_UPDATE_ENDPOINT = 'https://updates.tarnowelde.studio/velto/latest.json';

/** The update server's host name: the same build setting as the updater's endpoint. */
export function updateServerHost(endpoint: string | undefined = import.meta.env.VITE_VELTO_UPDATER_ENDPOINT as string | undefined): string {
  for (const candidate of [endpoint, DEFAULT_UPDATE_ENDPOINT]) {
    try {
      if (candidate) return new URL(candidate).hostname;
    } catch {
      // the next candidate
    }
  }
  return 'updates.tarnowelde.studio';
}

function versionParts(text: string): number[] {
  let t = text.trim().replace(/^[vV]/, '');
  const plus = t.indexOf('+');
  if (plus >= 0) t = t.slice(0, plus);
  const dash = t.indexOf('-');
  if (dash >= 0) t = t.slice(0, dash);
  const parts = t.split('.').map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  while (parts.length < 3) parts.push(0);
  return parts.slice(0, 3);
}

/** 1, -1 or 0; build and pre-release suffixes are ignored. */
export function compareSemver(a: string, b: string): number {
  const x = versionParts(a);
  const y = versionParts(b);
  for (let i = 0; i < 3; i += 1) {
    const xi = x[i] ?? 0;
    const yi = y[i] ?? 0;
    if (xi !== yi) return xi > yi ? 1 : -1;
  }
  return 0;
}

export function isAppUpdateSupportedForVersion(version: string): boolean {
  return compareSemver(version, MIN_IN_APP_UPDATE_VERSION) >= 0;
}

export const appUpdateUnsupportedMessage =
  '当前版本不支持应用内更新。请从 GitHub Release 手动安装 0.1.2 或更高版本后再使用「检查更新」。';

/** The user text of an updater failure, chosen by words of its text. */
export function mapAppUpdateError(errorText: string, host: string = updateServerHost()): string {
  const lower = errorText.toLowerCase();
  if (lower.includes('signature') || lower.includes('sign')) return '更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。';
  if (['network', 'fetch', 'timeout', 'connection'].some((w) => lower.includes(w))) {
    return `无法连接更新服务器（${host}），请检查网络后重试。`;
  }
  if (lower.includes('404') || lower.includes('not found')) return '未找到更新清单，请稍后再试或从 GitHub Release 手动下载。';
  return errorText.trim() || '检查更新失败，请稍后再试。';
}

export type AppUpdateCheckResult =
  | { kind: 'unsupported' }
  | { kind: 'up-to-date' }
  | { kind: 'available'; update: AppUpdateHandle; version: string; notes: string | null }
  | { kind: 'error'; message: string };

/** The first 500 characters of the release notes, or none. */
export function appUpdateNotesExcerpt(body: string | null | undefined): string | null {
  if (typeof body !== 'string' || body.trim() === '') return null;
  const chars = Array.from(body);
  return chars.length > APP_UPDATE_NOTES_MAX_CHARS ? chars.slice(0, APP_UPDATE_NOTES_MAX_CHARS).join('') : body;
}

export async function checkForAppUpdate(runningVersion: string): Promise<AppUpdateCheckResult> {
  if (!isShellRuntime() || !isAppUpdateSupportedForVersion(runningVersion)) return { kind: 'unsupported' };
  try {
    const update = await checkAppUpdate(APP_UPDATE_CHECK_TIMEOUT_MS);
    if (!update) return { kind: 'up-to-date' };
    return { kind: 'available', update, version: update.version, notes: appUpdateNotesExcerpt(update.body) };
  } catch (err) {
    return { kind: 'error', message: mapAppUpdateError(commandErrorMessage(err)) };
  }
}

/** Download, signature check and install; then the process restarts into the new version. */
export async function downloadAndInstallAppUpdate(update: AppUpdateHandle): Promise<void> {
  await downloadAndInstallWithUpdater(update);
  await restartApp();
}

export function shouldRunBackgroundAppUpdateCheck(s: { dialogOpen: boolean; downloadBusy: boolean }): boolean {
  return !s.dialogOpen && !s.downloadBusy;
}
