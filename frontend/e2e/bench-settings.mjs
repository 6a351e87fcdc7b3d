// Bench: the settings panel opened with Ctrl+, to the painted "本机 ASR"
// page (median of 20 openings), against the page's own round trips (the
// companion's /health through the loopback proxy and the model cache
// information) made with `invoke` from the same page in the same run. The
// fake companion must listen on 127.0.0.1:8741 (bench/settings_panel.sh).
import { servedOrSkip, median, ms } from './support/bench.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const OPENINGS = 20;
const ROUND_TRIPS = 20;

// The proxy must reach the fake companion, so the test switch that keeps
// the application off port 8741 is cleared here.
const served = await servedOrSkip('settings_panel', { env: { VELTO_TEST_NO_COMPANION: '' } });
console.log(driverLine('settings_panel', UNDRIVEN_MODE));

const browser = await launchUndriven({ viewport: { width: 1280, height: 860 } });
try {
  const page = await browser.open(served.url, () => !!document.querySelector('[data-app-frame]'));
  const panel = '[data-panel-id="environment-v3"]';
  const opens = [];
  for (let i = 0; i < OPENINGS; i += 1) {
    // From the key's event to the painted page, watched in the page.
    await page.start(
      (sel) =>
        new Promise((resolve) => {
          let t0 = null;
          const onKey = (e) => {
            if (e.key !== ',' || !e.ctrlKey) return;
            t0 = e.timeStamp;
            document.removeEventListener('keydown', onKey, true);
            poll();
          };
          document.addEventListener('keydown', onKey, true);
          const ready = () => {
            const body = document.querySelector(`${sel} [data-env-page="local-asr"] .env-page`);
            // Painted: the page holds content and no "加载中…" line is left.
            return body && body.childElementCount > 0 && !/加载中|检测中…$/.test(body.textContent ?? '');
          };
          const poll = () => {
            if (!ready()) return requestAnimationFrame(poll);
            window.__veltoBench.painted().then((t1) => resolve(t1 - t0));
          };
        }),
      panel,
    );
    await page.press(',', { modifiers: 2, code: 'Comma', keyCode: 188 });
    opens.push(await page.result());
    await page.press('Escape');
    await page.waitFor((sel) => !document.querySelector(sel), panel);
  }
  const trips = await page.measure(async (n) => {
    const bridge = window.__VELTO_BRIDGE__;
    const out = [];
    for (let i = 0; i < n; i += 1) {
      const t0 = performance.now();
      await bridge.invoke('asr_loopback_request', { path: '/health', method: 'GET', timeoutMs: 10000 }).catch(() => null);
      await bridge.invoke('asr_model_cache_info').catch(() => null);
      out.push(performance.now() - t0);
    }
    return out;
  }, ROUND_TRIPS);
  const open = median(opens);
  const ref = median(trips);
  console.log(`settings_panel: Ctrl+, to the painted 本机 ASR page, median of ${OPENINGS}: ${ms(open)} (goal under 150 ms)`);
  console.log(`settings_panel: its round trips by invoke (health through the proxy + cache info), median of ${ROUND_TRIPS}: ${ms(ref)}`);
  console.log(`settings_panel: ratio ${(open / ref).toFixed(2)} (goal within 2x)`);
} finally {
  await browser.close();
  await served.stop();
}
