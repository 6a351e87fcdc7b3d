import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, settle, type FakeShell } from '../testing/fakeShell';
import type { AppUpdateHandle } from '../ipc/updaterApi';
import {
  APP_UPDATE_REPEAT_MS,
  appUpdateNotesExcerpt,
  checkForAppUpdate,
  compareSemver,
  isAppUpdateSupportedForVersion,
  mapAppUpdateError,
  shouldRunBackgroundAppUpdateCheck,
  type AppUpdateCheckResult,
} from './appUpdate';
import {
  appUpdateLaunchStore,
  confirmAppUpdate,
  dismissAppUpdate,
  mountAppUpdateLaunchCheck,
  setAppUpdateLaunchDepsForTests,
} from './appUpdateLaunchCheck';

describe('compareSemver', () => {
  it.each([
    ['v1.2.3-beta+7', '1.2.3', 0],
    ['1.2', '1.2.0', 0],
    ['0.1.10', '0.1.2', 1],
    ['0.1.2', '0.1.10', -1],
    ['V2.0.0', '1.99.99', 1],
    [' 1.0.0 ', '1.0.0+build.5', 0],
    ['1.0.0.9', '1.0.0', 0],
    ['1.x.3', '1.0.3', 0],
    ['', '0.0.0', 0],
  ])('%s vs %s → %i', (a, b, r) => {
    expect(compareSemver(a, b)).toBe(r);
  });

  it('admits in-app updates from 0.1.2 on', () => {
    expect(isAppUpdateSupportedForVersion('0.1.1')).toBe(false);
    expect(isAppUpdateSupportedForVersion('0.1.2')).toBe(true);
    expect(isAppUpdateSupportedForVersion('1.0.0')).toBe(true);
  });
});

describe('mapAppUpdateError', () => {
  const host = 'updates.example.test';
  it.each([
    ['update signature does not match the package (tampered or corrupt download)', '更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。'],
    ['update signature was made with another key (key id 1234)', '更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。'],
    ['network timeout while checking for updates: Operation timed out', '无法连接更新服务器（updates.example.test），请检查网络后重试。'],
    ['Network connection to the update server failed while downloading', '无法连接更新服务器（updates.example.test），请检查网络后重试。'],
    ['Failed to fetch', '无法连接更新服务器（updates.example.test），请检查网络后重试。'],
    ['update manifest not found on the update server (404 Not Found)', '未找到更新清单，请稍后再试或从 GitHub Release 手动下载。'],
    ['HTTP 404', '未找到更新清单，请稍后再试或从 GitHub Release 手动下载。'],
    ['  更新清单格式无效（不是 JSON 对象）  ', '更新清单格式无效（不是 JSON 对象）'],
    ['   ', '检查更新失败，请稍后再试。'],
  ])('%s', (text, user) => {
    expect(mapAppUpdateError(text, host)).toBe(user);
  });
});

describe('checkForAppUpdate', () => {
  let shell: FakeShell | null = null;
  afterEach(() => shell?.uninstall());
  const handle: AppUpdateHandle = { rid: 1, currentVersion: '1.0.0', version: '9.9.9', date: null, body: 'x'.repeat(600), rawJson: {} };

  it('asks nothing for an unsupported version or outside the shell', async () => {
    expect(await checkForAppUpdate('1.0.0')).toEqual({ kind: 'unsupported' });
    shell = installFakeShell({ 'plugin:updater|check': () => ({ body: handle }) });
    expect(await checkForAppUpdate('0.1.1')).toEqual({ kind: 'unsupported' });
    expect(shell.calls).toHaveLength(0);
  });

  it('offers an update with its notes cut to 500 characters, and maps a failure', async () => {
    shell = installFakeShell({ 'plugin:updater|check': () => ({ body: handle }) });
    const r = await checkForAppUpdate('1.0.0');
    expect(r.kind).toBe('available');
    expect(r.kind === 'available' && r.notes?.length).toBe(500);
    expect(shell.calls[0]?.args).toEqual({ timeout: 30_000 });
    shell.uninstall();
    shell = installFakeShell({ 'plugin:updater|check': () => ({ status: 500, body: 'update manifest not found on the update server (404 Not Found)' }) });
    expect(await checkForAppUpdate('1.0.0')).toEqual({ kind: 'error', message: '未找到更新清单，请稍后再试或从 GitHub Release 手动下载。' });
  });

  it('keeps short notes and drops blank ones', () => {
    expect(appUpdateNotesExcerpt('修复')).toBe('修复');
    expect(appUpdateNotesExcerpt('  ')).toBeNull();
    expect(Array.from(appUpdateNotesExcerpt('😀'.repeat(600)) ?? '')).toHaveLength(500);
  });
});

