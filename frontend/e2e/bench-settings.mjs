// Bench: the settings panel opened with Ctrl+, to the painted "本机 ASR"
// page, against what that page must draw: the same panel's markup (taken
// from the opened panel once its reads are in) inserted into the same page
// as static HTML, with the panel's own placement rules (the scope rules its
// elements' computed layout writes), so that the copy is laid out where the
// panel shows, under the page's own style sheet, and painted. The two are
// interleaved, 20 of each. Both are timed to the end of the main-thread work
// of the frame that shows them, less the wait for that frame: from the moment
// the page fell idle before it (a background task posted once the page is
// ready) up to the frame's start is not counted, so the phase of the frame at
// which the key or the insertion happens does not weigh. Also the worst of the 20
// openings, and the time from Ctrl+, until the page's fresh reads (the
// commands it sends as it opens) have answered and their result is painted.
// The fake companion must listen on 127.0.0.1:8741 (bench/settings_panel.sh).
import { servedOrSkip, median, ms } from './support/bench.mjs';
import { UNDRIVEN_MODE, driverLine, launchUndriven } from './support/undriven.mjs';

const OPENINGS = 20;

// The proxy must reach the fake companion, so the test switch that keeps
// the application off port 8741 is cleared here. The runtime manifest is
// asked of a closed port on this machine: the page's reads are timed, not
// the resolver of a machine without a network (which may take seconds to
// give up on the built-in address); the page then shows what it shows offline.
const served = await servedOrSkip('settings_panel', {
  env: { VELTO_TEST_NO_COMPANION: '', VELTO_LOCAL_RUNTIME_MANIFEST_URL: 'https://127.0.0.1:9/runtime-manifest.json' },
});
console.log(driverLine('settings_panel', UNDRIVEN_MODE));

const PANEL = '[data-panel-id="environment-v3"]';

/**
 * In the page: a frame-phase-free wait for `ready()` painted, from `t0`.
 * Resolves with the time to the end of the frame that shows it, less the
 * idle wait for that frame: once the document is ready (seen as it changes),
 * a background-priority task, which runs only when no other task is queued,
 * marks the moment the main thread fell free; when the frame starts later,
 * that gap is left out.
 */
function paintedWork() {
  window.__benchPaintedWork = (t0, ready) =>
    new Promise((resolve) => {
      let idleAt = null;
      const markIdle = () =>
        globalThis.scheduler.postTask(
          () => {
            if (idleAt === null && ready()) idleAt = performance.now();
          },
          { priority: 'background' },
        );
      if (ready()) markIdle();
      else {
        const obs = new MutationObserver(() => {
          if (!ready()) return;
          obs.disconnect();
          markIdle();
        });
        obs.observe(document.body, { childList: true, subtree: true, characterData: true });
      }
      const frame = () => {
        if (!ready()) return requestAnimationFrame(frame);
        const frameAt = performance.now();
        window.__veltoBench.painted().then((t1) => {
          const waited = idleAt !== null && idleAt < frameAt ? frameAt - idleAt : 0;
          resolve({ t1, work: t1 - t0 - waited });
        });
      };
      requestAnimationFrame(frame);
    });
}

/**
 * In the page: waits for Ctrl+, and resolves with the painted page's time
 * and the time its reads were painted (both from the key's event). The
 * reads are the commands the page sends from the key until two frames after
 * its first paint; they count as painted in the first frame after the last
 * of them has answered and the page has handled it. With `keep`, the
 * panel's markup is kept for the static copy.
 */
