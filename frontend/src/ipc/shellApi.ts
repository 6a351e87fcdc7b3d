// Commands answered by the shell itself: the close handshake, exit, restart.
import { invoke } from './invoke';

/** Answers the shell's close request of the main window. */
export async function respondToCloseRequest(allow: boolean): Promise<void> {
  await invoke<void>('__shell_close_response', { allow });
}

export async function exitApp(code = 0): Promise<void> {
  await invoke<void>('__shell_exit', { code });
}

export async function restartApp(): Promise<void> {
  await invoke<void>('__shell_restart', {});
}

/** Closes the main window for good: the shell raises no further close request. */
export async function destroyMainWindow(): Promise<void> {
  await invoke<void>('__shell_close_response', { allow: true });
}
