// Bench: the page during a local transcription (see bench/transcribe_page.sh).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeCompanionBinary, installationResources, invoke, speechRecording, startListening } from './support/companion.mjs';
import { openLibraryFile, toneRecording } from './support/fixtures.mjs';
import { ms as benchMs } from './support/bench.mjs';
import { defaultBinary, launchChromium, startServed } from './support/velto.mjs';
import { DRIVEN_MODE, driverLine } from './support/undriven.mjs';

const POLLS = 100;
const TOTAL = 5_000;
const PARAFORMER = 'iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch';
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
const sorted = (a) => [...a].sort((x, y) => x - y);
const ms = (v) => benchMs(v, 2);
const work = mkdtempSync(join(tmpdir(), 'velto-bench-transcribe-'));

// The i-th reply of the fake job; the same text is rebuilt in the page to time its parse.
const replySource = `(i, polls, total) => {
  const n = Math.round(((i + 1) / polls) * total);
  const rows = [];
  for (let k = 0; k < n; k += 1) rows.push({ start_sec: k * 2, end_sec: k * 2 + 1.8, text: '第' + (k + 1) + '句：' + '这是一段用于测量页面轮询开销的转写文本，长度接近真实口述史语段。', confidence: 0.9, low_confidence: false, kind: 'speech' });
  return { phase: i + 1 < polls ? 'running' : 'done', window_index: i + 1, window_count: polls, segments_total: n, segments_delta: rows, segments: i + 1 < polls ? undefined : rows };
}`;
// eslint-disable-next-line no-eval
const makeReply = eval(replySource);

function invokeLines(env, lines) {
  // One `velto-desktop invoke -` process; the time of each reply line.
  return new Promise((resolve, reject) => {
    const child = spawn(defaultBinary, ['invoke', '-'], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'ignore'] });
    const times = [];
    let buf = '';
    let sent = 0;
    let t0 = 0;
    const next = () => {
      if (sent === lines.length) {
        child.stdin.end();
        return;
      }
      t0 = performance.now();
      child.stdin.write(`${lines[sent]}\n`);
      sent += 1;
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        if (!line.startsWith('{"ok"')) return reject(new Error(`invoke failed: ${line.slice(0, 200)}`));
        times.push(performance.now() - t0);
        next();
      }
    });
    child.on('exit', () => resolve(times));
    next();
  });
}

async function polls() {
  const scenario = {
    'GET /health': {
      json: { service: 'velto-asr', status: 'ok', transcription_mode: 'funasr', ffmpeg_ok: true, funasr_import_ok: true, funasr_ready: true, funasr_model_id: PARAFORMER, selected_model_ready: true, funasr_required_models_cached: true, funasr_language: 'zh' },
    },
    'GET /': { json: { transcribe_async: '/v1/transcribe/async', prepare_cancel: '/v1/models/prepare-cancel', model_catalog: '/v1/models/catalog' } },
    'POST /v1/transcribe/async': { json: { job_id: 'bench' } },
    'GET /v1/transcribe/status': Array.from({ length: POLLS }, (_, i) => ({ json: makeReply(i, POLLS, TOTAL) })),
  };
  const scenarioPath = join(work, 'scenario.json');
  writeFileSync(scenarioPath, JSON.stringify(scenario));
  const fake = await startListening(fakeCompanionBinary, ['--host', '127.0.0.1', '--port', '8741', '--script', scenarioPath]);
  const env = { VELTO_SKIP_BUNDLED_ASR: '1', VELTO_TEST_NO_COMPANION: '' };
  const served = await startServed({ env });
  if (served.skipped !== undefined) throw new Error(served.skipped);
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    await page.addInitScript(() => {
      window.__pollTimes = { whole: [], page: [] };
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          if (e.name === 'velto:transcribe-poll') window.__pollTimes.whole.push(e.duration);
          if (e.name === 'velto:transcribe-poll-page') window.__pollTimes.page.push(e.duration);
        }
      }).observe({ type: 'measure', buffered: true });
    });
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(served.url);
    await page.waitForSelector('[data-app-frame]');
    const p = await invoke(page, 'project_create_from_audio', { name: 'bench', srcPath: toneRecording(join(work, 'tone.wav'), 60) });
    await openLibraryFile(page, p.id, p.files[0].id);
    for (let i = 0; i < 120 && !(await page.getByRole('button', { name: '自动转录' }).isEnabled()); i += 1) await page.waitForTimeout(250);
    await page.getByRole('button', { name: '自动转录' }).click();
    await page.getByRole('button', { name: '开始转录' }).click();
    await page.locator('.transcribe-progress-card').waitFor();
    await page.locator('.transcribe-progress-card').waitFor({ state: 'detached', timeout: 600_000 });
    const t = await page.evaluate(() => window.__pollTimes);
    if (t.page.length === 0) throw new Error(`no poll was measured: ${await page.locator('.editor-error').textContent().catch(() => '')}`);
    const parse = await page.evaluate(
      ([src, n, total]) => {
        // eslint-disable-next-line no-eval
        const make = eval(src);
        const out = [];
        for (let i = 0; i < n; i += 1) {
          const text = JSON.stringify(make(i, n, total));
          const t0 = performance.now();
          JSON.parse(text);
          out.push(performance.now() - t0);
        }
        return out;
      },
      [replySource, POLLS, TOTAL],
    );
    const pageTimes = t.page.map((v, i) => v + (parse[i] ?? 0));
    // The same status requests through the command, one process for all.
    await fetch('http://127.0.0.1:8741/__fake/script', { method: 'PUT', body: JSON.stringify({ 'GET /v1/transcribe/status': scenario['GET /v1/transcribe/status'] }) });
    const cliHome = mkdtempSync(join(work, 'cli-'));
    const cli = await invokeLines(
      { ...env, XDG_DATA_HOME: cliHome },
      Array.from({ length: POLLS }, () => JSON.stringify({ cmd: 'asr_loopback_request', args: { path: '/v1/transcribe/status?job_id=bench' } })),
    );
    const last = JSON.stringify(makeReply(POLLS - 1, POLLS, TOTAL)).length;
    const pg = sorted(pageTimes);
    const whole = sorted(t.whole);
    const ref = sorted(cli);
    console.log(`transcribe_page polls: ${t.page.length} replies, last delta ${(last / 1e6).toFixed(2)} MB`);
    console.log(`  page per poll (parse, merge, render): median ${ms(quantile(pg, 0.5))}, p95 ${ms(quantile(pg, 0.95))} (goal p95 < 50 ms)`);
    console.log(`  whole poll (request to painted rows):  median ${ms(quantile(whole, 0.5))}, p95 ${ms(quantile(whole, 0.95))}`);
    console.log(`  invoke asr_loopback_request (reference): median ${ms(quantile(ref, 0.5))}, p95 ${ms(quantile(ref, 0.95))}`);
    console.log(`  ratio whole poll / reference: median ${(quantile(whole, 0.5) / quantile(ref, 0.5)).toFixed(2)}x, p95 ${(quantile(whole, 0.95) / quantile(ref, 0.95)).toFixed(2)}x`);
  } finally {
    await browser.close();
    await served.stop();
    await fake.stop();
  }
}