function timeOpening({ sel, keep }) {
  return new Promise((resolve) => {
    const bench = window.__veltoBench;
    const pending = [];
    let tracking = true;
    let lastAnswer = 0;
    const fetch0 = window.fetch;
    window.fetch = function (input, init) {
      const url = typeof input === 'string' ? input : input.url;
      const p = fetch0.call(this, input, init);
      if (!tracking || !/\/__ipc\//.test(url) || /ui_desktop_log/.test(url)) return p;
      let done;
      const answered = new Promise((r) => {
        done = () => {
          lastAnswer = performance.now();
          r();
        };
      });
      pending.push(answered);
      // Answered once its body is read: the bridge reads every reply as text.
      return p.then(
        (res) => {
          const text = res.text.bind(res);
          res.text = () => text().finally(done);
          return res;
        },
        (e) => {
          done();
          throw e;
        },
      );
    };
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
      return !!body && body.childElementCount > 0 && !/加载中|检测中…$/.test(body.textContent ?? '');
    };
    const poll = () => {
      window.__benchPaintedWork(t0, ready).then(async ({ work }) => {
        await bench.painted();
        await bench.painted();
        tracking = false;
        // A read that never answers would hold the bench: 10 s at most.
        await Promise.race([Promise.all([...pending]), new Promise((r) => setTimeout(r, 10_000))]);
        // The answers' own renders, then the frame that shows them.
        await new Promise((r) => setTimeout(r, 0));
        const t2 = Math.max(await bench.painted(), lastAnswer);
        window.fetch = fetch0;
        if (keep) {
          // The markup and the placement rules of its laid-out elements, which go with the panel when it closes.
          const panel = document.querySelector(sel);
          const rules = [panel, ...panel.querySelectorAll('[data-csp-layout-id]')]
            .map((el) => el.getAttribute('data-csp-layout-id'))
            .filter(Boolean)
            .map((id) => document.getElementById(`velto-csp-scope-layout-${id}`)?.textContent ?? '')
            .join('\n');
          window.__benchStatic = { html: panel.outerHTML, rules, parent: panel.parentElement };
        }
        resolve({ painted: work, reads: t2 - t0 });
      });
    };
  });
}

/**
 * In the page: the kept markup inserted where the panel was, with its
 * placement rules (under the page's style nonce), painted, removed again.
 */
async function timeStatic() {
  const { html, rules, parent } = window.__benchStatic;
  const nonce = document.querySelector('style[nonce]')?.nonce ?? '';
  const t0 = performance.now();
  const style = document.createElement('style');
  if (nonce) style.setAttribute('nonce', nonce);
  style.textContent = rules;
  document.head.append(style);
  parent.insertAdjacentHTML('beforeend', html);
  const copy = parent.lastElementChild;
  const { work } = await window.__benchPaintedWork(t0, () => true);
  const box = copy.getBoundingClientRect();
  const onScreen = box.width > 0 && box.height > 0 && box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  copy.remove();
  style.remove();
  await window.__veltoBench.painted();
  return { work, onScreen };
}

const browser = await launchUndriven({ viewport: { width: 1280, height: 860 } });
try {
  const page = await browser.open(served.url, () => !!document.querySelector('[data-app-frame]'));
  await page.evaluate(paintedWork);
  const open = async (keep = false) => {
    await page.start(timeOpening, { sel: PANEL, keep });
    await page.press(',', { modifiers: 2, code: 'Comma', keyCode: 188 });
    const r = await page.result();
    await page.press('Escape');
    await page.waitFor((sel) => !document.querySelector(sel), PANEL);
    return r;
  };
  // A first opening fills the caches every opening meets and gives the markup.
  await open(true);
  const opens = [];
  const statics = [];
  let offScreen = 0;
  for (let i = 0; i < OPENINGS; i += 1) {
    opens.push(await open());
    const st = await page.measure(timeStatic);
    statics.push(st.work);
    if (!st.onScreen) offScreen += 1;
    // The copy's garbage and the work its removal leaves are not the next opening's.
    await new Promise((r) => setTimeout(r, 250));
  }
  const painted = opens.map((o) => o.painted);
  const reads = opens.map((o) => o.reads);
  const openMs = median(painted);
  const staticMs = median(statics);
  const worst = Math.max(...painted);
  const readsMs = median(reads);
  const worstReads = Math.max(...reads);
  console.log(`settings_panel: timed to the end of the painting frame's main-thread work, less the idle wait for that frame`);
  console.log(`settings_panel: Ctrl+, to the painted 本机 ASR page, median of ${OPENINGS}: ${ms(openMs)}; the same page's markup with its placement rules inserted as static HTML and painted, median of ${OPENINGS}: ${ms(staticMs)}${offScreen ? ` (${offScreen} copies laid out off-screen)` : ''}`);
  console.log(`settings_panel: ratio to static markup ${(openMs / staticMs).toFixed(2)}x (goal ≤ 1.5x)`);
  console.log(`settings_panel: worst of ${OPENINGS} openings ${ms(worst)} (goal ≤ 33 ms)`);
  console.log(`settings_panel: reads painted ${ms(readsMs)} after Ctrl+, median of ${OPENINGS}, worst ${ms(worstReads)} (goal ≤ 100 ms)`);
} finally {
  await browser.close();
  await served.stop();
}
