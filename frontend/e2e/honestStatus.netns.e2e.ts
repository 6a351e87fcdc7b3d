// One readiness of the selected model with the installation's own companion
// (served mode, a fresh data root, a private network namespace): with the
// built-in English model applied nothing on the page says it is not ready,
// opening the settings raises no error, the start dialog names the engine, a
// 30 s run leaves no notice, the idle stop reads as asleep, and a cache
// clear's answer stays.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { applyEnglishModel, inPrivateNetwork, installationResources, invoke, speechRecording } from './support/companion.mjs';
import { openLibraryFile } from './support/fixtures.mjs';
import { openPage, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';

const available = inPrivateNetwork();
if (!available) console.warn('[e2e] readiness tests need a private network namespace (scripts/test-frontend provides one)');

const IDLE_STOP_SEC = 40;
const settingsPanel = (page: Page) => page.locator('[data-panel-id="environment-v3"]');

async function openLocalAsrPage(page: Page): Promise<void> {
  await page.keyboard.press('Control+Comma');
  await settingsPanel(page).waitFor();
  await settingsPanel(page).locator('.env-nav__item', { hasText: '本机 ASR' }).click();
  await settingsPanel(page).locator('[data-asr-banner-title]').waitFor();
}

async function closeSettings(page: Page): Promise<void> {
  await page.keyboard.press('Escape');
  await settingsPanel(page).waitFor({ state: 'detached' });
}

/** The page's text with every collapsed block of the local ASR page opened. */
async function localAsrPageText(page: Page): Promise<string> {
  for (const d of await settingsPanel(page).locator('details').all()) await d.evaluate((el) => el.setAttribute('open', ''));
  return settingsPanel(page).innerText();
}

describe.skipIf(!available)('one readiness with the installation companion', () => {
  let app: ServedApp;
  let browser: ServedBrowser;
  let page: Page;
  let work: string;
  const errorToasts: string[] = [];

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), 'velto-e2e-readiness-'));
    const served = await startServed({
      env: {
        VELTO_SKIP_BUNDLED_ASR: '',
        VELTO_TEST_NO_COMPANION: '',
        VELTO_RESOURCE_DIR: installationResources,
        VELTO_ASR_WATCHDOG_SEC: '2',
        VELTO_ASR_IDLE_STOP_SEC: String(IDLE_STOP_SEC),
      },
    });
    if (served.skipped !== undefined) throw new Error(served.skipped);
    app = served;
    ({ browser, page } = await openPage(app, { viewport: { width: 1280, height: 900 } }));
    await page.exposeFunction('veltoNoteErrorToast', (t: string) => void errorToasts.push(t));
    const watch = () => {
      const seen = new WeakSet<Element>();
      const note = () => {
        for (const el of document.querySelectorAll('.toast--error')) {
          if (seen.has(el)) continue;
          seen.add(el);
          (window as unknown as { veltoNoteErrorToast(t: string): void }).veltoNoteErrorToast(el.textContent ?? '');
        }
      };
      const start = () => new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
      if (document.body) start();
      else document.addEventListener('DOMContentLoaded', start);
    };
    await page.addInitScript(watch);
    await page.evaluate(watch);
  });
  afterEach(async (c) => {
    if (c.task.result?.state === 'fail') await page.screenshot({ path: join(tmpdir(), `velto-e2e-readiness-${c.task.name.slice(0, 24)}.png`) }).catch(() => undefined);
  });
  afterAll(async () => {
    await browser?.close();
    await app?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it(
    'with the English model applied: no error on opening the settings, nothing says not ready, the start dialog names PocketSphinx, a 30 s run leaves no notice',
    async () => {
      await openLocalAsrPage(page);
      await applyEnglishModel(page);
      await closeSettings(page);
      const chip = page.getByRole('button', { name: /打开本机 ASR 配置/ }).first();
      await expect.poll(() => chip.textContent()).toBe('ASR 就绪');

      errorToasts.length = 0;
      for (let i = 0; i < 5; i += 1) {
        await openLocalAsrPage(page);
        // Time for the page's own diagnosis to answer and for any toast it would raise.
        await page.waitForTimeout(1_500);
        if (i < 4) await closeSettings(page);
      }
      expect(errorToasts).toEqual([]);
      const text = await localAsrPageText(page);
      expect(text).toContain('本机 ASR · 可直接转写');
      expect(text).toContain('当前模型已就绪，可直接转写。');
      expect(text).toContain('PocketSphinx 就绪');
      expect(text).not.toMatch(/未就绪|FunASR|无法下载/);
      await closeSettings(page);

      const wav = speechRecording(join(work, 'speech30.wav'), 30);
      const p = await invoke(page, 'project_create_from_audio', { name: 'speech30', srcPath: wav });
      const fileId = p.files[0].id as string;
      await openLibraryFile(page, p.id, fileId);
      // The page was loaded anew: its first health check has answered once the editor hides the ready chip.
      await expect.poll(() => page.getByRole('button', { name: /打开本机 ASR 配置/ }).count()).toBe(0);
      await page.getByRole('button', { name: '自动转录' }).click();
      const start = page.locator('[data-panel-id="auto-transcribe-start-v1"]');
      await start.waitFor();
      expect(await start.locator('.transcribe-start__source').textContent()).toBe('本机 PocketSphinx 英语（系统自带）已就绪，可直接转写。');
      await start.getByRole('button', { name: '开始转录' }).click();
      await page.locator('.transcribe-progress-card').waitFor();
      await page.locator('.transcribe-progress-card').waitFor({ state: 'detached', timeout: 240_000 });
      await expect.poll(() => page.locator('.editor-footer__end').textContent()).toMatch(/^[1-9]\d* 条语段/);
      expect(await page.locator('.transcribe-hints, .transcribe-diag').count()).toBe(0);
      expect(errorToasts).toEqual([]);
      await page.getByRole('button', { name: '返回项目文件列表' }).click();
    },
    400_000,
  );

  it(
    'after the idle stop the page shows the companion asleep, no model as running, and no red manifest line',
    async () => {
      await expect
        .poll(async () => (await invoke(page, 'asr_supervisor_snapshot', {})).phase, { timeout: (IDLE_STOP_SEC + 60) * 1000, interval: 1000 })
        .toBe('stopped');
      // The window regains focus: the background refresh meets the idle-stopped companion.
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      const chip = page.getByRole('button', { name: /打开本机 ASR 配置/ }).first();
      await expect.poll(() => chip.textContent()).toBe('ASR 已休眠');
      await openLocalAsrPage(page);
      expect(await settingsPanel(page).locator('[data-asr-banner-title]').textContent()).toBe('本机 ASR · 已休眠');
      const model = settingsPanel(page).getByRole('combobox', { name: /^所选模型/ });
      expect(await model.textContent()).toContain('PocketSphinx 英语（系统自带）');
      expect(await model.textContent()).not.toContain('运行中');
      expect(await settingsPanel(page).locator('[data-model-note]').textContent()).toBe('本机 ASR 已休眠：点「重试检测」或开始转写即可恢复，无需重装。');
      const text = await localAsrPageText(page);
      expect(text).not.toMatch(/尚未就绪|FunASR 未就绪/);
      expect(await settingsPanel(page).locator('.env-page__error').allTextContents()).toEqual([]);
    },
    (IDLE_STOP_SEC + 120) * 1000,
  );

  it('the answer of 「确认清除」 stays after the refresh that follows it', async () => {
    const block = settingsPanel(page).locator('details', { has: page.locator('summary', { hasText: '缓存管理' }) });
    await block.evaluate((el) => el.setAttribute('open', ''));
    await block.getByRole('button', { name: '清除模型缓存' }).click();
    const confirm = page.locator('[data-panel-id="clear-asr-model-cache-v4"]');
    await confirm.waitFor();
    // The refresh after the clear reads the cache again: wait for that answer.
    const reread = page.waitForResponse((r) => r.url().includes('/__ipc/asr_model_cache_info'), { timeout: 30_000 });
    await confirm.getByRole('button', { name: '确认清除' }).click();
    await reread;
    await confirm.waitFor({ state: 'detached' });
    const message = '已清除模型缓存。当前占用约 0 B。可重新下载当前所选模型权重。';
    await expect.poll(() => block.textContent()).toContain(message);
    await page.waitForTimeout(1_000);
    expect(await block.textContent()).toContain(message);
    await closeSettings(page);
  });
});
