import type { Page } from 'playwright-core';
import type { FakeServer } from './fakePeers.mjs';

export const FAKE_LLM_MODEL: string;
export function startFakeLlm(answer: (body: Buffer) => string | Promise<string>): Promise<FakeServer>;
export function useFakeLlm(page: Page, port: number): Promise<void>;
export function lastUserMessage(body: Buffer): string;
export function polishRequestLines(user: string): string[] | null;
