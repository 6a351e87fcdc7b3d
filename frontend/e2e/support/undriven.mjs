// Browser benches without a driver attached while they time. Chromium is
// started with a DevTools pipe, and the bench attaches to its page only to
// set up, to start an in-page measurement, to press a key or to read a
// result; while the page works, no DevTools session is attached to it: no
// network agent copying bodies, no request paused in node. An in-page
// measurement reports completion through the page's title, which the
// browser's target list shows without attaching.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM_ARGS, answerUpdateCheckInPage, chromiumPath, dismissOnboardingInPage } from './velto.mjs';

export const UNDRIVEN_MODE =
  'undriven (own DevTools pipe, no network agent; detached from the page while it is timed, attached only to set up, start, press a key and read)';
export const DRIVEN_MODE = 'driven (Playwright attached throughout, its network agent on; no request route or listener)';

/** The line each browser bench prints first. */
export const driverLine = (bench, mode) => `${bench}: driver mode: ${mode}`;

const DONE_TITLE = '__velto_undriven_done__';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class Pipe {
  constructor(child) {
    this.child = child;
    this.next = 1;
    this.pending = new Map();
    this.buffer = '';
    this.listeners = new Set();
    child.stdio[4].setEncoding('utf8');
    child.stdio[4].on('data', (d) => {
      this.buffer += d;
      let end;
      while ((end = this.buffer.indexOf('\0')) >= 0) {
        const msg = JSON.parse(this.buffer.slice(0, end));
        this.buffer = this.buffer.slice(end + 1);
        if (msg.id === undefined) {
          for (const listener of this.listeners) listener(msg);
          continue;
        }
        const waiter = this.pending.get(msg.id);
        if (!waiter) continue;
        this.pending.delete(msg.id);
        if (msg.error) waiter.reject(new Error(`${waiter.method}: ${msg.error.message}`));
        else waiter.resolve(msg.result);
      }
    });
  }

  /** Calls `listener(message)` for each event until the returned function is called. */
  listen(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    });
  }
}

const expression = (fn, arg) => `(${fn.toString()})(${JSON.stringify(arg ?? null)})`;

// Runs `fn(arg)`; when it settles, keeps the outcome and sets the title the
// bench watches for.
function reporting(fn, arg) {
  return `(() => {
    window.__veltoUndriven = { done: false };
    Promise.resolve()
      .then(() => ${expression(fn, arg)})
      .then((value) => (window.__veltoUndriven = { done: true, value }), (e) => (window.__veltoUndriven = { done: true, error: String((e && e.stack) || e) }))
      .finally(() => {
        window.__veltoUndrivenTitle = document.title;
        document.title = ${JSON.stringify(DONE_TITLE)};
      });
  })();`;
}

