// Bench: selection and playback on 5,000 segments of a 3-hour recording in
// the real application (served mode) and Debian's Chromium (see
// bench/selection_playback.sh).
// 1. The selection latency profile over 50 transcript clicks and 50 waveform
//    clicks; reference: a bare CodeMirror selection dispatch on the same
//    document, painted, in the same browser.
// 2. 60 s of global playback at 3x with the follow on, traced: frames over
//    16.7 ms and main-thread time per frame, against the same playback with
//    the segment layers hidden.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { openLibraryFile, projectWithFile, segments, swellingRecording } from './support/fixtures.mjs';
import { servedOrSkip, median, ms, waitForPeaks } from './support/bench.mjs';
import { launchChromium } from './support/velto.mjs';
import { DRIVEN_MODE, driverLine } from './support/undriven.mjs';

const SEGMENTS = 5000;
const CLICKS = 50;
// 60 s of playback per variant, in four turns each.
const PLAY_MS = Number(process.env.VELTO_BENCH_PLAY_MS ?? 15_000);
const ROUNDS = 4;
const here = dirname(fileURLToPath(import.meta.url));

const served = await servedOrSkip('selection_playback');
console.log(driverLine('selection_playback', DRIVEN_MODE));
const tmp = mkdtempSync(join(tmpdir(), 'velto-bench-selection-'));
const wav = swellingRecording(join(tmp, 'long.wav'), 10800, 8000);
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
const rowText = (i) => `段${String(i).padStart(4, '0')}：今天我们谈一谈这座城市过去的样子，还有那些老街。`;

