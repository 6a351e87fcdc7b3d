import type { Page } from 'playwright-core';

export const fakeCompanionBinary: string;
export const installationResources: string;
export const fakeModelHubScript: string;
export const COMPANION: string;
export const PARAFORMER: string;
export const READY_COMPANION_HEALTH: Record<string, unknown>;

export interface Listening {
  port: number;
  stop(): Promise<void>;
}

export interface FakeCompanionResources {
  dir: string;
  scenarioPath: string;
  write(scenario: Record<string, unknown>): void;
  remove(): void;
}

export interface FakeRequest {
  method: string;
  path: string;
  target: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  parts: Array<{ name: string; size: number; filename?: string; sha256?: string; text?: string }>;
  body?: unknown;
}

export function inPrivateNetwork(): boolean;
export function startListening(cmd: string, args: string[], env?: Record<string, string>): Promise<Listening>;
export function fakeCompanionResources(scenario: Record<string, unknown>): FakeCompanionResources;
export function scriptCompanion(routes: Record<string, unknown>): Promise<void>;
export function companionRequests(): Promise<FakeRequest[]>;
export function clearCompanionRequests(): Promise<void>;
export function speechRecording(path: string, seconds: number): string;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function invoke(page: Page, cmd: string, args?: Record<string, unknown>): Promise<any>;
export function pickOption(page: Page, label: string, option: string | RegExp): Promise<void>;
export function applyEnglishModel(page: Page): Promise<void>;
export function hasFakeCompanion(): boolean;
