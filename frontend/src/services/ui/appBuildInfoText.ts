// The About page's texts made from the build information.
import type { AppBuildInfo } from '../../ipc/types/app';

const OS_LABELS: Readonly<Record<string, string>> = { macos: 'macOS', windows: 'Windows', linux: 'Linux' };

function archLabel(os: string, arch: string): string {
  switch (arch) {
    case 'x86_64':
      return '64 位 x86';
    case 'x86':
      return '32 位 x86';
    case 'aarch64':
      // Apple's chips are ARM; elsewhere an ARM machine is named as such.
      return os === 'macos' ? 'Apple 芯片' : 'ARM 64 位';
    default:
      return arch;
  }
}

/** "Linux（64 位 x86）". */
export function platformLabel(os: string, arch: string): string {
  return `${OS_LABELS[os] ?? os}（${archLabel(os, arch)}）`;
}

export function aboutBuildLines(info: AppBuildInfo): string[] {
  const lines = [
    `${info.productName} · 版本 ${info.version}`,
    `应用标识：${info.identifier}`,
    `运行环境：${platformLabel(info.platformOs, info.platformArch)} · 壳 ${info.shellProfile}`,
  ];
  if (info.bundledSidecarBuild) lines.push(`内置侧车构建：${info.bundledSidecarBuild}`);
  lines.push(`侧车托管：${info.asrShellManaged ? '应用内置（release）' : '外置 / dev 源码'}`);
  if (info.appDataRoot) lines.push(`数据目录：${info.appDataRoot}`);
  return lines;
}

/** The same keys as build-info.txt in the diagnostics bundle, one per line. */
export function formatBuildInfoForClipboard(info: AppBuildInfo): string {
  return [
    `velto-desktop ${info.version}`,
    `platform: ${info.platformOs} ${info.platformArch}`,
    `identifier: ${info.identifier}`,
    `shell_profile: ${info.shellProfile}`,
    `asr_shell_managed: ${info.asrShellManaged ? 'true' : 'false'}`,
    `bundled_sidecar_build: ${info.bundledSidecarBuild ?? '(none)'}`,
    `app_data_root: ${info.appDataRoot ?? '(unknown)'}`,
    `db_path: ${info.dbPath ?? '(unknown)'}`,
  ]
    .map((l) => `${l}\n`)
    .join('');
}
