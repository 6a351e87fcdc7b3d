// The built front end in the real application (served mode) and Chromium.
import { readFileSync, existsSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';

const served = await startServed();
if (served.skipped !== undefined) {
  console.warn(`[e2e] browser tests skipped: ${served.skipped}`);
}
const app = served.skipped === undefined ? (served as ServedApp) : null;

type Outcome = { ok: unknown } | { err: unknown };

function invokeInPage(page: Page, cmd: string, args?: Record<string, unknown>): Promise<Outcome> {
  return page.evaluate(
    ([c, a]) =>
      window.__VELTO_BRIDGE__!.invoke(c, a).then(
        (ok) => ({ ok }),
        (err: unknown) => ({ err }),
      ),
    [cmd, args] as const,
  );
}

async function waitForLog(path: string, patterns: RegExp[], timeoutMs = 10_000): Promise<string> {
  const deadline = Date.now() + timeoutMs;
  let text = '';
  while (Date.now() < deadline) {
    text = existsSync(path) ? readFileSync(path, 'utf8') : '';
    if (patterns.every((p) => p.test(text))) return text;
    await new Promise((r) => setTimeout(r, 100));
  }
  return text;
}

describe.skipIf(app === null)('served front end in Chromium', () => {
  let browser: ServedBrowser;
  let page: Page;
  let cspHeader = '';

  beforeAll(async () => {
    browser = await launchChromium();
    page = await browser.context.newPage();
    const response = await page.goto(app!.url);
    cspHeader = response?.headers()['content-security-policy'] ?? '';
    await page.waitForSelector('[data-app-frame]', { timeout: 15_000 });
  });

  afterAll(async () => {
    await browser?.close();
    await app?.stop();
  });

  it('answers app_version through the page bridge', async () => {
    expect(await invokeInPage(page, 'app_version')).toEqual({ ok: '1.0.0' });
  });

  it('refuses a denied and an unknown command with the shell texts', async () => {
    // Setting the window title is a framework command the main window is not granted.
    expect(await invokeInPage(page, 'plugin:window|set_title', { title: 'x' })).toEqual({
      err: 'Command plugin:window|set_title not allowed by ACL',
    });
    expect(await invokeInPage(page, 'velto_no_such_command')).toEqual({
      err: 'Command velto_no_such_command not found',
    });
    const statuses = await page.evaluate(async () => {
      const post = (n: string) =>
        fetch(`/__ipc/${n}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }).then(
          (r) => r.status,
        );
      return [await post('plugin:window|set_title'), await post('velto_no_such_command'), await post('app_version')];
    });
    expect(statuses).toEqual([403, 404, 200]);
  });

  it('applies only style elements that carry the per-load nonce', async () => {
    const r = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.id = 'e2e-style-probe';
      document.body.appendChild(probe);
      const plain = document.createElement('style');
      plain.textContent = '#e2e-style-probe{width:123px}';
      document.head.appendChild(plain);
      const widthWithoutNonce = getComputedStyle(probe).width;

      const attr = document.createElement('div');
      attr.setAttribute('style', 'height:55px');
      document.body.appendChild(attr);
      const heightFromAttribute = getComputedStyle(attr).height;

      const nonce = (document.getElementById('velto-shell-style-csp-nonce') as HTMLStyleElement).nonce;
      const withNonce = document.createElement('style');
      withNonce.setAttribute('nonce', nonce);
      withNonce.textContent = '#e2e-style-probe{width:77px}';
      document.head.appendChild(withNonce);
      return { widthWithoutNonce, heightFromAttribute, nonce, widthWithNonce: getComputedStyle(probe).width };
    });
    expect(r.nonce).not.toBe('__SHELL_STYLE_NONCE__');
    expect(r.nonce.length).toBeGreaterThanOrEqual(16);
    expect(cspHeader).toContain(`'nonce-${r.nonce}'`);
    expect(r.widthWithoutNonce).not.toBe('123px');
    expect(r.heightFromAttribute).not.toBe('55px');
    expect(r.widthWithNonce).toBe('77px');
  });

  it('renders the frame and applies the stored appearance through nonce scopes', async () => {
    await page.evaluate(() => {
      localStorage.setItem('velto.office-accent-color.v2', '#0078d4');
      localStorage.setItem('velto.ui-scale.v1', '1.2');
    });
    await page.reload();
    await page.waitForSelector('[data-app-frame]');
    const r = await page.evaluate(() => {
      const root = document.documentElement;
      const css = getComputedStyle(root);
      const tile = document.querySelector('.brand-lockup__tile');
      return {
        tagline: document.querySelector('.brand-lockup__tagline')?.textContent,
        wordMark: document.querySelector('.brand-lockup__name')?.textContent,
        accent: css.getPropertyValue('--zen-saffron').trim(),
        scale: root.getAttribute('data-ui-scale'),
        fontSize: css.fontSize,
        tileBackground: tile ? getComputedStyle(tile).backgroundColor : '',
        title: document.title,
        lang: root.lang,
      };
    });
    expect(r).toEqual({
      tagline: '音频转录与校对平台',
      wordMark: 'Velto',
      accent: '#0078d4',
      scale: '1.25',
      fontSize: '20px',
      tileBackground: 'rgb(0, 120, 212)',
      title: 'Velto',
      lang: 'zh-CN',
    });
  });

  it('writes the start-up parity lines to the desktop log', async () => {
    const patterns = [
      /\tINFO ui parity csp: style_nonce=present probe=runtime$/m,
      /\tINFO ui parity startup: bundle=\/assets\/index-\S+$/m,
      /\tINFO ui parity startup: profile=\S+ platform=linux-\S+$/m,
      /\t(INFO|WARN) ui parity bundle: asr_shell_managed=(true|false) bundled_sidecar_build=(present|missing)$/m,
      /\tINFO ui parity project: app_data_root=present db_path=present$/m,
      /\tINFO ui parity asr: shell_managed=(true|false)$/m,
    ];
    const log = await waitForLog(app!.logPath, patterns);
    for (const p of patterns) expect(log).toMatch(p);
  });
});
