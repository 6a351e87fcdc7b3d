// Developer counters that the browser tests read: how often each named view
// committed, and which editor commands ran by which way in. Off unless
// localStorage "velto.dev.commitCounter" is "1" when the page loads; off,
// every call returns at once.
export const DEV_COUNTERS_STORAGE_KEY = 'velto.dev.commitCounter';

export interface DevCommandRun {
  id: string;
  via: string;
}

export interface DevCounters {
  commits: Record<string, number>;
  commands: DevCommandRun[];
  reset(): void;
}

declare global {
  interface Window {
    __veltoDevCounters?: DevCounters;
  }
}

function readEnabled(): boolean {
  try {
    return typeof localStorage !== 'undefined' && localStorage.getItem(DEV_COUNTERS_STORAGE_KEY) === '1';
  } catch {
    return false;
  }
}

// Installed once per page, on the first count, when the developer switch is on.
let counters: DevCounters | null = null;

function installed(): DevCounters | null {
  if (counters) return counters;
  if (!readEnabled()) return null;
  const c: DevCounters = {
    commits: {},
    commands: [],
    reset() {
      c.commits = {};
      c.commands = [];
    },
  };
  counters = c;
  if (typeof window !== 'undefined') window.__veltoDevCounters = c;
  return c;
}

const enabledAtLoad = readEnabled();

export function noteViewCommit(name: string): void {
  if (!enabledAtLoad) return;
  const c = installed();
  if (c) c.commits[name] = (c.commits[name] ?? 0) + 1;
}

export function noteCommandRun(id: string, via: string): void {
  if (!enabledAtLoad) return;
  installed()?.commands.push({ id, via });
}