async function realRun() {
  const served = await startServed({ env: { VELTO_SKIP_BUNDLED_ASR: '', VELTO_TEST_NO_COMPANION: '', VELTO_RESOURCE_DIR: installationResources } });
  if (served.skipped !== undefined) throw new Error(served.skipped);
  const browser = await launchChromium();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(served.url);
    await page.waitForSelector('[data-app-frame]');
    await page.evaluate(() => {
      localStorage.setItem('velto.localAsr.hubModelId', 'velto/pocketsphinx-en-us');
      localStorage.setItem('velto.localAsr.recognitionLanguage', 'en');
    });
    await invoke(page, 'set_local_asr_recognition_language_pref', { language: 'en', restartSidecar: false });
    await invoke(page, 'set_local_asr_hub_model_pref', { hubModelId: 'velto/pocketsphinx-en-us', restartSidecar: true });
    const wav = speechRecording(join(work, 'speech.wav'), 120);
    const copy = await invoke(page, 'project_create_from_audio', { name: 'copy', srcPath: wav });
    const viaCommand = async () => {
      const t0 = performance.now();
      await invoke(page, 'project_run_transcribe', { fileId: copy.files[0].id, asrBaseUrl: 'http://127.0.0.1:8741', online: null, requestId: null });
      return performance.now() - t0;
    };
    const viaPage = async (name) => {
      const p = await invoke(page, 'project_create_from_audio', { name, srcPath: wav });
      await openLibraryFile(page, p.id, p.files[0].id);
      for (let i = 0; i < 240 && (await page.locator('.status-chip').count()) > 0; i += 1) await page.waitForTimeout(250);
      await page.getByRole('button', { name: '自动转录' }).click();
      const t0 = performance.now();
      await page.getByRole('button', { name: '开始转录' }).click();
      await page.locator('.transcribe-progress-card').waitFor();
      await page.locator('.transcribe-progress-card').waitFor({ state: 'detached', timeout: 600_000 });
      await page.waitForFunction(() => /^[1-9]\d* 条语段/.test(document.querySelector('.editor-footer__end')?.textContent ?? ''));
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
      const took = performance.now() - t0;
      const error = await page.locator('.editor-error').textContent().catch(() => '');
      if (error) throw new Error(`the page's run failed: ${error}`);
      return took;
    };
    await viaCommand(); // warm: the model is loaded once
    // Interleaved, so that a busy machine weighs on both alike.
    const refs = [];
    const pages = [];
    for (let round = 0; round < 2; round += 1) {
      refs.push(await viaCommand());
      pages.push(await viaPage(`page-${round}`));
    }
    refs.push(await viaCommand());
    const median = (a) => quantile(sorted(a), 0.5);
    const s = (a) => a.map((v) => (v / 1000).toFixed(1)).join(', ');
    console.log('transcribe_page run (2-minute English recording, PocketSphinx):');
    console.log(`  page, start to rows painted: ${s(pages)} s`);
    console.log(`  project_run_transcribe on a copy (reference): ${s(refs)} s`);
    console.log(`  ratio page / reference (medians): ${(median(pages) / median(refs)).toFixed(2)}x (goal within 1.1x)`);
  } finally {
    await browser.close();
    await served.stop();
  }
}

console.log(driverLine('transcribe_page', DRIVEN_MODE));
try {
  await polls();
  await realRun();
} finally {
  rmSync(work, { recursive: true, force: true });
}
