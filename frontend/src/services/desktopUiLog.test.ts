import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, settle, type FakeShell } from '../testing/fakeShell';
import { logDesktopUi } from './desktopUiLog';

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

describe('desktop log lines', () => {
  it('leave after the work that logged them, in order, or at once when the page goes away', async () => {
    shell = installFakeShell({});
    logDesktopUi('INFO', 'one');
    logDesktopUi('WARN', 'two');
    expect(shell.logLines()).toEqual([]);
    await settle();
    expect(shell.logLines()).toEqual(['INFO one', 'WARN two']);

    logDesktopUi('INFO', 'three');
    window.dispatchEvent(new Event('pagehide'));
    expect(shell.logLines()).toEqual(['INFO one', 'WARN two', 'INFO three']);
    await settle();
    expect(shell.logLines()).toHaveLength(3);
  });
});
