import type { BrowserContext } from 'playwright-core';

export const repoRoot: string;
export const defaultBinary: string;
export const chromiumPath: string;
export const CHROMIUM_ARGS: string[];

export interface ServedApp {
  url: string;
  origin: string;
  token: string;
  /** The served process, for measurements. */
  pid: number;
  dataHome: string;
  logPath: string;
  stop(): Promise<void>;
  skipped?: undefined;
}

export interface SkippedServe {
  skipped: string;
}

/** `dataHome`: start on an existing data home (kept at stop), as a restart of the same installation. */
export function startServed(options?: { binary?: string; env?: Record<string, string>; dataHome?: string }): Promise<ServedApp | SkippedServe>;

export function servedAvailable(what: string): Promise<boolean>;

/** Chromium with its own profile, removed on close. */
export interface ServedBrowser {
  context: BrowserContext;
  close(): Promise<void>;
}

export function launchChromium(options?: { realUpdateCheck?: boolean; onboarding?: boolean }): Promise<ServedBrowser>;

export interface PageOptions {
  viewport?: { width: number; height: number };
  clipboard?: boolean;
  onboarding?: boolean;
}

export function openPage(app: ServedApp, options?: PageOptions): Promise<{ browser: ServedBrowser; page: import('playwright-core').Page }>;

export interface ServedPage {
  app: ServedApp;
  browser: ServedBrowser;
  page: import('playwright-core').Page;
  fixtures: string;
  /** The dialog answers file, when asked for. */
  script: string | undefined;
  /** The data root and its database. */
  root: string;
  db: string;
}

export function openServedPage(
  options?: PageOptions & {
    prefix?: string;
    env?: Record<string, string>;
    dialogScript?: boolean;
  },
): Promise<ServedPage>;

export function closeServedPage(ctx: ServedPage | undefined): Promise<void>;

export function invokeIn<T = any>(page: import('playwright-core').Page, cmd: string, args?: Record<string, unknown>): Promise<T>;
