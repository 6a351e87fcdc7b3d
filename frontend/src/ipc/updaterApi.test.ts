import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { deliverPush } from './bridge';
import { checkAppUpdate, downloadAndInstallAppUpdate, restartApp, type AppUpdateDownloadEvent } from './updaterApi';

let shell: FakeShell | null = null;
afterEach(() => shell?.uninstall());

const offer = { rid: 3, currentVersion: '1.0.0', version: '9.9.9', date: null, body: '说明', rawJson: {} };

describe('updaterApi', () => {
  it('checks with the time-out and installs through a progress channel', async () => {
    const events: AppUpdateDownloadEvent[] = [];
    shell = installFakeShell({
      // An object with a `body` member is read as {status, body} by the fake.
      'plugin:updater|check': () => ({ body: offer }),
      'plugin:updater|download_and_install': (args) => {
        const id = String(args.onEvent).replace('__CHANNEL__:', '');
        deliverPush({ type: 'channel', id, message: { event: 'Started', data: { contentLength: 10 } } });
        deliverPush({ type: 'channel', id, message: { event: 'Finished' } });
        return null;
      },
      'plugin:process|restart': () => null,
    });
    await expect(checkAppUpdate(30_000)).resolves.toEqual(offer);
    await downloadAndInstallAppUpdate(offer, (e) => events.push(e));
    await restartApp();
    expect(shell.calls.map((c) => c.cmd)).toEqual([
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    expect(shell.calls[0]?.args).toEqual({ timeout: 30_000 });
    expect(shell.calls[1]?.args.rid).toBe(3);
    expect(String(shell.calls[1]?.args.onEvent)).toMatch(/^__CHANNEL__:/);
    expect(events.map((e) => e.event)).toEqual(['Started', 'Finished']);
  });

  it('passes the updater error text on', async () => {
    shell = installFakeShell({
      'plugin:updater|download_and_install': () => ({ status: 400, body: 'update signature does not match' }),
    });
    await expect(downloadAndInstallAppUpdate(offer)).rejects.toBe('update signature does not match');
  });
});
