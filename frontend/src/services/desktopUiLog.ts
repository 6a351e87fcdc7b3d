// The front end's lines in the desktop log; logging never disturbs the user.
import { isShellRuntime } from '../config/env';
import { uiDesktopLog } from '../ipc/desktopLogApi';
import type { DesktopUiLogLevel } from '../ipc/types/app';

export type { DesktopUiLogLevel } from '../ipc/types/app';

/** Fire and forget: inside the shell only, rejections swallowed. */
export function logDesktopUi(level: DesktopUiLogLevel, message: string): void {
  if (!isShellRuntime()) return;
  uiDesktopLog(level, message).catch(() => undefined);
}