async function evaluateIn(pipe, sessionId, fn, arg) {
  const r = await pipe.send('Runtime.evaluate', { expression: expression(fn, arg), awaitPromise: true, returnByValue: true }, sessionId);
  if (r.exceptionDetails) throw new Error(`in page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
  return r.result.value;
}

/**
 * What every page gets before its own scripts: `window.__veltoBench` with
 * the frame-painted wait and small finders of the controls a user clicks.
 */
function benchHelpersInPage() {
  const named = (selector, name) =>
    [...document.querySelectorAll(selector)].find(
      (e) => e.getAttribute('aria-label') === name || e.textContent?.trim() === name || e.getAttribute('title') === name,
    ) ?? null;
  window.__veltoBench = {
    /**
     * Resolves after the next frame has been painted: a task posted from its
     * animation-frame callback runs once the frame's rendering is done. It is
     * posted as user-blocking, so that it runs before the page's own queued
     * tasks (which would otherwise count as painting time).
     */
    painted: () =>
      new Promise((res) =>
        requestAnimationFrame(() => {
          const done = () => res(performance.now());
          if (globalThis.scheduler?.postTask) {
            globalThis.scheduler.postTask(done, { priority: 'user-blocking' });
            return;
          }
          const ch = new MessageChannel();
          ch.port1.onmessage = done;
          ch.port2.postMessage(0);
        }),
      ),
    button: (name) => named('button, [role="button"]', name),
    tab: (name) => named('[role="tab"]', name),
    /** Whether the waveform canvas holds ink along its middle. */
    inked: () => {
      const c = document.querySelector('.waveform-peaks-canvas');
      if (!c || c.width < 2 || c.height < 2) return false;
      const d = c.getContext('2d').getImageData(0, Math.floor(c.height / 2) - 1, c.width, 2).data;
      for (let k = 3; k < d.length; k += 4) if (d[k] > 0) return true;
      return false;
    },
  };
}

class UndrivenPage {
  constructor(pipe, targetId) {
    this.pipe = pipe;
    this.targetId = targetId;
  }

  /** Attaches, runs `body(sessionId)`, detaches. */
  async attached(body) {
    const { sessionId } = await this.pipe.send('Target.attachToTarget', { targetId: this.targetId, flatten: true });
    try {
      return await body(sessionId);
    } finally {
      await this.pipe.send('Target.detachFromTarget', { sessionId });
    }
  }

  /** Runs `fn(arg)` in the page (attached) and returns its value. */
  evaluate(fn, arg) {
    return this.attached((s) => evaluateIn(this.pipe, s, fn, arg));
  }

  /** Runs a script's text in the page. */
  addScript(source) {
    return this.attached(async (s) => {
      const r = await this.pipe.send('Runtime.evaluate', { expression: source }, s);
      if (r.exceptionDetails) throw new Error(`in page: ${r.exceptionDetails.text}`);
    });
  }

  /** Polls `fn(arg)` (attached for each poll) until it is true. */
  async waitFor(fn, arg, { timeoutMs = 60_000, everyMs = 50 } = {}) {
    const deadline = Date.now() + timeoutMs;
    while (!(await this.evaluate(fn, arg).catch(() => false))) {
      if (Date.now() > deadline) throw new Error(`undriven: timed out waiting for ${fn.toString().slice(0, 160)}`);
      await sleep(everyMs);
    }
  }

  /**
   * Loads `url` with the page's init scripts: the update check answered, the
   * onboarding dismissed, the bench helpers, then `probe(probeArg)` when
   * given (a measurement of the load, read with `result()`). The session
   * stays attached, with the Page domain only, until the scripts have run
   * in the new document.
   */
  async navigate(url, { probe = null, probeArg = null } = {}) {
    await this.attached(async (s) => {
      await this.pipe.send('Page.enable', {}, s);
      for (const script of [answerUpdateCheckInPage, dismissOnboardingInPage, benchHelpersInPage]) {
        await this.pipe.send('Page.addScriptToEvaluateOnNewDocument', { source: `(${script.toString()})();` }, s);
      }
      if (probe) await this.pipe.send('Page.addScriptToEvaluateOnNewDocument', { source: reporting(probe, probeArg) }, s);
      const token = `${Date.now()}-${Math.random()}`;
      await this.pipe.send('Page.addScriptToEvaluateOnNewDocument', { source: `window.__veltoInitRan = ${JSON.stringify(token)};` }, s);
      await this.pipe.send('Page.navigate', { url }, s);
      const deadline = Date.now() + 30_000;
      while ((await evaluateIn(this.pipe, s, () => window.__veltoInitRan ?? null).catch(() => null)) !== token) {
        if (Date.now() > deadline) throw new Error(`undriven: ${url} did not load`);
        await sleep(2);
      }
    });
  }

  /** Starts `fn(arg)` (an async function) in the page and detaches; `result()` waits for it. */
  start(fn, arg) {
    return this.attached((s) => this.pipe.send('Runtime.evaluate', { expression: reporting(fn, arg) }, s));
  }

  /** What the measurement started by `navigate` or `start` resolved with. */
  async result({ timeoutMs = 120_000 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const { targetInfo } = await this.pipe.send('Target.getTargetInfo', { targetId: this.targetId });
      if (targetInfo.title === DONE_TITLE) break;
      if (Date.now() > deadline) throw new Error('undriven: the in-page measurement did not finish');
      await sleep(10);
    }
    const r = await this.evaluate(() => {
      document.title = window.__veltoUndrivenTitle ?? '';
      return window.__veltoUndriven;
    });
    if (r.error) throw new Error(`in page: ${r.error}`);
    return r.value;
  }

  /** `start` and `result` together. */
  async measure(fn, arg, options) {
    await this.start(fn, arg);
    return this.result(options);
  }

  /**
   * A key press as the user's input, attached only for the press. `key` is
   * a character or a named key ("ArrowDown"); `modifiers` as DevTools counts
   * them (2: Control).
   */
  press(key, { modifiers = 0, code, keyCode } = {}) {
    const NAMED = { ArrowDown: 40, ArrowUp: 38, Escape: 27, Enter: 13, Backspace: 8 };
    const text = key.length === 1 && modifiers === 0 ? key : undefined;
    const vk = keyCode ?? NAMED[key] ?? (key.length === 1 ? key.toUpperCase().charCodeAt(0) : undefined);
    const base = { key, modifiers, ...(code ? { code } : {}), ...(vk !== undefined ? { windowsVirtualKeyCode: vk } : {}) };
    return this.attached(async (s) => {
      await this.pipe.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', ...base, ...(text ? { text } : {}) }, s);
      await this.pipe.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base }, s);
    });
  }

  /**
   * Chooses `files` in the file choice that `click(arg)` opens (run as the
   * user's gesture); attached only until the files are handed over.
   */
  chooseFiles(click, arg, files) {
    return this.attached(async (s) => {
      await this.pipe.send('Page.enable', {}, s);
      await this.pipe.send('Page.setInterceptFileChooserDialog', { enabled: true }, s);
      const opened = new Promise((resolve) => {
        const off = this.pipe.listen((m) => {
          if (m.method !== 'Page.fileChooserOpened' || m.sessionId !== s) return;
          off();
          resolve(m.params);
        });
      });
      const r = await this.pipe.send('Runtime.evaluate', { expression: expression(click, arg), userGesture: true, awaitPromise: true }, s);
      if (r.exceptionDetails) throw new Error(`in page: ${r.exceptionDetails.exception?.description ?? r.exceptionDetails.text}`);
      const { backendNodeId } = await opened;
      await this.pipe.send('DOM.setFileInputFiles', { files, backendNodeId }, s);
    });
  }

  /**
   * Loads the home page afresh, expands the project in "所有" and waits for
   * the file's open button; gives its selector and a way back to it.
   */
  async libraryFile(url, projectId, fileId) {
    await this.navigate(url);
    await this.waitFor(() => !!window.__veltoBench?.tab('所有'));
    await this.evaluate(() => window.__veltoBench.tab('所有').click());
    const toggle = `.library-projects [data-library-project-id="${projectId}"] .library-project__toggle`;
    await this.waitFor((sel) => !!document.querySelector(sel), toggle);
    await this.evaluate((sel) => document.querySelector(sel).click(), toggle);
    const open = `.library-file[data-file-id="${fileId}"] .library-file__open`;
    await this.waitFor((sel) => !!document.querySelector(sel), open);
    // Back in the project's hub every project is listed again: the project is expanded once more.
    const back = async () => {
      await this.evaluate(() => window.__veltoBench.button('返回项目文件列表').click());
      await this.waitFor(
        ([t, o]) => {
          if (document.querySelector(o)) return true;
          const btn = document.querySelector(`[data-shell-variant="hub"] ${t}`);
          if (btn && !btn.disabled && btn.getAttribute('aria-expanded') !== 'true') btn.click();
          return false;
        },
        [toggle, open],
      );
    };
    return { open, back };
  }

  close() {
    return this.pipe.send('Target.closeTarget', { targetId: this.targetId });
  }
}

/** Chromium headless with a fresh profile, driven over a DevTools pipe. */
export async function launchUndriven({ viewport = { width: 1280, height: 800 } } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'velto-chromium-undriven-'));
  const child = spawn(
    chromiumPath,
    [...CHROMIUM_ARGS, '--remote-debugging-pipe', `--user-data-dir=${profile}`, `--window-size=${viewport.width},${viewport.height}`, 'about:blank'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] },
  );
  const pipe = new Pipe(child);
  await pipe.send('Browser.getVersion');

  // The window's size is chosen so that the page's viewport is `viewport`
  // (a setting that outlives any session, unlike an emulated one).
  const fitWindow = async (page) => {
    for (let i = 0; i < 3; i += 1) {
      const [w, h] = await page.evaluate(() => [innerWidth, innerHeight]);
      if (w === viewport.width && h === viewport.height) return;
      const { windowId, bounds } = await pipe.send('Browser.getWindowForTarget', { targetId: page.targetId });
      await pipe.send('Browser.setWindowBounds', {
        windowId,
        bounds: { width: bounds.width + viewport.width - w, height: bounds.height + viewport.height - h },
      });
      await sleep(100);
    }
  };

  return {
    /**
     * A new page on `url` (with the init scripts), once `ready()` holds in
     * it; each page has a window of its own, so that pages open side by side
     * all draw frames.
     */
    async open(url, ready = () => document.readyState === 'complete') {
      const { targetId } = await pipe.send('Target.createTarget', { url: 'about:blank', newWindow: true });
      const page = new UndrivenPage(pipe, targetId);
      await fitWindow(page);
      await page.navigate(url);
      await page.waitFor(ready);
      return page;
    },
    async close() {
      const exited = new Promise((r) => child.once('exit', r));
      await pipe.send('Browser.close').catch(() => undefined);
      await Promise.race([exited, sleep(5_000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
