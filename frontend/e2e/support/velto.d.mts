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

export function startServed(options?: { binary?: string; env?: Record<string, string> }): Promise<ServedApp | SkippedServe>;

export function isUpdateCheckRequest(url: string): boolean;

export function launchChromium(options?: { realUpdateCheck?: boolean; onboarding?: boolean }): Promise<{ context: BrowserContext; close(): Promise<void> }>;
