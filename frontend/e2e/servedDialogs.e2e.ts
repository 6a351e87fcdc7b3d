// The served mode's page dialogs in Chromium without a display: a command
// waiting for the page's answer holds no other command up, the folder
// dialog's own flow (a refused path, then a good one; 取消; 「选择…」 again),
// and a dialog that its page stops showing (it reloads) ends at once while
// another page stays connected.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { projectWithFile, segments, toneRecording } from './support/fixtures.mjs';
import { closeServedPage, invokeIn, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('served page dialogs');
const HEADLESS_ENV = { DISPLAY: '', WAYLAND_DISPLAY: '', VELTO_DIALOG_SCRIPT: '' };
// Bounds a hang only: a command that queues behind the waiting dialog never answers.
const HANG = 15_000;

const folderDialog = (p: Page) => p.locator('[data-panel-id="page-folder-dialog"]');
const settingsPanel = (p: Page) => p.locator('[data-panel-id="environment-v3"]');

describe.skipIf(!available)('served page dialogs', () => {
  let ctx: ServedPage;
  let fileId = '';

  /** A command through plain HTTP, as curl sends it; its reply and how long it took. */
  async function curl(cmd: string, args: unknown = {}, headers: Record<string, string> = {}) {
    const t0 = performance.now();
    const res = await fetch(`${ctx.app.origin}/__ipc/${cmd}`, {
      method: 'POST',
      headers: { 'X-Velto-Token': ctx.app.token, 'Content-Type': 'application/json', ...headers },
      body: JSON.stringify(args),
      signal: AbortSignal.timeout(HANG),
    });
    const body = await res.text();
    return { status: res.status, body, ms: performance.now() - t0 };
  }

  async function pendingDialogs(): Promise<{ id: string; page: string }[]> {
    const res = await fetch(`${ctx.app.origin}/__dialog/pending`, { headers: { 'X-Velto-Token': ctx.app.token } });
    return ((await res.json()) as { dialogs: { id: string; page: string }[] }).dialogs;
  }

  /**
   * A save, a write of the serial order (load_file stores what it repairs),
   * and the reads sent after them each answer, through curl and the page.
   */
  async function everyCommandAnswers(label: string) {
    const save = { fileId, segments: segments(2), countHits: false, explicitPairs: [], learnBaselineTexts: [] };
    const timings: string[] = [];
    const calls = [
      ['file_save_segments', save],
      ['load_file', { fileId }],
      ['project_list', {}],
      ['app_build_info', {}],
    ] as const;
    for (const [cmd, args] of calls) {
      const r = await curl(cmd, args);
      expect(r.status, `${cmd} ${label}`).toBe(200);
      timings.push(`${cmd} ${r.ms.toFixed(0)} ms`);
    }
    await expect(invokeIn(ctx.page, 'project_list')).resolves.toBeInstanceOf(Array);
    console.log(`[served dialogs] ${label}: ${timings.join(', ')}`);
  }

  async function openPreferences(p: Page) {
    if ((await settingsPanel(p).count()) === 0) await p.keyboard.press('Control+Comma');
    await settingsPanel(p).waitFor();
    await settingsPanel(p).locator('.env-nav__item', { hasText: '偏好设置' }).click();
  }

  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-served-dialogs-', env: HEADLESS_ENV });
    // A recording in the library: a new media folder is a move, previewed before it happens.
    const wav = toneRecording(join(ctx.fixtures, 'tone.wav'), 1);
    await projectWithFile(ctx, '搬迁预览', [], { audio: wav });
    fileId = (await projectWithFile(ctx, '对话框期间的保存', segments(2))).fileId;
  });
  afterAll(() => closeServedPage(ctx));

  it('answers every other command while a pick waits unanswered, and the folder dialog takes a good path after a refused one', async () => {
    const { page } = ctx;
    await openPreferences(page);
    await page.getByRole('button', { name: '选择…' }).click();
    await folderDialog(page).waitFor();
    expect(await folderDialog(page).textContent()).toContain('选择媒体存放目录');
    // The page's stream is connected and the pick waits for its user.
    await page.waitForTimeout(10_000);
    expect(await pendingDialogs()).toHaveLength(1);
    await everyCommandAnswers('after the pick waited 10 s');

    const path = page.locator('#page-folder-dialog-path');
    await path.fill('/nonexistent/xyz');
    await folderDialog(page).getByRole('button', { name: '确定' }).click();
    await expect.poll(() => folderDialog(page).locator('[role="alert"]').textContent()).toBe('文件夹不存在：/nonexistent/xyz');
    await everyCommandAnswers('after the refused path');

    const target = join(ctx.fixtures, 'media-next');
    mkdirSync(target);
    await path.fill(target);
    await folderDialog(page).getByRole('button', { name: '确定' }).click();
    await folderDialog(page).waitFor({ state: 'detached' });
    const relocate = page.locator('[data-panel-id="media-base-relocate"]');
    await relocate.waitFor();
    expect(await relocate.textContent()).toContain(target);
    expect(await pendingDialogs()).toHaveLength(0);
    await relocate.getByRole('button', { name: '取消' }).click();
    await relocate.waitFor({ state: 'detached' });
  });

  it('opens a new dialog on every 「选择…」 and ends the command whichever way the dialog is closed', async () => {
    const { page } = ctx;
    await openPreferences(page);
    for (const close of ['取消', 'Escape', '取消 after a refusal'] as const) {
      await page.getByRole('button', { name: '选择…' }).click();
      await folderDialog(page).waitFor();
      await expect.poll(() => pendingDialogs().then((d) => d.length)).toBe(1);
      if (close === 'Escape') {
        await page.locator('#page-folder-dialog-path').click();
        await page.keyboard.press('Escape');
      } else {
        if (close !== '取消') {
          await page.locator('#page-folder-dialog-path').fill('/nonexistent/xyz');
          await folderDialog(page).getByRole('button', { name: '确定' }).click();
          await folderDialog(page).locator('[role="alert"]').waitFor();
        }
        await folderDialog(page).getByRole('button', { name: '取消' }).click();
      }
      await folderDialog(page).waitFor({ state: 'detached' });
      // The back end hears it: the command ends and nothing waits.
      await expect.poll(() => pendingDialogs().then((d) => d.length), { timeout: HANG }).toBe(0);
      await everyCommandAnswers(`after ${close}`);
    }
    await page.getByRole('button', { name: '选择…' }).click();
    await folderDialog(page).waitFor();
    await folderDialog(page).getByRole('button', { name: '取消' }).click();
    await folderDialog(page).waitFor({ state: 'detached' });
  });

  it('cancels a dialog whose page reloads while a second page stays connected, and shows it on its own page only', async () => {
    const a = ctx.page;
    const b = await ctx.browser.context.newPage();
    await b.goto(ctx.app.url);
    await b.waitForSelector('[data-app-frame]');
    // Page A's own id, as its commands name it.
    const [request] = await Promise.all([a.waitForRequest((r) => r.url().includes('/__ipc/')), invokeIn(a, 'app_version')]);
    const pageA = request.headers()['x-velto-page'];
    expect(pageA).toMatch(/^[0-9a-f-]+$/);

    // A pick sent for page A: only A shows it.
    const picked = curl('pick_media_base_dir_preview', {}, { 'X-Velto-Page': pageA! });
    await folderDialog(a).waitFor();
    await b.waitForTimeout(500);
    expect(await folderDialog(b).count()).toBe(0);
    expect((await pendingDialogs()).map((d) => d.page)).toEqual([pageA]);

    const t0 = performance.now();
    await a.reload();
    const reply = await picked;
    const ms = performance.now() - t0;
    console.log(`[served dialogs] the pick of a reloaded page ended after ${ms.toFixed(0)} ms`);
    expect(reply.status).toBe(200);
    expect(reply.body).toBe('null');
    expect(await pendingDialogs()).toHaveLength(0);
    await a.waitForSelector('[data-app-frame]');
    expect(await folderDialog(a).count()).toBe(0);
    await b.close();
  });
});
