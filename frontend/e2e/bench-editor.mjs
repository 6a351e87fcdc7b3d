// Bench: the transcript editor on a 5,000-segment file in the real
// application (served mode) and Debian's Chromium. References in the same
// run: a bare CodeMirror view holding the same 5,000 lines (open and typing),
// and the save-and-reload round trips made with curl (autosave).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { projectWithFile, reloadHome, segments } from './support/fixtures.mjs';
import { servedOrSkip, median, ms } from './support/bench.mjs';
import { launchChromium } from './support/velto.mjs';

const SEGMENTS = 5000;
const RUNS = 50;
const AUTOSAVE_RUNS = 15;
const TYPE_LINE = 4000;
const here = dirname(fileURLToPath(import.meta.url));

const served = await servedOrSkip('editor_transcript');

const tmp = mkdtempSync(join(tmpdir(), 'velto-bench-editor-'));

// The bare reference, bundled once for a blank page.
await build({
  configFile: false,
  logLevel: 'silent',
  root: join(here, '..'),
  build: {
    outDir: tmp,
    emptyOutDir: false,
    minify: true,
    lib: { entry: join(here, 'bench-bare-codemirror.ts'), formats: ['iife'], name: 'BareCodeMirror', fileName: () => 'bare.js' },
  },
});

const pad = (i) => String(i).padStart(4, '0');
const rowText = (i) => `段${pad(i)}：今天我们谈一谈这座城市过去的样子，还有那些老街。`;
const lines = Array.from({ length: SEGMENTS }, (_, i) => rowText(i));

