// The front end's lines in the desktop log.
import { invoke } from './invoke';
import type { DesktopUiLogLevel } from './types/app';

export async function uiDesktopLog(level: DesktopUiLogLevel, message: string): Promise<void> {
  await invoke<void>('ui_desktop_log', { level, message });
}
