// What a keystroke renders, counted in the real application (served mode)
// and Chromium with the page's developer counters on: typing one character
// into a 5,000-segment file with its recording renders the transcript and
// the footer's counts only; a keystroke in the library's rename field
// renders that row only. And undo is one command, whichever way it comes
// in: Ctrl+Z in the text, Ctrl+Z with the waveform focused, 撤销 in the
// "编辑" menu.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { afterFirstHealthCheck, openFileWith, openLibraryFile, projectWithFile, reloadHome, segments, toneRecording } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('render counts');

interface Counters {
  commits: Record<string, number>;
  commands: { id: string; via: string }[];
}

const counters = (page: Page) =>
  page.evaluate(() => {
    const c = (window as unknown as { __veltoDevCounters?: Counters }).__veltoDevCounters;
    return { commits: { ...(c?.commits ?? {}) }, commands: [...(c?.commands ?? [])] };
  });
const resetCounters = (page: Page) => page.evaluate(() => (window as unknown as { __veltoDevCounters?: { reset(): void } }).__veltoDevCounters?.reset());
/** Past the editor's 48 ms hand-over and two frames; well before the 1.5 s autosave. */
const settleTyping = (page: Page) =>
  page.evaluate(
    () => new Promise<void>((resolve) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => resolve())), 150)),
  );
/** The peaks drawn and the recording ready to play: their arrival renders the screen around the transcript. */
const waveformSettled = (page: Page) => page.locator('.editor-waveform[data-waveform-phase="peaks"] .waveform-stage--ready').waitFor({ timeout: 30_000 });
const footerCount = (page: Page) => page.locator('.editor-footer__end').textContent();
/**
 * Waits until the engine's first health check has its verdict and the screen
 * has then rendered nothing for half a second: start-up reads (the project
 * list, the engine's health and the banner it brings, which moves the library
 * down and so changes its page size) answer late on a busy machine and must
 * not land inside a counted keystroke.
 */
async function quiet(page: Page) {
  const deadline = Date.now() + 30_000;
  await afterFirstHealthCheck(page);
  for (;;) {
    await resetCounters(page);
    await page.evaluate(() => new Promise<void>((resolve) => setTimeout(() => requestAnimationFrame(() => resolve()), 500)));
    const { commits } = await counters(page);
    if (Object.keys(commits).length === 0) return;
    if (Date.now() > deadline) throw new Error(`the screen kept rendering: ${JSON.stringify(commits)}`);
  }
}

describe.skipIf(!available)('what a keystroke renders', () => {
  let ctx: ServedPage;
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-rerender-', viewport: { width: 1400, height: 860 } });
    await ctx.page.addInitScript(() => localStorage.setItem('velto.dev.commitCounter', '1'));
  });
  afterAll(() => closeServedPage(ctx));

  it('a typed character at line 4,000 of 5,000 renders the transcript and the footer counts, nothing else', async () => {
    const { page } = ctx;
    const n = 5000;
    const wav = toneRecording(join(ctx.fixtures, '五千段.wav'), n * 0.2 + 2);
    await openFileWith(ctx, '五千段', segments(n, (i) => ({ start_sec: i * 0.2, end_sec: i * 0.2 + 0.18 })), { audio: wav });
    await waveformSettled(page);
    await page.evaluate(() => (window as unknown as { __veltoSegmentProbe: { select(i: number): boolean } }).__veltoSegmentProbe.select(4000));
    // The first character makes the file dirty and the autosave pending: their own marks change once.
    await page.keyboard.type('甲');
    await settleTyping(page);
    await resetCounters(page);

    await page.keyboard.type('乙');
    await settleTyping(page);
    const { commits } = await counters(page);
    expect(await page.locator('.cm-line').filter({ hasText: '甲乙' }).count()).toBe(1);
    expect(commits.editor).toBeGreaterThanOrEqual(1);
    expect(commits.footerCount).toBeGreaterThanOrEqual(1);
    expect(Object.keys(commits).sort()).toEqual(['editor', 'footerCount']);
    expect(await footerCount(page)).toContain(`${n} 条语段`);
  });

  it('a keystroke in the library rename field renders that row only', async () => {
    const { page } = ctx;
    const files = await Promise.all(['甲', '乙', '丙'].map((name) => projectWithFile(ctx, `改名${name}`, segments(3))));
    const { projectId, fileId } = files[1]!;
    await reloadHome(page);
    await page.getByRole('tab', { name: '所有' }).click();
    await page.locator(`.library-projects [data-library-project-id="${projectId}"] .library-project__toggle`).click();
    await page.locator(`.library-file[data-file-id="${fileId}"]`).waitFor();
    await page.locator(`.library-file[data-file-id="${fileId}"] .library-row__actions button`).first().click();
    const field = page.getByRole('textbox', { name: '文件名称' });
    await field.waitFor();
    await field.press('End');
    await quiet(page);

    await field.press('A');
    await settleTyping(page);
    const { commits } = await counters(page);
    expect(await field.inputValue()).toMatch(/A$/);
    expect(Object.keys(commits)).toEqual(['libraryRow']);
  });

  it('undoes through the one command from the text, from the waveform and from the 编辑 menu', async () => {
    const { page } = ctx;
    const wav = toneRecording(join(ctx.fixtures, '撤销.wav'), 170);
    const { projectId, fileId } = await projectWithFile(ctx, '撤销三路', segments(80), { audio: wav });
    await openLibraryFile(page, projectId, fileId, 80);
    await waveformSettled(page);
    const split = page.getByRole('toolbar', { name: '语段编辑' }).getByRole('button', { name: '拆分', exact: true });
    for (let i = 0; i < 3; i += 1) {
      await page.locator('.cm-line').nth(10 + i * 2).click();
      await split.click();
      await expect.poll(() => footerCount(page)).toContain(`${81 + i} 条语段`);
    }
    await resetCounters(page);

    await page.locator('.cm-line').nth(20).click();
    await page.keyboard.press('Control+z');
    await expect.poll(() => footerCount(page)).toContain('82 条语段');

    await page.locator('[data-waveform-shell="1"]').focus();
    await page.keyboard.press('Control+z');
    await expect.poll(() => footerCount(page)).toContain('81 条语段');

    // A narrow window: the editing tools are in the "编辑" menu.
    await page.setViewportSize({ width: 1000, height: 860 });
    await expect.poll(() => page.getByRole('toolbar', { name: '语段编辑' }).getAttribute('data-compact')).toBe('1');
    await page.getByRole('button', { name: '编辑菜单' }).click();
    await page.getByRole('menu', { name: '编辑菜单' }).getByRole('menuitem', { name: '撤销' }).click();
    await expect.poll(() => footerCount(page)).toContain('80 条语段');
    await page.setViewportSize({ width: 1400, height: 860 });

    const { commands } = await counters(page);
    expect(commands).toEqual([
      { id: 'edit.undo', via: 'shortcut' },
      { id: 'edit.undo', via: 'shortcut' },
      { id: 'edit.undo', via: 'menu' },
    ]);
  });
});
