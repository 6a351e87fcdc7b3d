// The waveform pane in the real application (served mode) and Chromium:
// peaks generated and drawn, a failing level, the media element that plays
// in a browser, and a 3-hour recording that mounts before its fine levels.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openLibraryFile, projectWithFile, swellingRecording } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('waveform tests');

type Ctx = ServedPage;

async function invokeErr(page: Page, cmd: string): Promise<unknown> {
  return page.evaluate((c) => window.__VELTO_BRIDGE__!.invoke(c, {}).then(() => null, (err: unknown) => err), cmd);
}

/** Imports a recording as a new project and opens it in the editor. */
async function openRecording(ctx: Ctx, name: string, src: string): Promise<{ projectId: string; fileId: string }> {
  const { page } = ctx;
  const ids = await projectWithFile(ctx, name, [], { audio: src });
  await openLibraryFile(page, ids.projectId, ids.fileId);
  await page.locator('.editor-waveform').waitFor();
  await page.mouse.move(900, 700);
  return ids;
}

const centreStatus = (page: Page) => page.evaluate(() => document.querySelector('.editor-waveform__status')?.textContent ?? null);

/** Pixels of the visible peaks canvas that carry ink. */
const inkedPixels = (page: Page) =>
  page.evaluate(() => {
    const c = document.querySelector<HTMLCanvasElement>('.waveform-peaks-canvas');
    if (!c || c.width < 2) return 0;
    const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i]! > 0) n += 1;
    return n;
  });

describe.skipIf(!available)('waveform pane in Chromium', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-waveform-' });
  });
  afterAll(() => closeServedPage(ctx));

  it('a 10-minute recording: "正在生成波形…", then a drawn waveform', async () => {
    const { page } = ctx;
    // The first level is held back so the generation message can be read.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    await page.route(/_L[01]\.dat$/, async (route: Route) => {
      await held;
      await route.continue();
    });
    await openRecording(ctx, '十分钟', swellingRecording(join(ctx.fixtures, 'ten.wav'), 600));
    await expect.poll(() => centreStatus(page)).toBe('正在生成波形…');
    release();
    await expect.poll(() => centreStatus(page)).toBeNull();
    await expect.poll(() => inkedPixels(page)).toBeGreaterThan(5000);
    await page.unroute(/_L[01]\.dat$/);
    await page.screenshot({ path: join(tmpdir(), 'velto-waveform-ten.png') });
  });

  it('served mode plays through the page\'s media element; the native player stays unloaded', async () => {
    const { page } = ctx;
    await openRecording(ctx, '两分钟', swellingRecording(join(ctx.fixtures, 'two.wav'), 120));
    const srcOf = () => page.evaluate(() => document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')?.getAttribute('src') ?? null);
    await expect.poll(srcOf).not.toBeNull();
    const audioSrc = await srcOf();
    expect(audioSrc).toMatch(/\/__asset\/%2F.*\.wav$/);
    await expect
      .poll(() => page.evaluate(() => document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')?.readyState ?? 0), { timeout: 10_000 })
      .toBeGreaterThanOrEqual(1);
    const duration = await page.evaluate(() => document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!.duration);
    expect(Math.abs(duration - 120)).toBeLessThanOrEqual(0.1);
    // The source is the file's own asset address, answered with byte ranges.
    const range = await page.evaluate(async (src) => {
      const r = await fetch(src, { headers: { Range: 'bytes=0-99' } });
      return { status: r.status, bytes: (await r.arrayBuffer()).byteLength };
    }, audioSrc!);
    expect(range).toEqual({ status: 206, bytes: 100 });
    expect(await invokeErr(page, 'native_audio_snapshot')).toBe('未加载音频');
  });

  it('a level answered with 404 fails the waveform with the status', async () => {
    const { page } = ctx;
    await page.route(/_L1\.dat$/, (route: Route) => route.fulfill({ status: 404, body: '' }));
    await openRecording(ctx, '四零四', swellingRecording(join(ctx.fixtures, 'missing.wav'), 30));
    await expect.poll(() => centreStatus(page)).toBe('波形生成失败：加载 peaks 失败: 404');
    await expect.poll(() => page.locator('.editor-footer__waveform-status').textContent()).toBe('波形生成失败：加载 peaks 失败: 404');
    await page.unroute(/_L1\.dat$/);
  });

  it('a 3-hour recording mounts at once; zooming in loads level 2 only; the overview waits for level 0', async () => {
    const { page } = ctx;
    const fetched: string[] = [];
    page.on('request', (r) => {
      const m = /_L(\d)\.dat$/.exec(r.url());
      if (m) fetched.push(`L${m[1]}`);
    });
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    await page.route(/_L0\.dat$/, async (route: Route) => {
      await held;
      await route.continue();
    });
    // The stored zoom of a coarse view, so the first draw needs level 1 only.
    await page.evaluate(() => localStorage.setItem('velto.p1.waveformPxPerSec', '10'));
    await openRecording(ctx, '三小时', swellingRecording(join(ctx.fixtures, 'long.wav'), 3 * 3600, 8000));
    // The host is up while level 0 is still held back.
    await expect.poll(() => page.locator('audio[data-waveform-media]').count(), { timeout: 30_000 }).toBe(1);
    await expect.poll(() => page.locator('.waveform-minimap__label').textContent(), { timeout: 60_000 }).toBe('总览生成中…');
    release();
    await expect.poll(() => page.locator('.waveform-minimap__label').count(), { timeout: 60_000 }).toBe(0);
    await expect.poll(() => inkedPixels(page), { timeout: 30_000 }).toBeGreaterThan(1000);
    expect(fetched.filter((l) => l === 'L2' || l === 'L3')).toEqual([]);
    // 10 px/s, one step (about 19.6 px/s) still draws from level 1, the next needs level 2.
    await page.getByRole('button', { name: '放大' }).click();
    await page.waitForTimeout(300);
    expect(fetched.filter((l) => l === 'L2')).toEqual([]);
    await page.getByRole('button', { name: '放大' }).click();
    await expect.poll(() => fetched.filter((l) => l === 'L2').length).toBe(1);
    await expect.poll(() => inkedPixels(page), { timeout: 30_000 }).toBeGreaterThan(1000);
    expect(fetched).not.toContain('L3');
    await page.unroute(/_L0\.dat$/);
    await page.screenshot({ path: join(tmpdir(), 'velto-waveform-long.png') });
  });
});
