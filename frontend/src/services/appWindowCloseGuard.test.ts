import { afterEach, describe, expect, it, vi } from 'vitest';
import { deliverPush } from '../ipc/bridge';
import { installFakeShell, settle, type FakeShell } from '../testing/fakeShell';
import {
  CLOSE_REQUESTED_EVENT,
  ensureAppWindowCloseGuardRegistered,
  setAppWindowCloseGuardBridge,
  type AppWindowCloseGuardBridge,
} from './appWindowCloseGuard';

let shell: FakeShell | null = null;
let release = () => {};
afterEach(() => {
  release();
});

function bridge(block: boolean, closingAfterSave = false) {
  const b = {
    shouldBlockClose: () => block,
    isClosingAfterSave: () => closingAfterSave,
    onBlocked: vi.fn<() => void>(),
    onAllowClose: vi.fn<() => void>(),
  };
  return b satisfies AppWindowCloseGuardBridge;
}

async function requestClose(): Promise<unknown[]> {
  const before = shell!.calls.length;
  deliverPush({ type: 'event', event: CLOSE_REQUESTED_EVENT, payload: null });
  await settle();
  return shell!.calls.slice(before).filter((c) => c.cmd === '__shell_close_response').map((c) => c.args.allow);
}

describe('window close guard', () => {
  it('answers every close request of the shell by the installed rules', async () => {
    shell = installFakeShell({ __shell_close_response: () => null });
    ensureAppWindowCloseGuardRegistered();
    ensureAppWindowCloseGuardRegistered(); // once per page

    expect(await requestClose()).toEqual([true]); // no bridge yet

    const blocking = bridge(true);
    release = setAppWindowCloseGuardBridge(blocking);
    expect(await requestClose()).toEqual([false]);
    expect(blocking.onBlocked).toHaveBeenCalledTimes(1);
    expect(blocking.onAllowClose).not.toHaveBeenCalled();

    const afterSave = bridge(true, true);
    release();
    release = setAppWindowCloseGuardBridge(afterSave);
    expect(await requestClose()).toEqual([true]);
    expect(afterSave.onAllowClose).toHaveBeenCalledTimes(1);

    const clean = bridge(false);
    release();
    release = setAppWindowCloseGuardBridge(clean);
    expect(await requestClose()).toEqual([true]);
    expect(clean.onAllowClose).toHaveBeenCalledTimes(1);
    expect(clean.onBlocked).not.toHaveBeenCalled();
    shell.uninstall();
  });
});
