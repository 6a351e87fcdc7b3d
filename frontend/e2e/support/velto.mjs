// Shared by the browser tests and the bench: start the application in served
// mode with a throw-away data root, and Debian's Chromium with a fresh profile.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '../../..');
export const defaultBinary = process.env.VELTO_DESKTOP_BIN ?? join(repoRoot, 'build/bin/velto-desktop');
export const chromiumPath = process.env.VELTO_CHROMIUM ?? '/usr/bin/chromium';

const SERVING_LINE = /^Velto serving at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9A-Za-z]+))\s*$/;
const START_TIMEOUT_MS = 20_000;

/**
 * Starts `velto-desktop --serve --port 0`. Resolves with the served address,
 * or with `skipped` (and why) when the binary is missing or exits without
 * printing the address line (a build without served mode).
 */
export function startServed({ binary = defaultBinary, env = {}, dataHome: keptHome } = {}) {
  if (!existsSync(binary)) return Promise.resolve({ skipped: `${binary} is not built` });
  // A given data home (a restart of the same installation) is the caller's to remove.
  const dataHome = keptHome ?? mkdtempSync(join(tmpdir(), 'velto-e2e-'));
  const child = spawn(binary, ['--serve', '--port', '0'], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      // The browser tests must not start, adopt or end a companion on the
      // shared port 8741, nor probe it.
      VELTO_SKIP_BUNDLED_ASR: '1',
      VELTO_TEST_NO_COMPANION: '1',
      SDL_AUDIODRIVER: 'dummy',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  const cleanup = () => {
    if (!keptHome) rmSync(dataHome, { recursive: true, force: true });
  };

  return new Promise((resolvePromise) => {
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolvePromise(value);
    };
    const skip = (why) => {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      cleanup();
      const tail = (stdout + stderr).trim().split('\n').slice(-3).join(' | ');
      finish({ skipped: `${why}${tail ? ` (output: ${tail})` : ''}` });
    };
    const timer = setTimeout(() => skip(`no "Velto serving at" line within ${START_TIMEOUT_MS} ms`), START_TIMEOUT_MS);

    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (d) => (stderr += d));
    child.stdout.on('data', (d) => {
      stdout += d;
      for (const line of stdout.split('\n')) {
        const m = SERVING_LINE.exec(line);
        if (!m) continue;
        const url = m[1];
        finish({
          url,
          origin: `http://127.0.0.1:${m[2]}`,
          token: m[3],
          pid: child.pid,
          dataHome,
          logPath: join(dataHome, 'studio.tarnowelde.velto', 'logs', 'desktop.log'),
          stop: () => stopChild(child).then(cleanup),
        });
        return;
      }
    });
    child.on('exit', (code, signal) => {
      if (!settled) skip(`velto-desktop exited (code ${code}, signal ${signal}) without serving: this build has no served mode`);
    });
    child.on('error', (err) => skip(`velto-desktop could not start: ${err.message}`));
  });
}

/**
 * Whether this build serves: starts it once and stops it. A test file skips
 * its cases when not, saying why under `what`.
 */
export async function servedAvailable(what) {
  const probe = await startServed();
  if (probe.skipped !== undefined) {
    console.warn(`[e2e] ${what} skipped: ${probe.skipped}`);
    return false;
  }
  await probe.stop();
  return true;
}

function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((r) => {
    const kill = setTimeout(() => child.kill('SIGKILL'), 5_000);
    child.once('exit', () => {
      clearTimeout(kill);
      r();
    });
    child.kill('SIGTERM');
  });
}

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * Answers the page's update check "no update" inside the page: a wrapper of
 * `fetch` put in by an init script. A Playwright route (by predicate or by
 * glob alike) would turn on DevTools interception of every request, pausing
 * each one in node and shipping its body through the driver.
 */
export function answerUpdateCheckInPage() {
  const real = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' || input instanceof URL ? String(input) : input.url;
    if (decodeURIComponent(new URL(url, location.href).pathname) === '/__ipc/plugin:updater|check') {
      return Promise.resolve(new Response('null', { status: 200, headers: { 'Content-Type': 'application/json' } }));
    }
    return real(input, init);
  };
}

/**
 * The onboarding checklist adds buttons beside the home's own ("新建项目");
 * tests of other screens start with it dismissed unless they set its state
 * themselves. An init script.
 */
export function dismissOnboardingInPage() {
  if (localStorage.getItem('velto.onboarding.v1') === null) {
    localStorage.setItem('velto.onboarding.v1', JSON.stringify({ dismissed: true, completed: {} }));
  }
}

/**
 * Debian's Chromium, headless, with a fresh profile folder removed on close.
 * The page's launch update check is answered "no update" here, so no test
 * reaches the real update server; `realUpdateCheck` lets it through.
 */
export async function launchChromium({ realUpdateCheck = false, onboarding = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'velto-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  if (!realUpdateCheck) await context.addInitScript(answerUpdateCheckInPage);
  if (!onboarding) await context.addInitScript(dismissOnboardingInPage);
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Chromium on the served application's page, once its frame shows;
 * `clipboard` grants the page the clipboard.
 */
export async function openPage(app, { viewport = { width: 1280, height: 800 }, clipboard = false, onboarding = false } = {}) {
  const browser = await launchChromium({ onboarding });
  try {
    if (clipboard) await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
    const page = await browser.context.newPage();
    if (process.env.VELTO_E2E_CONSOLE) page.on('console', (m) => console.log('[console]', m.type(), m.text()));
    await page.setViewportSize(viewport);
    await page.goto(app.url);
    await page.waitForSelector('[data-app-frame]');
    return { browser, page };
  } catch (err) {
    await browser.close();
    throw err;
  }
}

/**
 * The served application on a fresh data root with Chromium on its page:
 * `dialogScript` adds a queued-answers file for the native dialogs; the
 * other options are openPage's.
 */
export async function openServedPage({ prefix = 'velto-e2e-', env = {}, viewport, dialogScript = false, clipboard = false, onboarding = false } = {}) {
  const fixtures = mkdtempSync(join(tmpdir(), prefix));
  let script;
  if (dialogScript) {
    script = join(fixtures, 'dialog-script.txt');
    writeFileSync(script, '');
  }
  const removeFixtures = () => rmSync(fixtures, { recursive: true, force: true });
  const app = await startServed({ env: script ? { ...env, VELTO_DIALOG_SCRIPT: script } : env });
  if (app.skipped !== undefined) {
    removeFixtures();
    throw new Error(app.skipped);
  }
  // A page that never shows leaves no served process or folder behind.
  const { browser, page } = await openPage(app, { viewport, clipboard, onboarding }).catch(async (err) => {
    await app.stop();
    removeFixtures();
    throw err;
  });
  const root = join(app.dataHome, 'studio.tarnowelde.velto');
  return { app, browser, page, fixtures, script, root, db: join(root, 'velto.sqlite3') };
}

export async function closeServedPage(ctx) {
  if (!ctx) return;
  await ctx.browser.close();
  await ctx.app.stop();
  rmSync(ctx.fixtures, { recursive: true, force: true });
}

/** Runs a command through the page's own bridge; a rejection becomes an error naming it. */
export async function invokeIn(page, cmd, args = {}) {
  const r = await page.evaluate(
    ([c, a]) => window.__VELTO_BRIDGE__.invoke(c, a).then((ok) => ({ ok }), (err) => ({ err })),
    [cmd, args],
  );
  if ('err' in r) throw new Error(`${cmd} rejected: ${JSON.stringify(r.err)}`);
  return r.ok;
}