describe('launch check', () => {
  const update: AppUpdateHandle = { rid: 7, currentVersion: '1.0.0', version: '9.9.9', date: null, body: null, rawJson: null };
  const available: AppUpdateCheckResult = { kind: 'available', update, version: '9.9.9', notes: null };
  let tick: (() => void) | null;
  let errors: string[];
  let results: AppUpdateCheckResult[];
  let check: ReturnType<typeof vi.fn<(v: string) => Promise<AppUpdateCheckResult>>>;
  let install: ReturnType<typeof vi.fn<(u: AppUpdateHandle) => Promise<void>>>;

  beforeEach(() => {
    tick = null;
    errors = [];
    results = [];
    check = vi.fn(async (_v: string): Promise<AppUpdateCheckResult> => results.shift() ?? { kind: 'up-to-date' });
    install = vi.fn(async (_u: AppUpdateHandle) => undefined);
    setAppUpdateLaunchDepsForTests({
      readVersion: async () => '1.0.0',
      check,
      install,
      showError: (m) => errors.push(m),
      setInterval: (fn, ms) => {
        expect(ms).toBe(APP_UPDATE_REPEAT_MS);
        tick = fn;
        return 1;
      },
      clearInterval: () => {
        tick = null;
      },
    });
  });
  afterEach(() => setAppUpdateLaunchDepsForTests(null));

  it('offers once, "稍后" forgets it, the next background tick may offer it again', async () => {
    results = [available, available];
    const unmount = mountAppUpdateLaunchCheck();
    await settle();
    expect(appUpdateLaunchStore.getState()).toMatchObject({ dialogOpen: true, version: '9.9.9' });
    expect(tick).not.toBeNull();
    tick?.();
    await settle();
    expect(check).toHaveBeenCalledTimes(1); // the open dialog suppresses the tick
    dismissAppUpdate();
    expect(appUpdateLaunchStore.getState()).toMatchObject({ dialogOpen: false, pending: null });
    tick?.();
    await settle();
    expect(check).toHaveBeenCalledTimes(2);
    expect(appUpdateLaunchStore.getState().dialogOpen).toBe(true);
    unmount();
    expect(tick).toBeNull();
  });

  it('shows a launch failure, keeps background failures silent, and runs once per page', async () => {
    results = [{ kind: 'error', message: '无法连接更新服务器（h），请检查网络后重试。' }, { kind: 'error', message: 'later' }];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    let unmount = mountAppUpdateLaunchCheck();
    await settle();
    expect(errors).toEqual(['无法连接更新服务器（h），请检查网络后重试。']);
    tick?.();
    await settle();
    expect(errors).toHaveLength(1);
    unmount();
    unmount = mountAppUpdateLaunchCheck();
    await settle();
    expect(check).toHaveBeenCalledTimes(2);
    unmount();
    warn.mockRestore();
  });

  it('keeps the dialog open with the mapped text when the install fails, and ignores a second confirm while busy', async () => {
    results = [available];
    let fail: (e: unknown) => void = () => undefined;
    install.mockImplementation(() => new Promise<void>((_, reject) => (fail = reject)));
    const unmount = mountAppUpdateLaunchCheck();
    await settle();
    const first = confirmAppUpdate();
    void confirmAppUpdate();
    dismissAppUpdate();
    expect(install).toHaveBeenCalledTimes(1);
    expect(appUpdateLaunchStore.getState()).toMatchObject({ busy: true, dialogOpen: true });
    fail('update signature does not match the package (tampered or corrupt download)');
    await first;
    expect(errors).toEqual(['更新包验签失败，已拒绝安装。请从官网或 GitHub Release 手动下载安装。']);
    expect(appUpdateLaunchStore.getState()).toMatchObject({ busy: false, dialogOpen: true });
    unmount();
  });

  it('runs a background check only with the dialog closed and no install running', () => {
    expect(shouldRunBackgroundAppUpdateCheck({ dialogOpen: false, downloadBusy: false })).toBe(true);
    expect(shouldRunBackgroundAppUpdateCheck({ dialogOpen: true, downloadBusy: false })).toBe(false);
    expect(shouldRunBackgroundAppUpdateCheck({ dialogOpen: false, downloadBusy: true })).toBe(false);
  });
});
