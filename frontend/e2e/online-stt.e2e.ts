// The "在线 STT" settings page against a fake custom proxy on loopback:
// a typed key is stored by the back end and probed, a key saved for
// another provider voids the proxy's verification, and no key reaches page
// storage or the log.
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeTestCa, startHttpsServer, type FakeServer } from './support/fakePeers.mjs';
import { queueDialog } from './support/fixtures.mjs';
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

  it('after a failed probe the key line says what the key store holds; a plain-http LAN URL shows the HTTPS rule', async () => {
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
    // The store loses the key while the page still holds it: after the next failed probe the line says what the store says.
    await invoke(page, 'stt_delete_api_key', { req: { apiKeyId: 'default' } });
    await page.getByRole('button', { name: '探测连接' }).click();
    await expect.poll(() => page.getByRole('button', { name: '探测连接' }).isEnabled()).toBe(true);
    await expect.poll(() => keyLine.textContent()).toBe('未找到密钥（default），请重新保存。');

    const rule = '在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。';
    await page.getByRole('radio', { name: '自定义代理' }).click();
    await page.getByLabel('转写 POST 完整 URL').fill('http://192.168.1.5/v1/transcribe');
    await page.getByLabel(/根凭证/).fill(PROXY_KEY);
    await page.getByRole('button', { name: '探测连接' }).click();
    await expect.poll(() => page.locator('.toast__message').textContent()).toBe(rule);
  });
});

describe.skipIf(!available)('a key never carried to another provider', () => {
  const DG_HOST = 'api.deepgram.com';
  const DG_KEY = 'dg-e2e-key-5c1a77e0';
  let app: ServedApp;
  let browser: ServedBrowser;
  let page: Page;
  let proxy: Server;
  let deepgram: FakeServer;
  let dir: string;
  let script: string;
  const proxySeen: IncomingHttpHeaders[] = [];
  const deepgramSeen: IncomingHttpHeaders[] = [];

  beforeAll(async () => {
    dir = mkdtempSync(join(tmpdir(), 'velto-e2e-stt-keys-'));
    const ca = makeTestCa(join(dir, 'ca'), [DG_HOST]);
    // The fake Deepgram records every request's headers; only its own key is let in.
    deepgram = await startHttpsServer(ca, (req) => {
      deepgramSeen.push(req.headers);
      return req.headers.authorization === `Token ${DG_KEY}` ? { json: { projects: [] } } : { status: 401, json: { err_msg: 'bad key' } };
    });
    proxy = createServer((req, res) => {
      proxySeen.push(req.headers);
      res.setHeader('Content-Type', 'application/json');
      res.end('{"ok":true}');
    });
    await new Promise<void>((r) => proxy.listen(0, '127.0.0.1', () => r()));
    script = join(dir, 'dialog-script.txt');
    writeFileSync(script, '');
    const served = await startServed({
      env: { VELTO_DIALOG_SCRIPT: script, VELTO_TEST_EXTRA_CA_FILE: ca.caPem, VELTO_TEST_CONNECT_TO: `${DG_HOST}:443:127.0.0.1:${deepgram.port}` },
    });
    if (served.skipped !== undefined) throw new Error(served.skipped);
    app = served;
    ({ browser, page } = await openPage(app, { viewport: { width: 1280, height: 860 } }));
  });
  afterAll(async () => {
    await browser?.close();
    await app?.stop();
    await new Promise((r) => proxy?.close(r));
    await deepgram?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const openOnlinePage = async () => {
    await page.keyboard.press('Control+Comma');
    await page.locator('.env-nav').getByRole('button', { name: /在线 STT/ }).click();
  };
  const keyLine = () => page.locator('[data-key-reference]').textContent();

  it('after a profile names Deepgram and dg1, no key is shown, the line reads the store, and no probe carries the proxy key', async () => {
    await openOnlinePage();
    await page.getByRole('radio', { name: '自定义代理' }).click();
    await page.getByLabel('转写 POST 完整 URL').fill(`http://127.0.0.1:${(proxy.address() as AddressInfo).port}/v1/transcribe`);
    await page.getByLabel(/根凭证/).fill(PROXY_KEY);
    await page.getByRole('button', { name: '保存在线配置' }).click();
    await expect.poll(() => page.locator('[data-online-banner] .env-banner__title').textContent()).toBe('在线 STT · 服务就绪');
    expect(proxySeen.map((h) => h.authorization)).toContain(`Bearer ${PROXY_KEY}`);
    await expect.poll(keyLine).toBe('已保存（default）；留空即用。');

    const profile = join(dir, 'deepgram.yaml');
    writeFileSync(profile, 'version: 2\nonline_stt:\n  enabled: true\n  provider_id: deepgram\n  api_key_id: dg1\n  timeout_ms: 120000\n');
    await page.locator('.env-nav__item', { hasText: '配置迁移' }).click();
    queueDialog(script, profile);
    await page.getByRole('button', { name: '导入配置' }).click();
    await expect.poll(() => page.locator('.toast__message').last().textContent()).toBe('已导入；若本机无对应密钥，请在各页重新保存。');

    await page.locator('.env-nav').getByRole('button', { name: /在线 STT/ }).click();
    expect(await page.getByRole('radio', { name: 'Deepgram' }).getAttribute('aria-checked')).toBe('true');
    expect(await invoke(page, 'stt_has_stored_api_key', { req: { apiKeyId: 'dg1' } })).toBe(false);
    await expect.poll(keyLine).toBe('未找到密钥（dg1），请重新保存。');
    expect(await page.getByLabel(/根凭证/).inputValue()).toBe('');

    await page.getByRole('button', { name: '探测连接' }).click();
    await expect.poll(() => page.getByRole('button', { name: '探测连接' }).isEnabled()).toBe(true);
    await expect.poll(() => page.locator('.toast--error .toast__message').count()).toBeGreaterThan(0);
    // The probe had no key for dg1: nothing reached Deepgram, and the proxy's key went nowhere else.
    expect(deepgramSeen).toEqual([]);
    expect(proxySeen.every((h) => h.host?.startsWith('127.0.0.1'))).toBe(true);
    await expect.poll(keyLine).toBe('未找到密钥（dg1），请重新保存。');

    // Deepgram's own key, typed and probed: the fake sees exactly that key.
    await page.getByLabel(/根凭证/).fill(DG_KEY);
    await expect.poll(keyLine).toBe('新密钥尚未保存：点「保存在线配置」或「探测连接」后生效。');
    await page.getByRole('button', { name: '探测连接' }).click();
    await expect.poll(() => page.locator('[data-online-banner] .env-banner__title').textContent()).toBe('在线 STT · 服务就绪');
    expect(deepgramSeen.map((h) => h.authorization)).toEqual([`Token ${DG_KEY}`]);
    expect(JSON.stringify(deepgramSeen)).not.toContain(PROXY_KEY);
  });
});
