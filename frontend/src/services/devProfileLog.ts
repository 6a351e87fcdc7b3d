// What the developer profiles of the console share: a switch kept under a
// storage key, and the last 48 lines, each written to the console and the
// desktop log.
import { readStoredString, removeStored, writeStoredString } from '../utils/safeStorage';
import { logDesktopUi } from './desktopUiLog';

export const DEV_PROFILE_KEEP = 48;

export interface DevProfileSwitch {
  readonly on: boolean;
  enable(): void;
  disable(): void;
}

/** On when the stored key holds "1"; enabling stores it, disabling removes it. */
export function createDevProfileSwitch(storageKey: string): DevProfileSwitch {
  let on = readStoredString(storageKey) === '1';
  return {
    get on() {
      return on;
    },
    enable() {
      on = true;
      writeStoredString(storageKey, '1');
    },
    disable() {
      on = false;
      removeStored(storageKey);
    },
  };
}

export interface DevProfileLines {
  record(line: string): void;
  recent(): string[];
  print(): void;
  clear(): void;
}

export function createDevProfileLines(keep = DEV_PROFILE_KEEP): DevProfileLines {
  const lines: string[] = [];
  return {
    record(line) {
      lines.push(line);
      if (lines.length > keep) lines.splice(0, lines.length - keep);
      console.info(line);
      logDesktopUi('INFO', line);
    },
    recent: () => [...lines],
    print() {
      for (const line of lines) console.log(line);
    },
    clear() {
      lines.length = 0;
    },
  };
}
