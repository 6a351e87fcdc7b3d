// The front end's lines in the desktop log; logging never disturbs the user:
// lines are sent in order once the page is idle (each is a command of its
// own, and sending one costs the main thread about a millisecond), and at
// once when the page goes away.
import { isShellRuntime } from '../config/env';
import { uiDesktopLog } from '../ipc/desktopLogApi';
import type { DesktopUiLogLevel } from '../ipc/types/app';

export type { DesktopUiLogLevel } from '../ipc/types/app';

const queued: Array<[DesktopUiLogLevel, string]> = [];
// One send scheduled at a time, and the page-hide flush hooked once per page.
const sending: {
  scheduled: boolean;
  pageHideHooked: boolean;
} = {
  scheduled: false,
  pageHideHooked: false,
};

type IdleDeadline = { timeRemaining(): number; didTimeout: boolean };
type RequestIdle = (cb: (d: IdleDeadline) => void, o: { timeout: number }) => number;

/** Sends queued lines; within an idle period only while it lasts, the rest in the next. */
function flush(deadline?: IdleDeadline): void {
  sending.scheduled = false;
  while (queued.length > 0) {
    if (deadline && !deadline.didTimeout && deadline.timeRemaining() < 1) {
      schedule();
      return;
    }
    const [level, message] = queued.shift()!;
    uiDesktopLog(level, message).catch(() => undefined);
  }
}

function schedule(): void {
  if (sending.scheduled) return;
  sending.scheduled = true;
  const idle = (globalThis as { requestIdleCallback?: RequestIdle }).requestIdleCallback;
  if (typeof idle === 'function') idle(flush, { timeout: 500 });
  else setTimeout(() => flush(), 0);
  if (!sending.pageHideHooked && typeof window !== 'undefined') {
    sending.pageHideHooked = true;
    window.addEventListener('pagehide', () => flush());
  }
}

/** Fire and forget: inside the shell only, rejections swallowed. */
export function logDesktopUi(level: DesktopUiLogLevel, message: string): void {
  if (!isShellRuntime()) return;
  queued.push([level, message]);
  schedule();
}

/** Drops lines not sent yet: a test's lines never reach the next test's shell, or none. */
export function resetDesktopUiLogForTests(): void {
  queued.length = 0;
}
