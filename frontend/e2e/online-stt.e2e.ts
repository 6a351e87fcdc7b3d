// The "在线 STT" settings page against a fake custom proxy on loopback:
// a typed key is stored by the back end and probed, a key saved for
// another provider voids the proxy's verification, and no key reaches page
// storage or the log.
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { invokeIn as invoke, openPage, servedAvailable, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';

const available = await servedAvailable('online STT tests');

const PROXY_KEY = 'sk-proxy-e2e-4f2b9c71';
const OTHER_KEY = 'sk-openai-e2e-8d3e0a52';

describe.skipIf(!available)('online STT settings in Chromium', () => {
  let app: ServedApp;
  let browser: ServedBrowser;
  let page: Page;
  let proxy: Server;
  let proxyUrl: string;
  const seen: IncomingHttpHeaders[] = [];

  beforeAll(async () => {
    proxy = createServer((req, res) => {
      seen.push(req.headers);
      res.setHeader('Content-Type', 'application/json');
      res.end('{"ok":true}');
    });
    await new Promise<void>((r) => proxy.listen(0, '127.0.0.1', () => r()));
    proxyUrl = `http://127.0.0.1:${(proxy.address() as AddressInfo).port}/v1/transcribe`;
    // The OpenAI probe must not leave the machine: its host goes to a closed loopback port.
    const served = await startServed({ env: { VELTO_TEST_CONNECT_TO: 'api.openai.com:443:127.0.0.1:9' } });
    if (served.skipped !== undefined) throw new Error(served.skipped);
    app = served;
    ({ browser, page } = await openPage(app));
  });
  afterAll(async () => {
    await browser?.close();
    await app?.stop();
    await new Promise((r) => proxy?.close(r));
  });

  const banner = () => page.locator('[data-online-banner] .env-banner__title').textContent();

  it('a typed key is saved and probed; another provider\'s key voids the verification; no key is kept by the page', async () => {
    await page.getByRole('button', { name: '设置' }).first().click();
    await page.locator('.env-nav').getByRole('button', { name: /在线 STT/ }).click();
    await page.getByRole('radio', { name: '自定义代理' }).click();
    await page.getByLabel('转写 POST 完整 URL').fill(proxyUrl);
    await page.getByLabel(/根凭证/).fill(PROXY_KEY);
    await page.getByRole('button', { name: '探测连接' }).click();
    await expect.poll(banner).toBe('在线 STT · 服务就绪');
    expect(seen.map((h) => h.authorization)).toContain(`Bearer ${PROXY_KEY}`);
    await page.locator('.env-panel').getByRole('button', { name: '关闭' }).first().click();
    const chip = page.locator('.status-chip').first();
    await expect.poll(() => chip.textContent()).toBe('自定义代理（Velto 契约）');
    expect(await chip.getAttribute('class')).toContain('status-chip--ok');

    await page.getByRole('button', { name: '设置' }).first().click();
    await page.locator('.env-nav').getByRole('button', { name: /在线 STT/ }).click();
    await page.getByRole('radio', { name: 'OpenAI' }).click();
    await page.getByLabel(/根凭证/).fill(OTHER_KEY);
    await page.getByRole('button', { name: '保存在线配置' }).click();
    await expect.poll(banner).toMatch(/连接未通过|待验证/);
    await page.getByRole('radio', { name: '自定义代理' }).click();
    await expect.poll(banner).toBe('在线 STT · 待验证');

    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    for (const key of [PROXY_KEY, OTHER_KEY]) {
      expect(stored).not.toContain(key);
      expect(readFileSync(app.logPath, 'utf8')).not.toContain(key);
    }
    expect(stored).toContain('velto.stt.online.apiKeyId');
  });
});

describe.skipIf(!available)('online STT key line and URL rule in Chromium', () => {
  let app: ServedApp;
  let browser: ServedBrowser;
  let page: Page;
  beforeAll(async () => {
    // The OpenAI probe fails at once: its host goes to a closed loopback port.
    const served = await startServed({ env: { VELTO_TEST_CONNECT_TO: 'api.openai.com:443:127.0.0.1:9' } });
    if (served.skipped !== undefined) throw new Error(served.skipped);
    app = served;
    ({ browser, page } = await openPage(app));
  });
  afterAll(async () => {
    await browser?.close();
    await app?.stop();
  });

  it('after a failed probe with a typed key the key line shows it stored; a plain-http LAN URL shows the HTTPS rule', async () => {
    await page.getByRole('button', { name: '设置' }).first().click();
    await page.locator('.env-nav').getByRole('button', { name: /在线 STT/ }).click();
    await page.getByRole('radio', { name: 'OpenAI' }).click();
    await page.getByLabel(/根凭证|API 密钥/).fill(OTHER_KEY);
    const keyLine = page.locator('[data-key-reference]');
    expect(await keyLine.textContent()).toBe('未保存密钥。');
    await page.getByRole('button', { name: '探测连接' }).click();
    await expect.poll(() => page.locator('.toast--error .toast__message').count()).toBeGreaterThan(0);
    await expect.poll(() => page.getByRole('button', { name: '探测连接' }).isEnabled()).toBe(true);
    await expect.poll(() => keyLine.textContent()).toBe('已保存（default）；留空即用。');
    expect(await invoke(page, 'stt_has_stored_api_key', { req: { apiKeyId: 'default' } })).toBe(true);

    const rule = '在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。';
    await page.getByRole('radio', { name: '自定义代理' }).click();
    await page.getByLabel('转写 POST 完整 URL').fill('http://192.168.1.5/v1/transcribe');
    await page.getByLabel(/根凭证/).fill(PROXY_KEY);
    await page.getByRole('button', { name: '探测连接' }).click();
    await expect.poll(() => page.locator('.toast__message').textContent()).toBe(rule);
  });
});
