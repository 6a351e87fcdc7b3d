// The installation's own companion under the application (served mode, a
// fresh data root, a private network namespace): the onboarding checklist,
// switching the engine to the English model the system ships, a real run on
// a spoken recording, and downloading the Paraformer files from a fake hub.
import { createHash, randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { applyEnglishModel, fakeModelHubScript, inPrivateNetwork, PARAFORMER, installationResources, invoke, pickOption, speechRecording, startListening } from './support/companion.mjs';
import { openLibraryFile, sql } from './support/fixtures.mjs';
import { openPage, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';
const available = inPrivateNetwork();
if (!available) console.warn('[e2e] companion tests need a private network namespace (scripts/test-frontend provides one)');

interface Ctx {
  app: ServedApp;
  browser: ServedBrowser;
  page: Page;
  work: string;
  hub: { port: number; stop: () => Promise<void> };
  hubFiles: Record<string, string>;
}

const sha = (b: Buffer) => createHash('sha256').update(b).digest('hex');

describe.skipIf(!available)('the installation companion in Chromium', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    const work = mkdtempSync(join(tmpdir(), 'velto-e2e-companion-'));
    const modelDir = join(work, 'hub', ...PARAFORMER.split('/'));
    mkdirSync(modelDir, { recursive: true });
    const hubFiles: Record<string, string> = {};
    for (const [name, bytes] of [
      ['model.int8.onnx', randomBytes(6 * 1024 * 1024)],
      ['tokens.txt', Buffer.from(Array.from({ length: 800 }, (_, i) => `tok${i} ${i}`).join('\n'))],
      ['config.yaml', Buffer.from('model: paraformer\n')],
    ] as const) {
      writeFileSync(join(modelDir, name), bytes);
      hubFiles[name] = sha(bytes);
    }
    const hub = await startListening('python3', [fakeModelHubScript, join(work, 'hub'), '--rate', String(1_500_000)]);
    const app = await startServed({
      env: {
        VELTO_SKIP_BUNDLED_ASR: '',
        VELTO_TEST_NO_COMPANION: '',
        VELTO_RESOURCE_DIR: installationResources,
        VELTO_ASR_HUB_URL: `http://127.0.0.1:${hub.port}`,
      },
    });
    if (app.skipped !== undefined) throw new Error(app.skipped);
    const { browser, page } = await openPage(app, { onboarding: true });
    ctx = { app, browser, page, work, hub, hubFiles };
  });
  afterAll(async () => {
    await ctx?.browser.close();
    await ctx?.app.stop();
    await ctx?.hub.stop();
    if (ctx) rmSync(ctx.work, { recursive: true, force: true });
  });

  it(
    'switches to the English model, transcribes a spoken recording and ticks the first three steps',
    async () => {
      const { page } = ctx;
      const steps = page.locator('.onboarding-checklist [data-step]');
      await expect.poll(() => steps.count()).toBe(5);
      expect(await steps.first().textContent()).toContain('1. 准备本机 ASR');

      await page.getByRole('button', { name: /打开本机 ASR 配置/ }).first().click();
      await applyEnglishModel(page);
      await page.locator('.env-panel').getByRole('button', { name: /关闭/ }).first().click();

      const wav = speechRecording(join(ctx.work, 'speech.wav'), 120);
      const p = await invoke(page, 'project_create_from_audio', { name: 'speech', srcPath: wav });
      const fileId = p.files[0].id as string;
      await openLibraryFile(page, p.id, fileId);
      await expect.poll(() => page.locator('.segment-list__message').textContent()).toContain('尚未有语段：请先点击「自动转录」。');
      const start = page.getByRole('button', { name: '自动转录' });
      await expect.poll(() => start.getAttribute('class')).toContain('btn--primary');
      await start.click();
      await page.getByRole('button', { name: '开始转录' }).click();
      await page.locator('.transcribe-progress-card').waitFor();
      await page.locator('.transcribe-progress-card').waitFor({ state: 'detached', timeout: 240_000 });
      await expect.poll(() => page.locator('.editor-footer__end').textContent()).toMatch(/^[1-9]\d* 条语段/);

      const db = join(ctx.app.dataHome, 'studio.tarnowelde.velto', 'velto.sqlite3');
      expect(Number(sql(db, `SELECT COUNT(*) FROM segments WHERE file_id = '${fileId}'`))).toBeGreaterThan(0);
      const health = await invoke(page, 'asr_loopback_request', { path: '/health' });
      expect(health.body.recognizer_backend).toBe('pocketsphinx');

      await page.getByRole('button', { name: '返回项目文件列表' }).click();
      await page.getByRole('button', { name: '主页' }).click();
      const ticks = await page.locator('.onboarding-checklist [data-step]').evaluateAll((els) => els.map((e) => e.getAttribute('data-done')));
      expect(ticks.slice(0, 3)).toEqual(['1', '1', '1']);
    },
    360_000,
  );

  it(
    '「一键准备」 downloads the Paraformer files from the hub with rising progress, byte for byte',
    async () => {
      const { page } = ctx;
      await page.getByRole('button', { name: /打开本机 ASR 配置/ }).first().click();
      await pickOption(page, '所选模型', /^Paraformer 长音频/);
      await pickOption(page, '识别语言', '中文');
      const labels: number[] = [];
      const watch = setInterval(() => {
        void page
          .locator('[data-model-state]')
          .textContent()
          .then((t) => {
            const m = /^下载中… (\d+)%$/.exec(t ?? '');
            if (m) labels.push(Number(m[1]));
          })
          .catch(() => undefined);
      }, 150);
      try {
        await page.getByRole('button', { name: '一键准备', exact: true }).click();
        await expect
          .poll(() => page.locator('[data-setup-message]').textContent().catch(() => ''), { timeout: 240_000, interval: 500 })
          .toMatch(/一键准备完成|模型或侧车尚未完全准备好/);
      } finally {
        clearInterval(watch);
      }
      const distinct = [...new Set(labels)];
      expect(distinct.length).toBeGreaterThan(1);
      expect(distinct).toEqual([...distinct].sort((a, b) => a - b));
      const cache = join(ctx.app.dataHome, 'studio.tarnowelde.velto', 'models', 'modelscope', 'models', ...PARAFORMER.split('/'));
      for (const [name, digest] of Object.entries(ctx.hubFiles)) {
        expect(sha(readFileSync(join(cache, name)))).toBe(digest);
      }
    },
    300_000,
  );
});