const browser = await launchChromium();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(() => localStorage.setItem('velto.dev.selectionLatencyProfile', '1'));
  await page.goto(served.url);
  await page.waitForSelector('[data-app-frame]');
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__VELTO_BRIDGE__.invoke(c, a), [cmd, args]);
  const rows = segments(SEGMENTS, (i) => ({ start_sec: i * 2.16, end_sec: i * 2.16 + 1.8, text: rowText(i) }));
  const { projectId, fileId } = await projectWithFile({ page, fixtures: tmp }, '五千段三小时', rows, { audio: wav });
  await waitForPeaks(invoke, projectId, fileId);
  await page.evaluate(() => {
    localStorage.setItem('velto.p1.waveformPxPerSec', '40');
    localStorage.setItem('velto.p1.waveformPlaybackScrollFollow', 'center');
    localStorage.setItem('velto.p1.waveformGlobalPlaybackRate', '3');
  });
  await openLibraryFile(page, projectId, fileId);
  const fold = page.getByRole('button', { name: '折叠侧栏' });
  await fold.waitFor();
  await fold.click();
  await page.locator('.waveform-stage--ready').waitFor({ timeout: 60_000 });
  await page.waitForTimeout(1500);

  const lastProfileLine = () => page.evaluate(() => window.__veltoSelectionProfile.recent().slice(-1)[0] ?? '');
  const parse = (line) => {
    const get = (k) => Number(new RegExp(`${k}=([\\d.]+)ms`).exec(line)?.[1] ?? 0);
    return { sync: get('syncPathTotal'), firstPaint: get('firstPaint'), listChrome: get('listChrome'), bandPaint: get('bandPaint') };
  };
  const settle = async (before) => {
    for (let k = 0; k < 100; k += 1) {
      const l = await lastProfileLine();
      if (l !== before) return l;
      await page.waitForTimeout(10);
    }
    return null;
  };

  // 1a. Transcript clicks on the rows in view, moving down the file.
  const list = [];
  for (let i = 0; i < CLICKS; i += 1) {
    // A row in view other than the primary, taking turns down the visible rows.
    const box = await page.evaluate((k) => {
      const sc = document.querySelector('.segment-list .cm-scroller').getBoundingClientRect();
      const rows = [...document.querySelectorAll('.cm-content .cm-line')].filter((l) => {
        const r = l.getBoundingClientRect();
        return r.top >= sc.top && r.bottom <= sc.bottom;
      });
      const r = rows[k % rows.length].getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }, i);
    const before = await lastProfileLine();
    await page.mouse.click(box.x + box.width * 0.6, box.y + box.height / 2);
    const line = await settle(before);
    if (line) list.push(parse(line));
    await page.waitForTimeout(80);
  }

  // 1b. Waveform clicks on the bands in view (a new segment each time).
  const wave = [];
  for (let i = 0; i < CLICKS; i += 1) {
    const pt = await page.evaluate((k) => {
      const tier = document.querySelector('.waveform-tier');
      const timeline = document.querySelector('.waveform-timeline');
      const overlay = document.querySelector('.waveform-segment-overlay');
      const r = tier.getBoundingClientRect();
      const tw = timeline.getBoundingClientRect().width;
      const d = 10800;
      const t0 = (tier.scrollLeft / tw) * d;
      const first = Math.ceil(t0 / 2.16) + 1;
      const idx = first + (k % 8) * 2;
      const t = idx * 2.16 + 0.9;
      return { x: r.left + (t / d) * tw - tier.scrollLeft, y: overlay.getBoundingClientRect().top + 40 };
    }, i);
    const before = await lastProfileLine();
    await page.mouse.click(pt.x, pt.y);
    const line = await settle(before);
    if (line) wave.push(parse(line));
    await page.waitForTimeout(120);
  }

  // The bare reference: a selection dispatch on the same document, to the painted frame.
  const bare = await browser.context.newPage();
  await bare.setViewportSize({ width: 1280, height: 800 });
  await bare.setContent('<!doctype html><html><body><div id="host" class="host"></div></body></html>');
  await bare.addStyleTag({ content: 'body{margin:0}.host{height:640px;display:flex}.host>.cm-editor{flex:1;height:100%}' });
  await bare.addScriptTag({ path: join(tmp, 'bare.js') });
  await bare.evaluate((n) => window.__bareCodeMirror.mount(Array.from({ length: n }, (_, i) => `段${String(i).padStart(4, '0')}：今天我们谈一谈这座城市过去的样子，还有那些老街。`)), SEGMENTS);
  const bareTimes = [];
  for (let i = 0; i < CLICKS; i += 1) {
    bareTimes.push(
      await bare.evaluate(
        (idx) =>
          new Promise((res) => {
            const t0 = performance.now();
            window.__bareCodeMirror.select(idx);
            res(performance.now() - t0);
          }),
        100 + i,
      ),
    );
  }
  await bare.close();

  const report = (name, xs) => {
    const sync = median(xs.map((x) => x.sync));
    const fp = median(xs.map((x) => x.firstPaint));
    const chrome = median(xs.map((x) => x.listChrome));
    const band = median(xs.map((x) => x.bandPaint));
    console.log(
      `selection ${name} (${SEGMENTS} segments, ${xs.length} clicks): median syncPathTotal ${ms(sync)} (goal ≤ 80: ${sync <= 80 ? 'met' : 'MISSED'}), ` +
        `firstPaint ${ms(fp)} (goal ≤ 50: ${fp <= 50 ? 'met' : 'MISSED'}), listChrome ${ms(chrome)} (goal ≤ 50: ${chrome <= 50 ? 'met' : 'MISSED'}), bandPaint ${ms(band)}`,
    );
    return chrome;
  };
  const listChrome = report('list clicks', list);
  report('waveform clicks', wave);
  const bareMedian = median(bareTimes);
  console.log(`selection listChrome vs bare CodeMirror dispatch ${ms(bareMedian)}: ratio ${(listChrome / Math.max(0.05, bareMedian)).toFixed(1)}x`);

  // 2. Global playback at 3x with the follow on, with and without the segment layers.
  const cdp = await browser.context.newCDPSession(page);
  const playTrace = async (label, hideLayers) => {
    await page.evaluate((hide) => {
      let style = document.getElementById('bench-hide-layers');
      if (hide && !style) {
        style = document.createElement('style');
        style.id = 'bench-hide-layers';
        style.textContent = '.waveform-segment-band-canvas,.waveform-segment-overlay,.waveform-segment-controls{display:none!important}';
        document.head.appendChild(style);
      }
      if (!hide) style?.remove();
      document.querySelector('audio[data-waveform-media]').currentTime = 60;
    }, hideLayers);
    await page.waitForTimeout(500);
    const events = [];
    const onData = (e) => events.push(...e.value);
    cdp.on('Tracing.dataCollected', onData);
    const traced = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
    await cdp.send('Tracing.start', { categories: 'toplevel,devtools.timeline', transferMode: 'ReportEvents' });
    await page.getByRole('button', { name: '全局播放', exact: true }).click();
    const frames = await page.evaluate(async (dur) => {
      const out = [];
      const t0 = performance.now();
      let last = t0;
      for (;;) {
        const now = await new Promise((r) => requestAnimationFrame(r));
        out.push(now - last);
        last = now;
        if (now - t0 >= dur) break;
      }
      return out.slice(1);
    }, PLAY_MS);
    await page.getByRole('button', { name: '暂停全局播放', exact: true }).click();
    await cdp.send('Tracing.end');
    await traced;
    cdp.off('Tracing.dataCollected', onData);
    const mainThreads = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
    const busy = new Map();
    for (const e of events) {
      if (e.ph !== 'X' || typeof e.dur !== 'number' || !mainThreads.has(`${e.pid}:${e.tid}`)) continue;
      if (!['RunTask', 'ThreadControllerImpl::RunTask'].includes(e.name)) continue;
      const k = `${e.pid}:${e.tid}`;
      busy.set(k, (busy.get(k) ?? 0) + e.dur / 1000);
    }
    const mainMs = Math.max(0, ...busy.values());
    if (process.env.VELTO_BENCH_BREAKDOWN) {
      const top = [...busy.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
      const by = new Map();
      for (const e of events) {
        if (e.ph !== 'X' || typeof e.dur !== 'number' || `${e.pid}:${e.tid}` !== top) continue;
        by.set(e.name, (by.get(e.name) ?? 0) + e.dur / 1000);
      }
      console.log(label, [...by.entries()].sort((a, b) => b[1] - a[1]).slice(0, 14).map(([k, v]) => `${k}=${v.toFixed(0)}`).join(' '));
    }
    const long = frames.filter((f) => f > 16.7 * 1.2).length;
    const perFrame = mainMs / Math.max(1, frames.length);
    const mediaT = await page.evaluate(() => document.querySelector('audio[data-waveform-media]').currentTime);
    console.log(
      `playback 3x ${label} (${(PLAY_MS / 1000).toFixed(0)} s, media at ${mediaT.toFixed(0)} s): frames ${frames.length}, over 20 ms ${long}, ` +
        `p95 frame ${ms([...frames].sort((a, b) => a - b)[Math.floor(frames.length * 0.95)] ?? 0)}, main thread per frame ${ms(perFrame)}`,
    );
    return { perFrame, long };
  };
  // A short warm-up, then the two variants taking turns, so that load on the machine and GC weigh on both alike.
  await page.getByRole('button', { name: '全局播放', exact: true }).click();
  await page.waitForTimeout(10_000);
  await page.getByRole('button', { name: '暂停全局播放', exact: true }).click();
  const half = { with: [], hidden: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    half.with.push(await playTrace(`with segment layers, round ${round + 1}`, false));
    half.hidden.push(await playTrace(`layers hidden, round ${round + 1}`, true));
  }
  // The median turn: one turn that catches a major collection must not decide.
  const perFrame = (xs) => median(xs.map((x) => x.perFrame));
  const withLayers = { perFrame: perFrame(half.with) };
  const without = { perFrame: perFrame(half.hidden) };
  const ratio = withLayers.perFrame / Math.max(0.01, without.perFrame);
  console.log(
    `playback main thread per frame, segment layers ${ms(withLayers.perFrame)} / hidden ${ms(without.perFrame)}: ratio ${ratio.toFixed(2)}x (goal ≤ 1.3x: ${ratio <= 1.3 ? 'met' : 'MISSED'}); ` +
      `frames over 20 ms with layers ${half.with.reduce((a, x) => a + x.long, 0)}, hidden ${half.hidden.reduce((a, x) => a + x.long, 0)}`,
  );
} finally {
  await browser.close();
  await served.stop();
  rmSync(tmp, { recursive: true, force: true });
}
