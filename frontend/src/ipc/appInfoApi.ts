// Version, build information, licences and the shipped user guide.
import { invoke } from './invoke';
import type { AppBuildInfo, ThirdPartyLicenses } from './types/app';

export function fetchAppVersion(): Promise<string> {
  return invoke<string>('app_version');
}

export function fetchAppBuildInfo(): Promise<AppBuildInfo> {
  return invoke<AppBuildInfo>('app_build_info');
}

export function readThirdPartyLicenses(): Promise<ThirdPartyLicenses> {
  return invoke<ThirdPartyLicenses>('read_third_party_licenses');
}

export async function openBundledUserGuide(): Promise<void> {
  await invoke<void>('open_bundled_user_guide');
}
