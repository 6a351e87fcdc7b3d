import { describe, expect, it } from 'vitest';
import type { AppBuildInfo } from '../../ipc/types/app';
import { aboutBuildLines, formatBuildInfoForClipboard, platformLabel } from './appBuildInfoText';

const info: AppBuildInfo = {
  productName: 'Velto',
  version: '1.0.0',
  identifier: 'studio.tarnowelde.velto',
  platformOs: 'linux',
  platformArch: 'x86_64',
  shellProfile: 'release',
  asrShellManaged: true,
  bundledSidecarBuild: null,
  appDataRoot: '/data',
  dbPath: null,
};

describe('about texts', () => {
  it.each([
    ['windows', 'x86_64', 'Windows（64 位 x86）'],
    ['macos', 'aarch64', 'macOS（Apple 芯片）'],
    ['linux', 'aarch64', 'Linux（ARM 64 位）'],
    ['linux', 'x86', 'Linux（32 位 x86）'],
    ['freebsd', 'riscv64', 'freebsd（riscv64）'],
  ])('%s %s → %s', (os, arch, label) => {
    expect(platformLabel(os, arch)).toBe(label);
  });

  it('lists the build lines, leaving out what is unknown', () => {
    expect(aboutBuildLines(info)).toEqual([
      'Velto · 版本 1.0.0',
      '应用标识：studio.tarnowelde.velto',
      '运行环境：Linux（64 位 x86） · 壳 release',
      '侧车托管：应用内置（release）',
      '数据目录：/data',
    ]);
  });

  it('copies the build-info keys, each line ended', () => {
    expect(formatBuildInfoForClipboard(info)).toBe(
      'velto-desktop 1.0.0\nplatform: linux x86_64\nidentifier: studio.tarnowelde.velto\nshell_profile: release\nasr_shell_managed: true\nbundled_sidecar_build: (none)\napp_data_root: /data\ndb_path: (unknown)\n',
    );
  });
});
