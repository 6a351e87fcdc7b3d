// Listening and segment editing in the real application (served mode, where
// the page's media element plays) and Chromium: a segment's ▷ plays to its
// end, Space replays it, loop, global play over frozen segments, edge drags
// saved to the database, ranges drawn on empty waveform, a held ↓ and the
// transcript following global playback.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openLibraryFile, projectWithFile, segment, sql, swellingRecording } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('playback tests');

interface Seg {
  start: number;
  end: number;
  text?: string;
  frozen?: boolean;
}

type Ctx = ServedPage & { recording: string };

/** A project with the 120 s recording and these segments, opened in the editor. */
async function openWithSegments(ctx: Ctx, name: string, segs: Seg[]): Promise<{ fileId: string }> {
  const { page } = ctx;
  const segments = segs.map((s, i) =>
    segment(i, { uid: `${name}-${i}`, start_sec: s.start, end_sec: s.end, text: s.text ?? `第${i}句`, frozen: !!s.frozen }),
  );
  const { projectId, fileId } = await projectWithFile(ctx, name, segments, { audio: ctx.recording });
  await openLibraryFile(page, projectId, fileId);
  await page.locator('.editor-waveform').waitFor();
  // The floating sidebar covers the left of the stage until it is folded.
  const fold = page.getByRole('button', { name: '折叠侧栏' });
  if (await fold.count()) await fold.click();
  await page.mouse.move(900, 780);
  await expect.poll(() => page.evaluate(() => document.querySelector('.waveform-stage--ready') !== null)).toBe(true);
  await expect.poll(() => page.evaluate(() => (document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')?.readyState ?? 0) >= 1)).toBe(true);
  return { fileId };
}

const media = (page: Page) =>
  page.evaluate(() => {
    const a = document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!;
    return { t: a.currentTime, paused: a.paused };
  });

const label = (page: Page) => page.evaluate(() => document.querySelector('.waveform-playback-time')?.textContent ?? '');

/** The client x of a time on the waveform, from the laid-out timeline. */
const xOf = (page: Page, t: number) =>
  page.evaluate((time) => {
    const tier = document.querySelector<HTMLElement>('.waveform-tier')!;
    const timeline = document.querySelector<HTMLElement>('.waveform-timeline')!;
    const d = (document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')?.duration ?? 0) || 120;
    const r = tier.getBoundingClientRect();
    return r.left + (time / d) * timeline.getBoundingClientRect().width - tier.scrollLeft;
  }, t);

const waveformY = (page: Page) => page.evaluate(() => document.querySelector('.waveform-segment-overlay')!.getBoundingClientRect().top + 60);

describe.skipIf(!available)('playback and segment editing in Chromium', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    const served = await openServedPage({ prefix: 'velto-e2e-playback-' });
    ctx = { ...served, recording: swellingRecording(join(served.fixtures, 'two.wav'), 120) };
  });
  afterAll(() => closeServedPage(ctx));

  it('a segment\'s ▷ plays to its end, the label reads 0:20, Space replays from 10, loop replays without a Play flash', async () => {
    const { page } = ctx;
    await openWithSegments(ctx, '段播', [
      { start: 2, end: 8 },
      { start: 10, end: 20 },
      { start: 24, end: 30 },
    ]);
    await page.locator('.cm-line').nth(1).hover();
    await page.locator('.cm-transcript-play-button[data-cm-segment-play-idx="1"]').dispatchEvent('mousedown');
    await expect.poll(async () => (await media(page)).paused).toBe(false);
    expect((await media(page)).t).toBeGreaterThanOrEqual(9.9);
    await expect.poll(async () => (await media(page)).paused).toBe(true);
    const stopped = (await media(page)).t;
    // At the segment's end: not before it, and not into its next second
    // (how far past 20.0 depends on when this machine ran the page's check).
    expect(stopped).toBeGreaterThanOrEqual(19.98);
    expect(stopped).toBeLessThan(21);
    await expect.poll(() => label(page)).toBe('0:20 / 2:00');
    await page.screenshot({ path: join(tmpdir(), 'velto-playback-segment-end.png') });

    // Space (focus outside the text) replays the segment from its start.
    await page.locator('.waveform-playback-time').click();
    // Where the replay starts, read by the page as it starts playing.
    await page.evaluate(() => {
      const a = document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!;
      a.addEventListener('play', () => ((window as unknown as { __playFrom: number }).__playFrom = a.currentTime), { once: true });
    });
    await page.keyboard.press('Space');
    await expect.poll(async () => (await media(page)).paused).toBe(false);
    // The play event is dispatched a task after `paused` turns false.
    await expect.poll(() => page.evaluate(() => typeof (window as unknown as { __playFrom?: number }).__playFrom)).toBe('number');
    const replay = await page.evaluate(() => (window as unknown as { __playFrom: number }).__playFrom);
    expect(replay).toBeGreaterThanOrEqual(9.95);
    expect(replay).toBeLessThan(10.5);
    await page.keyboard.press('Space');
    await expect.poll(async () => (await media(page)).paused).toBe(true);

    // Loop: watch the segment's play button for a Play frame across an iteration.
    await page.evaluate(() => {
      const w = window as unknown as { __loopLabels: string[] };
      w.__loopLabels = [];
      const sample = () => {
        const b = document.querySelector('.waveform-segment-controls__button[aria-label="停止语段播放"], .waveform-segment-controls__button[aria-label="播本语段（至段尾）"]');
        w.__loopLabels.push(b?.getAttribute('aria-label') ?? '');
        requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });
    // Start the loop near the end so one iteration passes quickly.
    await page.evaluate(() => {
      const a = document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!;
      a.currentTime = 17;
    });
    await page.locator('.waveform-segment-controls__button[aria-label="开启语段循环播放"]').click();
    await expect.poll(async () => (await media(page)).paused).toBe(false);
    const sawRestart = async () => {
      const m = await media(page);
      return !m.paused && m.t < 12;
    };
    await expect.poll(sawRestart, { interval: 100 }).toBe(true);
    const labels = await page.evaluate(() => (window as unknown as { __loopLabels: string[] }).__loopLabels);
    const firstStop = labels.indexOf('停止语段播放');
    expect(firstStop).toBeGreaterThanOrEqual(0);
    expect(labels.slice(firstStop)).not.toContain('播本语段（至段尾）');
    await page.locator('.waveform-segment-controls__button[aria-label="关闭语段循环播放"]').click();
    await expect.poll(async () => (await media(page)).paused).toBe(true);
  });

  it('global play from 29 jumps over the frozen [30,32] and [32.01,35] in one go', async () => {
    const { page } = ctx;
    await openWithSegments(ctx, '冻结', [
      { start: 20, end: 29 },
      { start: 30, end: 32, frozen: true },
      { start: 32.01, end: 35, frozen: true },
      { start: 36, end: 40 },
    ]);
    await page.evaluate(() => {
      document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!.currentTime = 29;
    });
    await page.getByRole('button', { name: '全局播放', exact: true }).click();
    // Sampled until playback has passed 35, however long this machine takes.
    const seen: number[] = [];
    const until = Date.now() + 60_000;
    while (Date.now() < until && !seen.some((t) => t >= 35)) {
      seen.push((await media(page)).t);
      await page.waitForTimeout(20);
    }
    expect(seen.some((t) => t >= 35)).toBe(true);
    expect(seen.filter((t) => t > 31 && t < 34.9)).toEqual([]);
    await page.getByRole('button', { name: '暂停全局播放', exact: true }).click();
  });

  it('an edge dragged over neighbours eats one and trims the next, saved as such; a tiny blank drag only seeks', async () => {
    const { page } = ctx;
    const { fileId } = await openWithSegments(ctx, '拖动', [
      { start: 10, end: 12 },
      { start: 13, end: 14 },
      { start: 14.1, end: 16 },
    ]);
    const y = await waveformY(page);
    // Inside the end grip of [10,12]; Alt keeps 14.2 from snapping to 14.1.
    const grab = (await xOf(page, 12)) - 3;
    const delta = (await xOf(page, 14.2)) - (await xOf(page, 12));
    await page.keyboard.down('Alt');
    await page.mouse.move(grab, y);
    await page.mouse.down();
    await page.mouse.move(grab + delta / 2, y, { steps: 4 });
    await page.mouse.move(grab + delta, y, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up('Alt');
    await page.getByRole('button', { name: '保存', exact: true }).click();
    await expect
      .poll(() => sql(ctx, `select printf('%.3f-%.3f', start_sec, end_sec) from segments where file_id='${fileId}' order by start_sec`), { timeout: 10_000 })
      .toBe(['10.000-14.200', '14.200-16.000'].join('\n'));

    // Zoomed in, a drag of 20.00 → 20.03 s on empty waveform is more than 4 px but creates nothing.
    for (let k = 0; k < 6; k += 1) await page.getByRole('button', { name: /放大/ }).first().click();
    await page.evaluate(() => {
      const a = document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!;
      a.currentTime = 20;
    });
    await page.waitForTimeout(300);
    const x0 = await xOf(page, 20);
    const x1 = await xOf(page, 20.03);
    expect(x1 - x0).toBeGreaterThan(4);
    await page.mouse.move(x0, y);
    await page.mouse.down();
    await page.mouse.move(x1, y, { steps: 3 });
    await page.mouse.up();
    await expect.poll(async () => (await media(page)).t).toBeCloseTo(20.03, 1);
    expect(await page.locator('.cm-line').count()).toBe(2);
  });

  it('on a recording without segments a range drawn over 5–8 s becomes the first segment with the caret in its text', async () => {
    const { page } = ctx;
    const { fileId } = await openWithSegments(ctx, '画段', []);
    await page.getByRole('button', { name: '整段可见' }).click();
    await page.waitForTimeout(300);
    const y = await waveformY(page);
    const x5 = await xOf(page, 5);
    const x8 = await xOf(page, 8);
    await page.mouse.move(x5, y);
    await page.mouse.down();
    await page.mouse.move((x5 + x8) / 2, y, { steps: 3 });
    await page.mouse.move(x8, y, { steps: 3 });
    await page.mouse.up();
    await expect.poll(() => page.locator('.cm-line').count()).toBe(1);
    await expect.poll(() => page.evaluate(() => document.activeElement?.closest('.cm-editor') !== null)).toBe(true);
    await page.keyboard.type('新句');
    await expect.poll(() => page.locator('.cm-line').first().textContent()).toContain('新句');
    await page.getByRole('button', { name: '保存', exact: true }).click();
    await expect
      .poll(() => sql(ctx, `select printf('%.2f-%.2f %s', start_sec, end_sec, text) from segments where file_id='${fileId}'`), { timeout: 10_000 })
      .toMatch(/^5\.\d\d-8\.\d\d 新句$/);
    const [start, end] = sql(ctx, `select start_sec || ' ' || end_sec from segments where file_id='${fileId}'`).split(' ').map(Number);
    expect(Math.abs(start! - 5)).toBeLessThan(0.05);
    expect(Math.abs(end! - 8)).toBeLessThan(0.05);
  });

  it('holding ↓ moves the transcript every step while the waveform stays; on release it reveals the last one and seeks to it', async () => {
    const { page } = ctx;
    const segs = Array.from({ length: 110 }, (_, i) => ({ start: i, end: i + 0.8 }));
    await openWithSegments(ctx, '按住', segs);
    await page.locator('.cm-line').first().click();
    const before = await page.evaluate(() => ({ scroll: document.querySelector('.waveform-tier')!.scrollLeft, t: document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!.currentTime }));
    const primaries: number[] = [];
    const scrolls: number[] = [];
    for (let k = 0; k < 60; k += 1) {
      await page.keyboard.down('ArrowDown');
      await page.waitForTimeout(33);
      const s = await page.evaluate(() => ({
        primary: window.__veltoSegmentProbe?.primary() ?? -1,
        scroll: document.querySelector('.waveform-tier')!.scrollLeft,
        t: document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!.currentTime,
      }));
      primaries.push(s.primary);
      scrolls.push(s.scroll);
      expect(s.t).toBe(before.t);
    }
    await page.keyboard.up('ArrowDown');
    expect(new Set(scrolls)).toEqual(new Set([before.scroll]));
    // Every step moved the transcript selection on.
    for (let k = 1; k < primaries.length; k += 1) expect(primaries[k]!).toBeGreaterThan(primaries[k - 1]!);
    const last = primaries[primaries.length - 1]!;
    expect(last).toBeGreaterThanOrEqual(50);
    await expect.poll(async () => (await media(page)).t).toBeCloseTo(last, 1);
    const shown = await page.evaluate((i) => {
      const tier = document.querySelector<HTMLElement>('.waveform-tier')!;
      const el = document.querySelector(`.waveform-segment-region[data-segment-idx="${i}"]`);
      if (!el) return false;
      const a = el.getBoundingClientRect();
      const b = tier.getBoundingClientRect();
      return a.left >= b.left - 1 && a.right <= b.right + 1;
    }, last);
    expect(shown).toBe(true);
    await page.screenshot({ path: join(tmpdir(), 'velto-playback-held-down.png') });
  });

  it('transcript follow: paints without scrolling first, scrolls the next segment to the middle, and pauses 1.8 s after a manual scroll', async () => {
    const { page } = ctx;
    const segs = Array.from({ length: 60 }, (_, i) => ({ start: 30 + i * 1.2, end: 30 + i * 1.2 + 1.1 }));
    await openWithSegments(ctx, '跟随', segs);
    const scroller = '.segment-list .cm-scroller';
    // Move the transcript so that the playing rows are off the middle.
    await page.evaluate((s) => {
      document.querySelector(s)!.scrollTop = 0;
    }, scroller);
    await page.evaluate(() => {
      document.querySelector<HTMLAudioElement>('audio[data-waveform-media]')!.currentTime = 40.5;
    });
    await page.getByRole('button', { name: '全局播放', exact: true }).click();
    const focusRow = () => page.evaluate(() => [...document.querySelectorAll('.cm-line')].findIndex((l) => l.classList.contains('cm-transcript-playback-focus')));
    await expect.poll(focusRow).toBeGreaterThanOrEqual(0);
    const firstTop = await page.evaluate((s) => document.querySelector(s)!.scrollTop, scroller);
    expect(firstTop).toBe(0);
    // The next segment scrolls the focus line to the middle.
    const centred = () =>
      page.evaluate((s) => {
        const sc = document.querySelector(s)!;
        const line = document.querySelector('.cm-line.cm-transcript-playback-focus');
        if (!line) return 9999;
        const a = line.getBoundingClientRect();
        const b = sc.getBoundingClientRect();
        return Math.abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2);
      }, scroller);
    await expect.poll(centred, { interval: 50 }).toBeLessThan(60);
    // A manual scroll (clear of the follow's own 120 ms guard): no programmatic scroll for 1.8 s.
    await page.waitForTimeout(250);
    await page.mouse.move(640, 600);
    await page.mouse.wheel(0, 400);
    await page.waitForTimeout(150);
    const manual = await page.evaluate((s) => document.querySelector(s)!.scrollTop, scroller);
    await page.waitForTimeout(1300);
    expect(await page.evaluate((s) => document.querySelector(s)!.scrollTop, scroller)).toBe(manual);
    await page.waitForTimeout(1500);
    expect(await page.evaluate((s) => document.querySelector(s)!.scrollTop, scroller)).not.toBe(manual);
    await page.screenshot({ path: join(tmpdir(), 'velto-playback-follow.png') });
    await page.getByRole('button', { name: '暂停全局播放', exact: true }).click();
  });
});
