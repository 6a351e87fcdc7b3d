// Version, build information, licences and the shipped user guide.
import { currentShellTransport } from '../config/env';
import { servedPageToken } from './bridge';
import { invoke } from './invoke';
import type { AppBuildInfo, ThirdPartyLicenses } from './types/app';

export function fetchAppVersion(): Promise<string> {
  return invoke<string>('app_version');
}

export function fetchAppBuildInfo(): Promise<AppBuildInfo> {
  return invoke<AppBuildInfo>('app_build_info');
}

// The page's one answer (or the question on its way).
let running: Promise<AppBuildInfo> | null = null;

/**
 * The running build's information, asked once per page: it cannot change
 * while the page lives, so the start-up steps, the launch update check and
 * the About page share one answer. A failed read is asked again by the next
 * caller.
 */
export function runningAppBuildInfo(): Promise<AppBuildInfo> {
  if (running) return running;
  const asked = fetchAppBuildInfo();
  running = asked;
  asked.catch(() => {
    if (running === asked) running = null;
  });
  return asked;
}

export function readThirdPartyLicenses(): Promise<ThirdPartyLicenses> {
  return invoke<ThirdPartyLicenses>('read_third_party_licenses');
}

/** Where the served application answers the shipped guide (the token rides along for cookie-less pages). */
export function servedUserGuideUrl(): string {
  const token = servedPageToken();
  return `/__guide${token ? `?token=${encodeURIComponent(token)}` : ''}`;
}

/**
 * Opens the shipped user guide: with the desktop's viewer in the window, in
 * a new browser tab in served mode (the application's machine may have no
 * one to look at it). The tab opens before any await, inside the click.
 */
export async function openBundledUserGuide(): Promise<void> {
  if (currentShellTransport() === 'served') {
    window.open(servedUserGuideUrl(), '_blank', 'noopener');
    return;
  }
  await invoke<void>('open_bundled_user_guide');
}
