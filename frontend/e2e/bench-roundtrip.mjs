// Bench: command round trip from the page and start-up to the frame's first
// paint, in the real application (served mode) and Debian's Chromium.
import { servedOrSkip, ms as benchMs } from './support/bench.mjs';
import { launchChromium } from './support/velto.mjs';

const CALLS = 1_000;
const WARMUP = 50;
const LOADS = 7;

const served = await servedOrSkip('frontend_roundtrip');

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
const ms = (v) => benchMs(v, 3);

const browser = await launchChromium();
try {
  const page = await browser.context.newPage();
  await page.goto(served.url);
  await page.waitForSelector('[data-app-frame]');

  const r = await page.evaluate(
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

  const paints = [];
  const fcps = [];
  for (let i = 0; i < LOADS; i += 1) {
    await page.reload();
    await page.waitForSelector('[data-app-frame]');
    const t = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const read = () => {
            const mark = performance.getEntriesByName('velto:frame-first-paint')[0];
            if (!mark) return requestAnimationFrame(read);
            const fcp = performance.getEntriesByName('first-contentful-paint')[0];
            resolve({ frame: mark.startTime, fcp: fcp ? fcp.startTime : NaN });
          };
          read();
        }),
    );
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
  console.log(
    `frontend_roundtrip: navigation to frame first paint, median of ${LOADS} loads: ${ms(quantile(paints, 0.5))}` +
      ` (first contentful paint ${ms(quantile(fcps, 0.5))})`,
  );
} finally {
  await browser.close();
  await served.stop();
}
