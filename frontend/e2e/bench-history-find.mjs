// Bench: find and replace and the undo history on a 5,000-segment file in the
// real application (served mode) and Debian's Chromium.
// 1. The search committed after the debounce and the replace-all preview
//    (the page's own measures), medians over 20, against a plain indexOf loop
//    over the same texts in the same page. Goal: within 2x and under 30 ms.
// 2. The heap (CDP, after a forced collection) after 40 structure changes,
//    against the heap after opening. Goal: growth under 10 MB.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openLibraryFile, projectWithFile, segments } from './support/fixtures.mjs';
import { servedOrSkip, median, ms as benchMs } from './support/bench.mjs';
import { launchChromium } from './support/velto.mjs';
import { DRIVEN_MODE, driverLine } from './support/undriven.mjs';

const SEGMENTS = 5000;
const RUNS = 20;
const STRUCTURE_CHANGES = 40;

const served = await servedOrSkip('editor_history_find');
console.log(driverLine('editor_history_find', DRIVEN_MODE));

const ms = (v) => benchMs(v, 2);
const tmp = mkdtempSync(join(tmpdir(), 'velto-bench-find-'));
const pad = (i) => String(i).padStart(4, '0');
// Every tenth row holds the query, so 500 matches.
const rowText = (i) => `段${pad(i)}：今天我们谈一谈这座城市过去的样子${i % 10 === 0 ? '，老街' : ''}，还有那些人。`;
const lines = Array.from({ length: SEGMENTS }, (_, i) => rowText(i));
const QUERY = '老街';

const browser = await launchChromium();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(served.url);
  await page.waitForSelector('[data-app-frame]');
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__VELTO_BRIDGE__.invoke(c, a), [cmd, args]);
  const rows = segments(SEGMENTS, (i) => ({ end_sec: i * 2 + 1.8, text: lines[i] }));
  const { projectId, fileId } = await projectWithFile({ page, fixtures: tmp }, '五千段查找', rows);
  await openLibraryFile(page, projectId, fileId);
  await page.locator('.cm-editor .cm-line').first().waitFor();
  await page.waitForTimeout(1000);

  const cdp = await browser.context.newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const heapAfterOpen = await heap();

  // 1. Heap after 40 structure changes (split and merge in turn).
  await page.locator('.cm-line').nth(20).click();
  const toolbar = page.getByRole('toolbar', { name: '语段编辑' });
  for (let i = 0; i < STRUCTURE_CHANGES; i += 1) {
    await toolbar.getByRole('button', { name: i % 2 === 0 ? '拆分' : '合并', exact: true }).click();
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(2500);
  const heapAfterChanges = await heap();

  // 2. Find: the search after the debounce and the preview, each a page measure.
  const search = [];
  const preview = [];
  for (let i = 0; i < RUNS; i += 1) {
    // Click a row without the query, so the panel opens empty and the search runs after the debounce.
    await page.locator('.cm-line').nth(1).click();
    await page.evaluate(() => performance.clearMeasures());
    await page.keyboard.press('Control+f');
    const input = page.locator('#find-replace-find-input');
    await input.waitFor();
    await input.fill(QUERY);
    await page.waitForFunction(() => /第 1\/\d+ 处/.test(document.querySelector('.find-replace__status')?.textContent ?? ''));
    await page.getByRole('button', { name: '全部替换…' }).click();
    await page.locator('.find-replace__intro').waitFor();
    const m = await page.evaluate(() => ({
      search: performance.getEntriesByName('velto:find-search').pop()?.duration ?? NaN,
      preview: performance.getEntriesByName('velto:find-preview').pop()?.duration ?? NaN,
    }));
    search.push(m.search);
    preview.push(m.preview);
    await page.getByRole('button', { name: '返回', exact: true }).click();
    await page.keyboard.press('Escape');
    await page.locator('#find-replace-find-input').waitFor({ state: 'detached' });
  }
  const plain = await page.evaluate(
    ([ls, q, runs]) => {
      const out = [];
      for (let r = 0; r < runs; r += 1) {
        const t0 = performance.now();
        const found = [];
        for (let i = 0; i < ls.length; i += 1) {
          let at = ls[i].indexOf(q);
          while (at >= 0) {
            found.push({ i, at });
            at = ls[i].indexOf(q, at + q.length);
          }
        }
        out.push(performance.now() - t0);
        if (found.length === 0) throw new Error('no matches');
      }
      return out;
    },
    [lines, QUERY, RUNS],
  );

  const s = median(search);
  const p = median(preview);
  const ref = median(plain);
  const growthMb = (heapAfterChanges - heapAfterOpen) / (1024 * 1024);
  console.log(`editor_history_find: ${SEGMENTS} segments, query matching ${SEGMENTS / 10}`);
  console.log(`  search after debounce: ${ms(s)} (plain indexOf ${ms(ref)}, ratio ${(s / Math.max(ref, 0.01)).toFixed(2)}; goal 2x and 30 ms)`);
  console.log(`  replace-all preview: ${ms(p)} (ratio ${(p / Math.max(ref, 0.01)).toFixed(2)})`);
  console.log(`  heap after ${STRUCTURE_CHANGES} structure changes: +${growthMb.toFixed(2)} MB (goal under 10 MB)`);
} finally {
  await browser.close();
  await served.stop();
  rmSync(tmp, { recursive: true, force: true });
}