const browser = await launchChromium();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(() => localStorage.setItem('velto.dev.selectionLatencyProfile', '1'));
  await page.goto(served.url);
  await page.waitForSelector('[data-app-frame]');
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__VELTO_BRIDGE__.invoke(c, a), [cmd, args]);

  const rows = segments(SEGMENTS, (i) => ({ end_sec: i * 2 + 1.8, text: lines[i] }));
  const { projectId, fileId } = await projectWithFile({ page, fixtures: tmp }, '五千段', rows);
  await reloadHome(page);
  await page.getByRole('tab', { name: '所有' }).click();
  await page.locator(`.library-projects [data-library-project-id="${projectId}"] .library-project__toggle`).click();
  const openSelector = `.library-file[data-file-id="${fileId}"] .library-file__open`;
  await page.locator(openSelector).waitFor();

  // 1. Open to editor painted: a click on the file's open button until the
  // editor's rows are in the document and one frame has been painted.
  const openTimes = [];
  const mountTimes = [];
  for (let i = 0; i < RUNS; i += 1) {
    await page.locator(openSelector).waitFor();
    const r = await page.evaluate(async (sel) => {
      // The frame is painted when a message posted from its animation-frame callback arrives.
      const painted = () =>
        new Promise((res) =>
          requestAnimationFrame(() => {
            const ch = new MessageChannel();
            ch.port1.onmessage = () => res();
            ch.port2.postMessage(0);
          }),
        );
      performance.clearMarks('velto:file-loaded');
      const t0 = performance.now();
      document.querySelector(sel).click();
      while (!document.querySelector('.cm-editor .cm-line')) await new Promise((res) => setTimeout(res, 1));
      await painted();
      const t1 = performance.now();
      const loaded = performance.getEntriesByName('velto:file-loaded').pop()?.startTime ?? t0;
      return { total: t1 - t0, mount: t1 - loaded };
    }, openSelector);
    openTimes.push(r.total);
    mountTimes.push(r.mount);
    if (i < RUNS - 1) await page.getByRole('button', { name: '返回项目文件列表' }).click();
  }

  // 2. Keystroke to paint at line 4,000: keydown to the end of the frame that shows it.
  const installKeyProbe = () =>
    page.evaluate(() => {
      window.__keyLatency = [];
      document.addEventListener(
        'keydown',
        (e) => {
          const t0 = e.timeStamp;
          requestAnimationFrame(() => {
            const ch = new MessageChannel();
            ch.port1.onmessage = () => window.__keyLatency.push(performance.now() - t0);
            ch.port2.postMessage(0);
          });
        },
        true,
      );
    });
  const typeKeys = async (p) => {
    for (let i = 0; i < RUNS; i += 1) {
      await p.keyboard.press('a');
      await p.waitForTimeout(120);
    }
    return p.evaluate(() => window.__keyLatency.slice());
  };
  await installKeyProbe();
  await page.evaluate((idx) => window.__veltoSegmentProbe.select(idx), TYPE_LINE);
  await page.waitForTimeout(300);
  const appTyping = await typeKeys(page);

  // 3. Arrow-key selection repaint as the selection profile records it.
  await page.waitForTimeout(2500);
  await page.evaluate((idx) => window.__veltoSegmentProbe.select(idx), 100);
  for (let i = 0; i < RUNS; i += 1) {
    await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(60);
  }
  await page.waitForTimeout(200);
  const chrome = (await page.evaluate(() => window.__veltoSelectionProfile.recent()))
    .slice(-Math.min(RUNS, 48))
    .map((l) => Number(/listChrome=([\d.]+)ms/.exec(l)?.[1]))
    .filter((v) => Number.isFinite(v));

  // 4. Autosave of a one-character change: timer fired to "已自动保存".
  let savedBody = null;
  page.on('request', (r) => {
    if (!savedBody && r.url().endsWith('/__ipc/file_save_segments')) savedBody = r.postData();
  });
  await page.evaluate((idx) => window.__veltoSegmentProbe.select(idx), 10);
  const autosave = [];
  for (let i = 0; i < AUTOSAVE_RUNS; i += 1) {
    await page.keyboard.press('b');
    autosave.push(
      await page.evaluate(async () => {
        const label = () => document.querySelector('.editor-footer__autosave')?.textContent ?? '';
        while (label() !== '正在自动保存…') await new Promise((r) => setTimeout(r, 1));
        const t0 = performance.now();
        while (label() !== '已自动保存') await new Promise((r) => setTimeout(r, 1));
        return performance.now() - t0;
      }),
    );
  }
  const curlRoundTrips = () => {
    const body = join(tmp, 'save.json');
    writeFileSync(body, savedBody);
    const common = ['-s', '-o', '/dev/null', '-H', `X-Velto-Token: ${served.token}`, '-H', 'Content-Type: application/json'];
    const args = [
      ...common, '--data-binary', `@${body}`, `${served.origin}/__ipc/file_save_segments`,
      '--next', ...common, '--data-binary', JSON.stringify({ projectId: projectId }), `${served.origin}/__ipc/project_load`,
      '--next', ...common, '--data-binary', JSON.stringify({ fileId }), `${served.origin}/__ipc/load_file`,
    ];
    const t0 = performance.now();
    execFileSync('curl', args);
    return performance.now() - t0;
  };
  const curlTimes = Array.from({ length: AUTOSAVE_RUNS }, curlRoundTrips);

  // The bare view in a blank page of the same browser.
  const bare = await browser.context.newPage();
  await bare.setViewportSize({ width: 1280, height: 800 });
  await bare.setContent('<!doctype html><html><body><div id="host" class="host"></div></body></html>');
  await bare.addStyleTag({ content: 'body{margin:0}.host{height:640px;display:flex}.host>.cm-editor{flex:1;height:100%}' });
  await bare.addScriptTag({ path: join(tmp, 'bare.js') });
  const bareOpen = [];
  for (let i = 0; i < RUNS; i += 1) {
    bareOpen.push(
      await bare.evaluate(async (ls) => {
        const painted = () =>
          new Promise((r) =>
            requestAnimationFrame(() => {
              const ch = new MessageChannel();
              ch.port1.onmessage = () => r();
              ch.port2.postMessage(0);
            }),
          );
        window.__bareCodeMirror.destroy();
        const t0 = performance.now();
        window.__bareCodeMirror.mount(ls);
        await painted();
        return performance.now() - t0;
      }, lines),
    );
  }
  await bare.evaluate(() => {
    window.__keyLatency = [];
    document.addEventListener(
      'keydown',
      (e) => {
        const t0 = e.timeStamp;
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => window.__keyLatency.push(performance.now() - t0);
          ch.port2.postMessage(0);
        });
      },
      true,
    );
  });
  await bare.evaluate((idx) => window.__bareCodeMirror.select(idx), TYPE_LINE);
  await bare.waitForTimeout(300);
  const bareTyping = await typeKeys(bare);

  const o = median(mountTimes);
  const oTotal = median(openTimes);
  const ob = median(bareOpen);
  const t = median(appTyping);
  const tb = median(bareTyping);
  const a = median(autosave);
  const ac = median(curlTimes);
  console.log(`editor_transcript: ${SEGMENTS} segments, medians of ${RUNS} (autosave ${AUTOSAVE_RUNS})`);
  console.log(`  open to editor painted (file reply in hand): ${ms(o)} vs bare CodeMirror ${ms(ob)} -> ratio ${(o / ob).toFixed(2)} (goal <= 3)`);
  console.log(`  open to editor painted (click, load_file included): ${ms(oTotal)} -> ratio ${(oTotal / ob).toFixed(2)}`);
  console.log(`  keystroke to paint at line ${TYPE_LINE}: ${ms(t)} vs bare ${ms(tb)} -> ratio ${(t / tb).toFixed(2)} (goal <= 1.5 and < 16 ms)`);
  console.log(`  arrow-key selection repaint (listChrome): median ${ms(median(chrome))}, max ${ms(Math.max(...chrome))} over ${chrome.length} (goal <= 50 ms)`);
  console.log(`  autosave timer to "已自动保存": ${ms(a)} vs curl save+reload ${ms(ac)} -> ratio ${(a / ac).toFixed(2)} (goal <= 1.5)`);
} finally {
  await browser.close();
  await served.stop();
  rmSync(tmp, { recursive: true, force: true });
}
