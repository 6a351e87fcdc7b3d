// Application-level payloads.

export interface AppBuildInfo {
  productName: string;
  version: string;
  identifier: string;
  platformOs: string;
  platformArch: string;
  shellProfile: string;
  asrShellManaged: boolean;
  bundledSidecarBuild: string | null;
  appDataRoot: string | null;
  dbPath: string | null;
}

export interface ThirdPartyLicenses {
  notices: string;
  licenseTexts: string;
}

export type DesktopUiLogLevel = 'INFO' | 'WARN' | 'ERROR';
