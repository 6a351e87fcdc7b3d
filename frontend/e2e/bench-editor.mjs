// Bench: the transcript editor on a 5,000-segment file in the real
// application (served mode) and Debian's Chromium. References in the same
// run: a bare CodeMirror view holding the same 5,000 lines (open with the
// reply in hand, and typing); for the open from the click, the same
// load_file reply fetched and parsed in a page of the same origin and shown
// in that bare view (5,000 and 20,000 rows); and the save-and-reload round
// trips made with curl (autosave). Open and typing are measured again with
// 1,000 stable correction rules stored.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { projectWithFile, segments } from './support/fixtures.mjs';
import { servedOrSkip, median, ms } from './support/bench.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const SEGMENTS = 5000;
const LONG_SEGMENTS = 20000;
const RUNS = 50;
const LONG_RUNS = 15;
const AUTOSAVE_RUNS = 15;
const TYPE_LINE = 4000;
const here = dirname(fileURLToPath(import.meta.url));

const served = await servedOrSkip('editor_transcript');
console.log(driverLine('editor_transcript', UNDRIVEN_MODE));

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

const frameShown = () => !!document.querySelector('[data-app-frame]');
const browser = await launchUndriven();
let rulesResult = null;
try {
  const page = await browser.open(served.url, frameShown);
  await page.evaluate(() => localStorage.setItem('velto.dev.selectionLatencyProfile', '1'));

  const rows = segments(SEGMENTS, (i) => ({ end_sec: i * 2 + 1.8, text: lines[i] }));
  const { projectId, fileId } = await projectWithFile({ page, fixtures: tmp }, '五千段', rows);
  const { open: openSelector, back } = await page.libraryFile(served.url, projectId, fileId);
  const openShown = () => page.waitFor((sel) => !!document.querySelector(sel), openSelector);

  // The bare view in a blank page of the same browser, opened side by side
  // with the application and timed in turn with it, so that the load on the
  // machine weighs on both alike.
  const bare = await browser.open('about:blank');
  await bare.evaluate(() => {
    document.body.innerHTML = '<div id="host" class="host"></div>';
    const style = document.createElement('style');
    style.textContent = 'body{margin:0}.host{height:640px;display:flex}.host>.cm-editor{flex:1;height:100%}';
    document.head.append(style);
  });
  await bare.addScript(readFileSync(join(tmp, 'bare.js'), 'utf8'));
  await bare.evaluate((ls) => {
    window.__bareLines = ls;
  }, lines);
  const bareMount = () =>
    bare.measure(async () => {
      window.__bareCodeMirror.destroy();
      const t0 = performance.now();
      window.__bareCodeMirror.mount(window.__bareLines);
      return (await window.__veltoBench.painted()) - t0;
    });

  // The fair reference of the open from the click: a page of the served
  // origin (a path the server answers 404, so that no application runs in
  // it) fetches the same load_file reply, parses it and shows its texts in
  // the same bare view.
  const fair = await browser.open(`${served.origin}/__bench-bare-reference?token=${served.token}`);
  await fair.evaluate(() => {
    document.body.innerHTML = '<div id="host" class="host"></div>';
    const style = document.createElement('style');
    style.textContent = 'body{margin:0}.host{height:640px;display:flex}.host>.cm-editor{flex:1;height:100%}';
    document.head.append(style);
  });
  await fair.addScript(readFileSync(join(tmp, 'bare.js'), 'utf8'));
  const fairOpen = (id) =>
    fair.measure(
      async ([fid, token]) => {
        window.__bareCodeMirror.destroy();
        const t0 = performance.now();
        const res = await fetch('/__ipc/load_file', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Velto-Token': token },
          body: JSON.stringify({ fileId: fid }),
          credentials: 'same-origin',
        });
        const detail = JSON.parse(await res.text());
        window.__bareCodeMirror.mount(detail.segments.map((seg) => seg.text));
        return (await window.__veltoBench.painted()) - t0;
      },
      [id, served.token],
    );

  // 1. Open to editor painted: a click on the file's open button until the
  // editor's rows are in the document and one frame has been painted.
  const openOnce = async (pg, sel, shown, backTo, last) => {
    await shown();
    const r = await pg.measure(async (s) => {
      performance.clearMarks('velto:file-loaded');
      // The rows are seen as they are added (a timer poll would add its own delay).
      const rowsIn = new Promise((res) => {
        const obs = new MutationObserver(() => {
          if (!document.querySelector('.cm-editor .cm-line')) return;
          obs.disconnect();
          res();
        });
        obs.observe(document.body, { childList: true, subtree: true });
      });
      const t0 = performance.now();
      document.querySelector(s).click();
      await rowsIn;
      const t1 = await window.__veltoBench.painted();
      const loaded = performance.getEntriesByName('velto:file-loaded').pop()?.startTime ?? t0;
      return { total: t1 - t0, mount: t1 - loaded };
    }, sel);
    if (!last) await backTo();
    return r;
  };
  const openTimes = [];
  const mountTimes = [];
  const bareOpen = [];
  const fairTimes = [];
  for (let i = 0; i < RUNS; i += 1) {
    const r = await openOnce(page, openSelector, openShown, back, i === RUNS - 1);
    openTimes.push(r.total);
    mountTimes.push(r.mount);
    bareOpen.push(await bareMount());
    fairTimes.push(await fairOpen(fileId));
  }

  // 2. Keystroke to paint at line 4,000: keydown to the end of the frame that shows it.
  const installKeyProbe = (p) =>
    p.evaluate(() => {
      window.__keyLatency = [];
      document.addEventListener(
        'keydown',
        (e) => {
          const t0 = e.timeStamp;
          window.__veltoBench.painted().then((t1) => window.__keyLatency.push(t1 - t0));
        },
        true,
      );
    });
  const typeKeys = async (p) => {
    for (let i = 0; i < RUNS; i += 1) {
      await p.press('a');
      await new Promise((r) => setTimeout(r, 120));
    }
    return p.evaluate(() => window.__keyLatency.slice());
  };
  await installKeyProbe(page);
  await page.evaluate((idx) => window.__veltoSegmentProbe.select(idx), TYPE_LINE);
  await new Promise((r) => setTimeout(r, 300));
  const appTyping = await typeKeys(page);

  // 3. Arrow-key selection repaint as the selection profile records it.
  await new Promise((r) => setTimeout(r, 2500));
  await page.evaluate((idx) => window.__veltoSegmentProbe.select(idx), 100);
  for (let i = 0; i < RUNS; i += 1) {
    await page.press('ArrowDown');
    await new Promise((r) => setTimeout(r, 60));
  }
  await new Promise((r) => setTimeout(r, 200));
  const chrome = (await page.evaluate(() => window.__veltoSelectionProfile.recent()))
    .slice(-Math.min(RUNS, 48))
    .map((l) => Number(/listChrome=([\d.]+)ms/.exec(l)?.[1]))
    .filter((v) => Number.isFinite(v));

  // 4. Autosave of a one-character change: "正在自动保存…" shown to "已自动保存"
  // painted, watched in the page while no session is attached.
  const watchAutosave = () =>
    new Promise((resolve) => {
      const label = () => document.querySelector('.editor-footer__autosave')?.textContent ?? '';
      let t0 = null;
      const check = () => {
        if (t0 === null && label() === '正在自动保存…') t0 = performance.now();
        if (t0 !== null && label() === '已自动保存') {
          obs.disconnect();
          window.__veltoBench.painted().then((t1) => resolve(t1 - t0));
        }
      };
      const obs = new MutationObserver(check);
      obs.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
  await page.evaluate((idx) => window.__veltoSegmentProbe.select(idx), 10);
  await new Promise((r) => setTimeout(r, 2500));
  // The body of one save, kept by the page before the timed ones, for the curl reference.
  await page.evaluate(() => {
    const real = window.fetch;
    window.fetch = (input, init) => {
      if (String(input).endsWith('/__ipc/file_save_segments')) {
        window.__veltoSavedBody = init.body;
        window.fetch = real;
      }
      return real(input, init);
    };
  });
  await page.start(watchAutosave);
  await page.press('b');
  await page.result();
  const savedBody = await page.evaluate(() => window.__veltoSavedBody);
  // The curl reference saves into a twin of the file: a save of the open file
  // from outside the page is another writer's, which the page puts to the user.
  const twin = await projectWithFile({ page, fixtures: tmp }, '五千段参照', rows);
  const bodyFile = join(tmp, 'save.json');
  writeFileSync(bodyFile, JSON.stringify({ ...JSON.parse(savedBody), fileId: twin.fileId }));
  const curlRoundTrips = () => {
    const common = ['-s', '-o', '/dev/null', '-H', `X-Velto-Token: ${served.token}`, '-H', 'Content-Type: application/json'];
    const args = [
      ...common, '--data-binary', `@${bodyFile}`, `${served.origin}/__ipc/file_save_segments`,
      '--next', ...common, '--data-binary', JSON.stringify({ projectId: twin.projectId }), `${served.origin}/__ipc/project_load`,
      '--next', ...common, '--data-binary', JSON.stringify({ fileId: twin.fileId }), `${served.origin}/__ipc/load_file`,
    ];
    const t0 = performance.now();
    execFileSync('curl', args);
    return performance.now() - t0;
  };
  // In turn with the page's autosaves.
  const autosave = [];
  const curlTimes = [];
  for (let i = 0; i < AUTOSAVE_RUNS; i += 1) {
    await page.start(watchAutosave);
    await page.press('b');
    autosave.push(await page.result());
    curlTimes.push(curlRoundTrips());
  }
  // 5. The same open and keystroke in a second application whose library
  // holds 1,000 stable correction rules: what the underlines cost. The rules
  // that 规则纠错 reads (the longest wrong forms) include ones found in every
  // row, so every row on screen is marked. Opened in turn with this
  // application (same file, no rules) and the bare view, so that both sides
  // meet the same state of the machine.
  const ruled = await servedOrSkip('editor_transcript');
  try {
    const rp = await browser.open(ruled.url, frameShown);
    const twinRows = await projectWithFile({ page: rp, fixtures: tmp }, '五千段', rows);
    await rp.evaluate(async (n) => {
      const save = (wrong, right) => window.__VELTO_BRIDGE__.invoke('correction_memory_save', { payload: { wrong, right, acceptedAsRule: true } });
      await save('这座城市过去的样子', '这座城市从前的样子');
      await save('还有那些老街', '还有那些老街道');
      for (let k = 0; k < n - 2; k += 1) await save(`错形${k}`, `正形${k}`);
    }, 1000);
    const ruledFile = await rp.libraryFile(ruled.url, twinRows.projectId, twinRows.fileId);
    const ruledShown = () => rp.waitFor((sel) => !!document.querySelector(sel), ruledFile.open);
    await back();
    const plain = [];
    const withRules = [];
    const bareTimes = [];
    for (let i = 0; i < RUNS; i += 1) {
      const last = i === RUNS - 1;
      plain.push((await openOnce(page, openSelector, openShown, back, false)).mount);
      withRules.push((await openOnce(rp, ruledFile.open, ruledShown, ruledFile.back, last)).mount);
      bareTimes.push(await bareMount());
    }
    const marked = await rp.evaluate(() => document.querySelectorAll('.cm-inline-correction').length);
    await installKeyProbe(rp);
    await rp.evaluate((idx) => window.__veltoSegmentProbe.select(idx), TYPE_LINE);
    await new Promise((r) => setTimeout(r, 300));
    const rulesTyping = await typeKeys(rp);
    const markedAtTyping = await rp.evaluate(() => document.querySelectorAll('.cm-inline-correction').length);
    await rp.close();
    rulesResult = { plain, withRules, bareTimes, marked, markedAtTyping, rulesTyping };
  } finally {
    await ruled.stop();
  }

  // 6. The open from the click of a 20,000-row file, in turn with its fair reference.
  const longRows = segments(LONG_SEGMENTS, (i) => ({ end_sec: i * 2 + 1.8, text: rowText(i) }));
  const long = await projectWithFile({ page, fixtures: tmp }, '两万段', longRows);
  const longFile = await page.libraryFile(served.url, long.projectId, long.fileId);
  const longShown = () => page.waitFor((sel) => !!document.querySelector(sel), longFile.open);
  const longOpen = [];
  const longFair = [];
  for (let i = 0; i < LONG_RUNS + 1; i += 1) {
    const r = await openOnce(page, longFile.open, longShown, longFile.back, i === LONG_RUNS);
    const f = await fairOpen(long.fileId);
    // The first of each is a warm-up.
    if (i === 0) continue;
    longOpen.push(r.total);
    longFair.push(f);
  }
  await fair.close();

  await page.close();
  await installKeyProbe(bare);
  await bare.evaluate((idx) => window.__bareCodeMirror.select(idx), TYPE_LINE);
  await new Promise((r) => setTimeout(r, 300));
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
  const of = median(fairTimes);
  const lo = median(longOpen);
  const lf = median(longFair);
  console.log(`  open to editor painted (click, load_file included): ${ms(oTotal)} vs bare CodeMirror ${ms(ob)} -> ratio ${(oTotal / ob).toFixed(2)}`);
  console.log(`  open from the click to the rows painted: ${ms(oTotal)} vs the same reply fetched, parsed and shown in a bare view ${ms(of)} -> ratio ${(oTotal / of).toFixed(2)} (goal <= 1.5)`);
  console.log(`  open from the click, ${LONG_SEGMENTS} segments (median of ${LONG_RUNS}): ${ms(lo)} vs the same reply fetched, parsed and shown in a bare view ${ms(lf)} -> ratio ${(lo / lf).toFixed(2)} (goal <= 1.5)`);
  console.log(`  keystroke to paint at line ${TYPE_LINE}: ${ms(t)} vs bare ${ms(tb)} -> ratio ${(t / tb).toFixed(2)} (goal <= 1.5 and < 16 ms)`);
  console.log(`  arrow-key selection repaint (listChrome): median ${ms(median(chrome))}, max ${ms(Math.max(...chrome))} over ${chrome.length} (goal <= 50 ms)`);
  console.log(`  autosave timer to "已自动保存": ${ms(a)} vs curl save+reload ${ms(ac)} -> ratio ${(a / ac).toFixed(2)} (goal <= 1.5)`);
  const rr = rulesResult;
  const ro = median(rr.withRules);
  const rp0 = median(rr.plain);
  const rob = median(rr.bareTimes);
  const rt = median(rr.rulesTyping);
  console.log(`  with 1,000 stable correction rules stored (${rr.marked} underlines on screen at open, ${rr.markedAtTyping} while typing), in turn with the same file without rules:`);
  console.log(`    open to editor painted (file reply in hand): ${ms(ro)} vs bare CodeMirror ${ms(rob)} -> ratio ${(ro / rob).toFixed(2)} (goal <= 3); without rules ${ms(rp0)} (${(ro / rp0).toFixed(2)}x)`);
  console.log(`    keystroke to paint at line ${TYPE_LINE}: ${ms(rt)} vs bare ${ms(tb)} -> ratio ${(rt / tb).toFixed(2)} (goal <= 1.5); without rules ${ms(t)} (${(rt / t).toFixed(2)}x)`);
} finally {
  await browser.close();
  await served.stop();
  rmSync(tmp, { recursive: true, force: true });
}
