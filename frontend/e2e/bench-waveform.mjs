// Bench: the waveform of a 3-hour recording (see bench/waveform.sh).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { swellingRecording } from './support/fixtures.mjs';
import { servedOrSkip, median, ms, waitForPeaks } from './support/bench.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const RUNS = 10;
const served = await servedOrSkip('waveform');
console.log(driverLine('waveform', UNDRIVEN_MODE));
const tmp = mkdtempSync(join(tmpdir(), 'velto-bench-waveform-'));
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length - 1) * p))];
const wav = swellingRecording(join(tmp, 'long.wav'), 10800, 8000);

const frameShown = () => !!document.querySelector('[data-app-frame]');
const browser = await launchUndriven();
let pyServer = null;
try {
  const page = await browser.open(served.url, frameShown);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__VELTO_BRIDGE__.invoke(c, a), [cmd, args]);
  const project = await invoke('project_create_from_audio', { name: '三小时', srcPath: wav });
  const fileId = project.files[0].id;
  // Peaks ready before timing: generate and wait.
  const status = await waitForPeaks(invoke, project.id, fileId);
  await page.evaluate(() => localStorage.setItem('velto.p1.waveformPxPerSec', '10'));
  const { open: openSelector, back } = await page.libraryFile(served.url, project.id, fileId);

  // 1. Open to first painted waveform.
  const openTimes = [];
  for (let i = 0; i < RUNS + 1; i += 1) {
    await page.waitFor((sel) => !!document.querySelector(sel), openSelector);
    const t = await page.measure(async (sel) => {
      const t0 = performance.now();
      document.querySelector(sel).click();
      for (;;) {
        const now = await window.__veltoBench.painted();
        if (window.__veltoBench.inked()) return now - t0;
        if (now - t0 > 30_000) return NaN;
      }
    }, openSelector);
    if (i > 0) openTimes.push(t);
    await back();
  }
  const levelUrls = status.levels.filter((l) => l.level <= 1).map((l) => `${served.origin}/__asset/${encodeURIComponent(l.path)}`);
  const curlTimes = [];
  for (let i = 0; i < RUNS; i += 1) {
    const t0 = performance.now();
    execFileSync('curl', ['-sf', '-o', '/dev/null', '-o', '/dev/null', '-H', `X-Velto-Token: ${served.token}`, ...levelUrls]);
    curlTimes.push(performance.now() - t0);
  }
  const open = median(openTimes);
  const curl = median(curlTimes);
  console.log(`waveform open→painted (3 h, peaks ready): median ${ms(open)} over ${RUNS}; curl L0+L1 ${ms(curl)}; ratio ${(open / curl).toFixed(1)}x; goal < 500 ms: ${open < 500 ? 'met' : 'MISSED'}`);

  // 2. Scroll sweep at the layout cap, traced by the browser (no session on the page).
  await page.waitFor((sel) => !!document.querySelector(sel), openSelector);
  await page.evaluate((sel) => document.querySelector(sel).click(), openSelector);
  await page.waitFor(() => !!document.querySelector('.waveform-peaks-canvas'));
  await page.evaluate(() => localStorage.setItem('velto.p1.waveformPxPerSec', '480'));
  for (let i = 0; i < 12; i += 1) {
    const zoomed = await page.evaluate(() => {
      const zoomIn = window.__veltoBench.button('放大');
      if (!zoomIn || zoomIn.disabled) return false;
      zoomIn.click();
      return true;
    });
    if (!zoomed) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  await new Promise((r) => setTimeout(r, 1500));
  const events = [];
  const offData = page.pipe.listen((m) => {
    if (m.method === 'Tracing.dataCollected') events.push(...m.params.value);
  });
  const traced = new Promise((r) => {
    const off = page.pipe.listen((m) => {
      if (m.method !== 'Tracing.tracingComplete') return;
      off();
      r();
    });
  });
  await page.pipe.send('Tracing.start', { categories: 'toplevel,devtools.timeline,disabled-by-default-devtools.timeline.frame', transferMode: 'ReportEvents' });
  const sweep = await page.measure(async () => {
    const tier = document.querySelector('.waveform-tier');
    const layer = document.querySelector('[data-waveform-peaks-canvas]');
    const vw = tier.clientWidth;
    const frames = [];
    let maxCanvas = 0;
    const t0 = performance.now();
    let last = t0;
    const speed = (tier.scrollWidth - vw) / 10_000 / 4; // a quarter of the timeline in 10 s
    for (;;) {
      const now = await new Promise((r) => requestAnimationFrame(r));
      frames.push(now - last);
      last = now;
      tier.scrollLeft = (now - t0) * speed * 4 > 0 ? (now - t0) * speed : 0;
      maxCanvas = Math.max(maxCanvas, Number(layer.dataset.paintedWidth ?? 0));
      if (now - t0 >= 10_000) break;
    }
    return { frames: frames.slice(1), maxCanvas, vw, timeline: tier.scrollWidth };
  });
  await page.pipe.send('Tracing.end');
  await traced;
  offData();
  const dropped = events.filter((e) => e.name === 'DroppedFrame' || (e.name === 'Frame' && e.args?.data?.dropped)).length;
  const drawn = events.filter((e) => e.name === 'DrawFrame').length;
  const p95 = pct(sweep.frames, 0.95);
  const late = sweep.frames.filter((f) => f > 16.7 * 1.5).length;
  // Main-thread work per task of the page's renderer during the sweep (what a frame costs).
  const mainThreads = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const busy = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || typeof e.dur !== 'number' || !mainThreads.has(`${e.pid}:${e.tid}`)) continue;
    if (!['RunTask', 'ThreadControllerImpl::RunTask', 'ThreadControllerImpl::DoWork'].includes(e.name)) continue;
    busy.set(`${e.pid}:${e.tid}`, [...(busy.get(`${e.pid}:${e.tid}`) ?? []), e.dur / 1000]);
  }
  // The busiest renderer main thread is the application's page.
  const tasks = [...busy.values()].sort((a, b) => b.reduce((x, y) => x + y, 0) - a.reduce((x, y) => x + y, 0))[0] ?? [];
  if (tasks.length === 0) {
    const names = new Map();
    for (const e of events) if (e.ph === 'X') names.set(e.name, (names.get(e.name) ?? 0) + 1);
    console.log('trace task names:', [...names.entries()].sort((a, b) => b[1] - a[1]).slice(0, 12));
  }
  const taskP95 = tasks.length ? pct(tasks, 0.95) : NaN;
  const taskMax = tasks.length ? Math.max(...tasks) : NaN;
  console.log(
    `waveform scroll sweep (timeline ${sweep.timeline} px, 10 s): p95 main-thread task ${ms(taskP95)} (max ${ms(taskMax)}, goal p95 < 16.7 ms: ${taskP95 < 16.7 ? 'met' : 'MISSED'}); p95 frame interval ${ms(p95)}; ` +
      `frames ${sweep.frames.length}, late ${late}, trace DrawFrame ${drawn} DroppedFrame ${dropped}; ` +
      `widest canvas ${sweep.maxCanvas} px = ${(sweep.maxCanvas / sweep.vw).toFixed(2)} viewports (goal ≤ 3.5)`,
  );

  // 3. Level 2 through the asset handler against python3's http.server.
  const l2 = status.levels.find((l) => l.level === 2).path;
  const dir = l2.slice(0, l2.lastIndexOf('/'));
  const name = l2.slice(l2.lastIndexOf('/') + 1);
  const port = 18000 + Math.floor(Math.random() * 2000);
  pyServer = spawn('python3', ['-c', `
import functools, http.server
class H(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header('Access-Control-Allow-Origin', '*')
        super().end_headers()
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', ${port}), functools.partial(H, directory=${JSON.stringify(dir)})).serve_forever()
`], { stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 600));
  // The reference is fetched by a page of its own origin (the application's
  // policy keeps its page to its own).
  const refPage = await browser.open(`http://127.0.0.1:${port}/`);
  const fetchOnce = (pg, url) =>
    pg.measure(async (u) => {
      const t0 = performance.now();
      const b = await (await fetch(u, { cache: 'no-store' })).arrayBuffer();
      return { ms: performance.now() - t0, bytes: b.byteLength };
    }, url);
  // Interleaved, so that load on the machine weighs on both alike.
  const ours = [];
  const ref = [];
  for (let i = 0; i < 21; i += 1) {
    ours.push(await fetchOnce(page, `/__asset/${encodeURIComponent(l2)}`));
    ref.push(await fetchOnce(refPage, `/${encodeURIComponent(name)}`));
  }
  ours.shift();
  ref.shift();
  const mbps = (rs) => (rs[0].bytes / 1e6) / (median(rs.map((r) => r.ms)) / 1000);
  const ratio = mbps(ours) / mbps(ref);
  console.log(
    `waveform level 2 (${(ours[0].bytes / 1e6).toFixed(1)} MB) by the page: asset handler ${mbps(ours).toFixed(0)} MB/s, python3 http.server ${mbps(ref).toFixed(0)} MB/s; ratio ${ratio.toFixed(2)}x (goal ≥ 0.8x: ${ratio >= 0.8 ? 'met' : 'MISSED'})`,
  );
} finally {
  pyServer?.kill();
  await browser.close();
  await served.stop();
  rmSync(tmp, { recursive: true, force: true });
}
