// Bench: 200 local connections without the token, each sending its request
// head one byte every 2 s (and coming back when the server drops it), while
// the page's index and `app_version` with the token are fetched every
// 250 ms and a real Chromium page types into a transcript and autosaves.
// Goals: every index and app_version answer within 1 s; every typed letter
// reaches the database by the page's autosave, and the footer ends on
// "已自动保存".
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { servedOrSkip, median, ms } from './support/bench.mjs';
import { autosaved, openFileWith, segments, sql, savedTexts } from './support/fixtures.mjs';
import { openPage } from './support/velto.mjs';

const TRICKLERS = Number(process.env.VELTO_TRICKLERS ?? 200);
const SECONDS = Number(process.env.VELTO_TRICKLE_SECONDS ?? 60);

const served = await servedOrSkip('served_trickle');
const url = new URL(served.url);
const port = Number(url.port);
console.log('served_trickle: driver mode: Playwright page from openPage (its update-check handling), no request listener');

// One trickling client: a request head, one byte every 2 s, reconnecting when dropped.
const head = `GET /?x=${'a'.repeat(200)} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
let dropped = 0;
let stopping = false;
function trickle() {
  const sock = net.connect(port, '127.0.0.1');
  let at = 0;
  const timer = setInterval(() => {
    if (at < head.length) sock.write(head[at++]);
  }, 2000);
  sock.on('error', () => {});
  sock.on('close', () => {
    clearInterval(timer);
    dropped += 1;
    if (!stopping) setTimeout(trickle, 100);
  });
  sock.on('connect', () => sock.write(head[at++]));
  return sock;
}

const fixtures = mkdtempSync(join(tmpdir(), 'velto-bench-trickle-'));
const { browser, page } = await openPage(served);
const root = join(served.dataHome, 'studio.tarnowelde.velto');
const db = join(root, 'velto.sqlite3');
try {
  const ids = await openFileWith({ page, fixtures }, '慢连接', segments(50));
  for (let i = 0; i < TRICKLERS; i += 1) trickle();

  const probes = { index: [], app_version: [] };
  const failures = [];
  const probe = async (kind) => {
    const t0 = performance.now();
    try {
      const res =
        kind === 'index'
          ? await fetch(`${served.origin}/?token=${served.token}`, { signal: AbortSignal.timeout(10_000) })
          : await fetch(`${served.origin}/__ipc/app_version`, {
              method: 'POST',
              headers: { 'X-Velto-Token': served.token },
              signal: AbortSignal.timeout(10_000),
            });
      await res.arrayBuffer();
      if (res.status !== 200) failures.push(`${kind} ${res.status}`);
    } catch (err) {
      failures.push(`${kind} ${err}`);
    }
    probes[kind].push(performance.now() - t0);
  };
  const prober = setInterval(() => {
    void probe('index');
    void probe('app_version');
  }, 250);

  // The page types a letter into a row, waits for its autosave, again and again.
  const saves = [];
  const line = page.locator('.cm-line').nth(3);
  let typed = '';
  const until = performance.now() + SECONDS * 1000;
  while (performance.now() < until) {
    await line.click();
    await page.keyboard.press('End');
    const t0 = performance.now();
    await page.keyboard.type('慢');
    typed += '慢';
    // Saved means in the database (the footer's label may lag the keystroke).
    let saved = false;
    for (let i = 0; i < 200 && !saved; i += 1) {
      saved = savedTexts(db, ids.fileId).split('|')[3]?.endsWith(typed) === true;
      if (!saved) await page.waitForTimeout(50);
    }
    if (!saved) break;
    saves.push(performance.now() - t0);
  }
  clearInterval(prober);
  await autosaved(page);
  const kept = savedTexts(db, ids.fileId).split('|')[3]?.endsWith(typed) === true;

  const worst = (xs) => Math.max(...xs);
  for (const kind of ['index', 'app_version']) {
    const xs = probes[kind];
    const met = worst(xs) <= 1000 ? 'met' : 'MISSED';
    console.log(`served_trickle: ${kind} with the token: ${xs.length} answers, median ${ms(median(xs))}, worst ${ms(worst(xs))} (goal <= 1 s: ${met})`);
  }
  console.log(`served_trickle: ${TRICKLERS} trickling connections for ${SECONDS} s, ${dropped} dropped by the server and reopened`);
  console.log(`served_trickle: ${saves.length} autosaves from a Chromium page (keystroke to database), median ${ms(median(saves))}, worst ${ms(worst(saves))}; typed text in the database: ${kept ? 'yes' : 'NO'}`);
  if (process.env.VELTO_TRICKLE_DEBUG) console.log(saves.map((v) => v.toFixed(0)).join(' '));
  console.log(`served_trickle: failures: ${failures.length === 0 ? 'none' : failures.slice(0, 5).join('; ')}`);
  console.log(`served_trickle: projects in the database: ${sql(db, 'SELECT COUNT(*) FROM projects')}`);
} finally {
  stopping = true;
  await browser.close();
  await served.stop();
  rmSync(fixtures, { recursive: true, force: true });
}
process.exit(0);
