import type { Locator, Page } from 'playwright-core';
import type { SegmentDto } from '../../src/ipc/types/project';

/** One segment as the back end's `file_save_segments` takes it: the page's own record. */
export type { SegmentDto };

export function rowText(i: number): string;
export function rowLine(page: Page, i: number): Locator;
export function fixedUid(i: number): string;
export function segment(i: number, over?: Partial<SegmentDto>): SegmentDto;
export function segments(n: number, over?: (i: number) => Partial<SegmentDto>): SegmentDto[];
export function saveSegments(page: Page, fileId: string, segments: SegmentDto[]): Promise<unknown>;

/** A served page and its fixtures folder (a `ServedPage` will do). */
export interface PageWithFixtures {
  page: Page;
  fixtures: string;
}

export interface ProjectFile {
  projectId: string;
  fileId: string;
}

export function projectWithFile(ctx: PageWithFixtures, name: string, segments?: SegmentDto[], options?: { audio?: string }): Promise<ProjectFile>;
export function reloadHome(page: Page): Promise<void>;
export function afterFirstHealthCheck(page: Page): Promise<void>;
export function openLibraryFile(page: Page, projectId: string, fileId: string, segmentCount?: number): Promise<void>;
export function autosaved(page: Page): Promise<void>;
export function openFileWith(ctx: PageWithFixtures, name: string, segments: SegmentDto[], options?: { audio?: string }): Promise<ProjectFile>;

export function toneRecording(path: string, seconds: number, frequency?: number): string;
export function swellingRecording(path: string, seconds: number, rate?: number): string;

export function sql(db: string | { db: string }, query: string): string;
export function savedTexts(db: string | { db: string }, fileId: string): string;
export function queueDialog(script: string | { script?: string }, ...answers: string[]): void;
export function toastText(page: Page): Promise<string>;
export function activityFeed(page: Page): Promise<Array<Record<string, unknown> & { message: string }>>;
