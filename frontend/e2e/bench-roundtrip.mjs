// Bench: command round trip from the page and start-up to the frame's first
// paint, in the real application (served mode) and Debian's Chromium. The
// round trip is timed again while a pick command waits for the page's
// dialog (it must add nothing: the waiting command holds no other up).
import { servedOrSkip, ms as benchMs } from './support/bench.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const CALLS = 1_000;
const WARMUP = 50;
const LOADS = 7;

// No display: the pick's dialog goes to the page.
const served = await servedOrSkip('frontend_roundtrip', { env: { DISPLAY: '', WAYLAND_DISPLAY: '', VELTO_DIALOG_SCRIPT: '' } });
const post = (path, body = {}) =>
  fetch(`${served.origin}${path}`, {
    method: 'POST',
    headers: { 'X-Velto-Token': served.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
const pendingDialogs = async () =>
  (await (await fetch(`${served.origin}/__dialog/pending`, { headers: { 'X-Velto-Token': served.token } })).json()).dialogs;
console.log(driverLine('frontend_roundtrip', UNDRIVEN_MODE));

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
const ms = (v) => benchMs(v, 3);

const frameShown = () => !!document.querySelector('[data-app-frame]');
const browser = await launchUndriven();
try {
  const page = await browser.open(served.url, frameShown);

  const roundTrips = () => page.measure(
    async ([calls, warmup]) => {
      const bridge = window.__VELTO_BRIDGE__;
      const css = document.querySelector('link[rel="stylesheet"]')?.getAttribute('href') ?? '/';
      const time = async (fn) => {
        for (let i = 0; i < warmup; i += 1) await fn();
        const out = [];
        for (let i = 0; i < calls; i += 1) {
          const t0 = performance.now();
          await fn();
          out.push(performance.now() - t0);
        }
        return out.sort((a, b) => a - b);
      };
      const invoke = await time(() => bridge.invoke('app_version'));
      const staticFetch = await time(() => fetch(css, { cache: 'no-store' }).then((res) => res.text()));
      return { invoke, staticFetch };
    },
    [CALLS, WARMUP],
  );
  const r = await roundTrips();

  // A pick asked by no page: the page shows its dialog and it waits, unanswered, while the calls run.
  const picked = post('/__ipc/pick_media_base_dir_preview');
  let waiting = [];
  for (let i = 0; i < 200 && waiting.length === 0; i += 1) {
    waiting = await pendingDialogs();
    if (waiting.length === 0) await new Promise((res) => setTimeout(res, 25));
  }
  if (waiting.length === 0) throw new Error('the pick opened no dialog');
  const w = await roundTrips();
  const stillWaiting = (await pendingDialogs()).length === 1;
  await post(`/__dialog/${waiting[0].id}/cancel`);
  await picked;

  const paints = [];
  const fcps = [];
  // In the new document from its start: the frame's first-paint mark and
  // the first contentful paint, relative to the navigation's start.
  const firstPaints = () =>
    new Promise((resolve) => {
      // The paint entry is reported a little after its frame.
      const read = () => {
        const mark = performance.getEntriesByName('velto:frame-first-paint')[0];
        const fcp = performance.getEntriesByName('first-contentful-paint')[0];
        if (!mark || (!fcp && performance.now() - mark.startTime < 1000)) return requestAnimationFrame(read);
        resolve({ frame: mark.startTime, fcp: fcp ? fcp.startTime : -1 });
      };
      read();
    });
  for (let i = 0; i < LOADS; i += 1) {
    await page.navigate(served.url, { probe: firstPaints });
    const t = await page.result();
    paints.push(t.frame);
    fcps.push(t.fcp);
  }
  paints.sort((a, b) => a - b);
  fcps.sort((a, b) => a - b);

  const inv = r.invoke;
  const ref = r.staticFetch;
  const invMed = quantile(inv, 0.5);
  const refMed = quantile(ref, 0.5);
  console.log(`frontend_roundtrip: app_version from the page, ${CALLS} calls: median ${ms(invMed)}, p99 ${ms(quantile(inv, 0.99))}`);
  console.log(`frontend_roundtrip: reference static fetch, ${CALLS} calls: median ${ms(refMed)}, p99 ${ms(quantile(ref, 0.99))}`);
  console.log(`frontend_roundtrip: ratio invoke/static (median) ${(invMed / refMed).toFixed(2)}`);
  const waitMed = quantile(w.invoke, 0.5);
  console.log(
    `frontend_roundtrip: app_version while a pick waits for the page's dialog, ${CALLS} calls: median ${ms(waitMed)}, p99 ${ms(quantile(w.invoke, 0.99))}` +
      ` (ratio to static ${(waitMed / quantile(w.staticFetch, 0.5)).toFixed(2)}; the dialog waited throughout: ${stillWaiting ? 'yes' : 'NO'})`,
  );
  console.log(
    `frontend_roundtrip: navigation to frame first paint, median of ${LOADS} loads: ${ms(quantile(paints, 0.5))}` +
      ` (first contentful paint ${ms(quantile(fcps, 0.5))})`,
  );
} finally {
  await browser.close();
  await served.stop();
}
