// Bench: a 1 GiB recording chosen with the browser's own file choice in the
// served mode without a display ("新建项目" → "导入音频"), uploaded and
// imported (from the files chosen to the next panel painted), against the
// same upload made with `curl -F` plus the import command alone, in the same
// run. Also the application's memory growth
// (resident set) while the page uploads and imports.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { servedOrSkip } from './support/bench.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const BYTES = 1024 ** 3;
const RUNS = 2;

const served = await servedOrSkip('page_upload', { env: { DISPLAY: '', WAYLAND_DISPLAY: '', VELTO_DIALOG_SCRIPT: '' } });
console.log(driverLine('page_upload', UNDRIVEN_MODE));

const fixtures = mkdtempSync(join(tmpdir(), 'velto-bench-upload-'));
const wav = join(fixtures, 'long-recording.wav');
// 48 kHz stereo 16-bit silence: 192,000 bytes a second.
const seconds = Math.ceil((BYTES - 44) / 192_000);
execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'anullsrc=r=48000:cl=stereo', '-t', String(seconds), '-c:a', 'pcm_s16le', wav]);
const size = statSync(wav).size;

const rssKiB = () => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${served.pid}/status`, 'utf8'))?.[1] ?? 0);
/** Peak resident set above the start while `work` runs, in MiB. */
async function peakGrowth(work) {
  const start = rssKiB();
  let peak = start;
  const timer = setInterval(() => {
    peak = Math.max(peak, rssKiB());
  }, 20);
  try {
    const value = await work();
    return { value, growthMiB: (Math.max(peak, rssKiB()) - start) / 1024 };
  } finally {
    clearInterval(timer);
  }
}

const headers = { 'X-Velto-Token': served.token, 'Content-Type': 'application/json' };
async function call(cmd, args = {}) {
  const r = await fetch(`${served.origin}/__ipc/${cmd}`, { method: 'POST', headers, body: JSON.stringify(args) });
  const body = await r.text();
  if (r.status !== 200) throw new Error(`${cmd}: ${body}`);
  return body === '' ? undefined : JSON.parse(body);
}

/** curl -F of the file into a waiting dialog, then project_create_from_audio alone. */
async function reference(i) {
  const picked = call('pick_audio_path');
  let id = null;
  while (id === null) {
    const pending = await (await fetch(`${served.origin}/__dialog/pending`, { headers })).json();
    id = pending.dialogs[0]?.id ?? null;
    if (id === null) await new Promise((r) => setTimeout(r, 5));
  }
  const t0 = performance.now();
  await new Promise((resolve, reject) => {
    const curl = spawn('curl', ['-s', '-o', '/dev/null', '-H', `X-Velto-Token: ${served.token}`, '-F', `file=@${wav}`, `${served.origin}/__dialog/${id}/files`], { stdio: 'ignore' });
    curl.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`curl exited ${code}`))));
  });
  const uploadMs = performance.now() - t0;
  const path = await picked;
  const t1 = performance.now();
  const project = await call('project_create_from_audio', { name: `参照 ${i}`, srcPath: path });
  const importMs = performance.now() - t1;
  await call('project_delete', { projectId: project.id });
  return { uploadMs, importMs, totalMs: uploadMs + importMs };
}

/** "新建项目" → name → "导入音频" → the file: from the files chosen to the metadata panel painted, timed in the page. */
async function throughPage(page, i) {
  await page.waitFor(() => !!window.__veltoBench.button('新建项目'));
  await page.evaluate(() => window.__veltoBench.button('新建项目').click());
  await page.waitFor(() => !!document.querySelector('#create-project-name'));
  await page.evaluate((name) => {
    const input = document.querySelector('#create-project-name');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, name);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, `页面 ${i}`);
  await page.start(
    () =>
      new Promise((resolve) => {
        let t0 = null;
        document.addEventListener(
          'change',
          (e) => {
            if (t0 === null && e.target instanceof HTMLInputElement && e.target.type === 'file') t0 = e.timeStamp;
          },
          true,
        );
        const obs = new MutationObserver(() => {
          if (t0 === null || !document.querySelector('[data-panel-id="project-metadata"]')) return;
          obs.disconnect();
          window.__veltoBench.painted().then((t1) => resolve(t1 - t0));
        });
        obs.observe(document.body, { childList: true, subtree: true });
      }),
  );
  await page.chooseFiles(
    () => {
      const panel = document.querySelector('[data-panel-id="create-project"]');
      [...panel.querySelectorAll('button')].find((b) => b.textContent?.trim() === '导入音频').click();
    },
    null,
    [wav],
  );
  const totalMs = await page.result({ timeoutMs: 600_000 });
  await page.evaluate(() => {
    const panel = document.querySelector('[data-panel-id="project-metadata"]');
    [...panel.querySelectorAll('button')].find((b) => b.textContent?.trim() === '稍后填写').click();
  });
  const projects = await call('project_list');
  const mine = projects.find((p) => p.name === `页面 ${i}`);
  if (mine) await call('project_delete', { projectId: mine.id });
  return { totalMs };
}

const browser = await launchUndriven();
try {
  const page = await browser.open('about:blank');
  const refs = [];
  const pages = [];
  let growth = 0;
  for (let i = 0; i < RUNS; i += 1) {
    // No page shows the reference's dialog: curl alone answers it.
    await page.navigate('about:blank');
    refs.push(await reference(i));
    await page.navigate(served.url);
    await page.waitFor(() => !!document.querySelector('[data-app-frame]'));
    const measured = await peakGrowth(() => throughPage(page, i));
    pages.push(measured.value);
    growth = Math.max(growth, measured.growthMiB);
  }
  const best = (xs) => Math.min(...xs);
  const ref = best(refs.map((r) => r.totalMs));
  const viaPage = best(pages.map((p) => p.totalMs));
  const s = (v) => `${(v / 1000).toFixed(2)} s`;
  console.log(`page_upload: ${(size / 1024 ** 3).toFixed(2)} GiB recording, best of ${RUNS}`);
  console.log(`page_upload: curl -F upload ${s(best(refs.map((r) => r.uploadMs)))} + import ${s(best(refs.map((r) => r.importMs)))} = ${s(ref)}`);
  console.log(`page_upload: page file choice, upload and import ${s(viaPage)}`);
  console.log(`page_upload: ratio page / reference ${(viaPage / ref).toFixed(2)}x (goal <= 1.30x)`);
  console.log(`page_upload: application memory growth while the page uploads and imports ${growth.toFixed(1)} MiB (goal < 50 MiB)`);
} finally {
  await browser.close();
  await served.stop();
  rmSync(fixtures, { recursive: true, force: true });
}
