import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppBuildInfo } from '../ipc/types/app';
import { installFakeShell, settle, type FakeShell } from '../testing/fakeShell';
import { logReleaseFrontendProbe, logRuntimeParityBootstrap } from './runtimeParity';
import {
  bootstrapShellCapabilities,
  readShellManagesBundledSidecarSync,
  resetShellCapabilitiesForTests,
} from './shellCapabilities';
import { packagedOrDev } from './packagedUserHints';

const info: AppBuildInfo = {
  productName: 'Velto',
  version: '1.0.0',
  identifier: 'studio.tarnowelde.velto',
  platformOs: 'linux',
  platformArch: 'x86_64',
  shellProfile: 'release',
  asrShellManaged: true,
  bundledSidecarBuild: 'cpu-2024.1',
  appDataRoot: '/data/studio.tarnowelde.velto',
  dbPath: '/data/studio.tarnowelde.velto/velto.sqlite3',
};

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
  resetShellCapabilitiesForTests();
  document.head.innerHTML = '';
});

describe('logRuntimeParityBootstrap', () => {
  it.each<[string, Partial<AppBuildInfo>, string[]]>([
    [
      'a complete release build',
      {},
      [
        'INFO parity startup: profile=release platform=linux-x86_64',
        'INFO parity bundle: asr_shell_managed=true bundled_sidecar_build=present',
        'INFO parity project: app_data_root=present db_path=present',
        'INFO parity asr: shell_managed=true',
      ],
    ],
    [
      'a managed shell without a companion build and with an empty data root',
      { bundledSidecarBuild: null, appDataRoot: '  ' },
      [
        'INFO parity startup: profile=release platform=linux-x86_64',
        'WARN parity bundle: asr_shell_managed=true bundled_sidecar_build=missing',
        'WARN parity project: app_data_root=missing db_path=present',
        'INFO parity asr: shell_managed=true',
      ],
    ],
    [
      'a development set-up without a companion build',
      { asrShellManaged: false, bundledSidecarBuild: null, shellProfile: 'debug', dbPath: null },
      [
        'INFO parity startup: profile=debug platform=linux-x86_64',
        'INFO parity bundle: asr_shell_managed=false bundled_sidecar_build=missing',
        'WARN parity project: app_data_root=present db_path=missing',
        'INFO parity asr: shell_managed=false',
      ],
    ],
  ])('logs %s', async (_name, patch, lines) => {
    shell = installFakeShell({ app_build_info: () => ({ ...info, ...patch }) });
    await logRuntimeParityBootstrap();
    await settle();
    expect(shell.logLines()).toEqual(lines);
  });

  it('logs the first 120 characters of a failure and goes on', async () => {
    const long = `失败${'x'.repeat(200)}`;
    shell = installFakeShell({ app_build_info: () => ({ status: 400, body: long }) });
    await expect(logRuntimeParityBootstrap()).resolves.toBeUndefined();
    await settle();
    expect(shell.logLines()).toEqual([`WARN parity startup: bootstrap_failed=${long.slice(0, 120)}`]);
  });

  it('invokes nothing outside the shell', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    await logRuntimeParityBootstrap();
    logReleaseFrontendProbe();
    await bootstrapShellCapabilities();
    expect(readShellManagesBundledSidecarSync()).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});

describe('logReleaseFrontendProbe', () => {
  beforeEach(() => {
    shell = installFakeShell({});
  });

  function addProbe(nonce: string) {
    const el = document.createElement('style');
    el.id = 'velto-shell-style-csp-nonce';
    el.setAttribute('nonce', nonce);
    document.head.appendChild(el);
  }

  it('reports a page served with the placeholder unreplaced', async () => {
    addProbe('__SHELL_STYLE_NONCE__');
    logReleaseFrontendProbe();
    await settle();
    expect(shell?.logLines()).toEqual([
      'INFO parity csp: style_nonce=missing probe=placeholder',
      'INFO parity startup: bundle=(dev-inline)',
    ]);
  });

  it('reports the runtime nonce and the built entry script', async () => {
    addProbe('Zm9vYmFy');
    const s = document.createElement('script');
    s.type = 'module';
    s.setAttribute('src', '/assets/index-AbC123.js');
    document.head.appendChild(s);
    logReleaseFrontendProbe();
    await settle();
    expect(shell?.logLines()).toEqual([
      'INFO parity csp: style_nonce=present probe=runtime',
      'INFO parity startup: bundle=/assets/index-AbC123.js',
    ]);
  });
});

describe('bootstrapShellCapabilities', () => {
  it('asks once for concurrent callers and picks the managed texts', async () => {
    shell = installFakeShell({ asr_app_manages_bundled_sidecar: () => true });
    const [a, b] = await Promise.all([bootstrapShellCapabilities(), bootstrapShellCapabilities()]);
    await bootstrapShellCapabilities();
    expect([a, b]).toEqual([true, true]);
    expect(shell.calls.filter((c) => c.cmd === 'asr_app_manages_bundled_sidecar')).toHaveLength(1);
    expect(packagedOrDev('dev', 'managed')).toBe('managed');
  });

  it('counts a failed call as a development set-up', async () => {
    shell = installFakeShell({});
    await expect(bootstrapShellCapabilities()).resolves.toBe(false);
    expect(packagedOrDev('dev', 'managed')).toBe('dev');
  });
});
