import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { runningAppBuildInfo } from './appInfoApi';

describe('runningAppBuildInfo', () => {
  let shell: FakeShell | null = null;
  afterEach(() => shell?.uninstall());

  it('asks the shell once for every caller, and again only after a failed read', async () => {
    let answers = 0;
    shell = installFakeShell({
      app_build_info: () => {
        answers += 1;
        return answers === 1 ? { status: 500, body: '暂时不可用' } : { version: '2.3.4' };
      },
    });
    await expect(runningAppBuildInfo()).rejects.toBeTruthy();
    const [a, b] = await Promise.all([runningAppBuildInfo(), runningAppBuildInfo()]);
    expect([a.version, b.version]).toEqual(['2.3.4', '2.3.4']);
    expect((await runningAppBuildInfo()).version).toBe('2.3.4');
    expect(shell.calls.filter((c) => c.cmd === 'app_build_info')).toHaveLength(2);
  });
});
