// The language-model settings and the start-up seeding gate in the real
// application (served mode) and Chromium: a fake Ollama on loopback turns the
// chip ready or not; a cloud probe with a typed key against a fake HTTPS
// chat service stores the key under "default" (never in the page's storage,
// the log or an exported profile); the gate keeps the workspace away while
// the seed command is held and lets it in after the answer.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeTestCa, startHttpServer, startHttpsServer, type FakeServer } from './support/fakePeers.mjs';
import { queueDialog } from './support/fixtures.mjs';
import { invokeIn, openPage, servedAvailable, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';

const LLM_HOST = 'llm.velto.test';
const TYPED_KEY = 'k-e2e-typed-7f3a9c';

const available = await servedAvailable('LLM and gate tests');

interface Ctx {
  app: ServedApp;
  browser: ServedBrowser;
  page: Page;
  dir: string;
  script: string;
  ollama: FakeServer;
  chat: FakeServer;
  authSeen: string[];
  ollamaModels: string[];
}

let ctx: Ctx;

const settingsPanel = () => ctx.page.locator('[data-panel-id="environment-v3"]');
const toast = () => ctx.page.locator('.toast__message');
const chip = () => ctx.page.locator('.welcome-topbar button.status-chip', { hasText: 'LLM' }).or(ctx.page.locator('.welcome-topbar button.status-chip', { hasText: '云端' }));

async function openLlmPage(): Promise<void> {
  if (!(await settingsPanel().isVisible())) await ctx.page.keyboard.press('Control+Comma');
  await settingsPanel().waitFor();
  await settingsPanel().locator('.env-nav__item', { hasText: 'LLM 配置' }).click();
  await settingsPanel().locator('[data-llm-banner]').waitFor();
}

async function closeSettings(): Promise<void> {
  await ctx.page.keyboard.press('Escape');
  await settingsPanel().waitFor({ state: 'detached' });
}

const invoke = <T>(cmd: string, args?: Record<string, unknown>) => invokeIn<T>(ctx.page, cmd, args);

async function fillField(label: string, value: string): Promise<void> {
  const field = settingsPanel().getByLabel(label, { exact: true });
  await field.fill(value);
}

describe.skipIf(!available)('LLM settings and the seeding gate in Chromium', () => {
  beforeAll(async () => {
    const dir = mkdtempSync(join(tmpdir(), 'velto-e2e-llm-'));
    const ca = makeTestCa(join(dir, 'ca'), [LLM_HOST]);
    const authSeen: string[] = [];
    const ollamaModels = ['qwen2.5:7b'];
    const ollama = await startHttpServer((req) =>
      req.url === '/api/tags' ? { json: { models: ollamaModels.map((name) => ({ name, size: 1 })) } } : { status: 404, body: 'not found' },
    );
    const chat = await startHttpsServer(ca, (req) => {
      authSeen.push(String(req.headers.authorization ?? ''));
      if (req.headers.authorization !== `Bearer ${TYPED_KEY}`) return { status: 401, json: { error: { message: 'bad key' } } };
      if (req.method === 'POST' && req.url === '/v1/chat/completions') {
        return { json: { id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content: 'ok' }, finish_reason: 'stop' }] } };
      }
      return { status: 404, json: {} };
    });
    const script = join(dir, 'dialog-script.txt');
    writeFileSync(script, '');
    const served = await startServed({
      env: {
        VELTO_DIALOG_SCRIPT: script,
        VELTO_TEST_EXTRA_CA_FILE: ca.caPem,
        VELTO_TEST_CONNECT_TO: `${LLM_HOST}:443:127.0.0.1:${chat.port}`,
      },
    });
    if (served.skipped !== undefined) throw new Error(served.skipped);
    const { browser, page } = await openPage(served, { viewport: { width: 1280, height: 860 } });
    ctx = { app: served, browser, page, dir, script, ollama, chat, authSeen, ollamaModels };
  });

  afterAll(async () => {
    if (!ctx) return;
    await ctx.browser.close();
    await ctx.app.stop();
    await ctx.ollama.close();
    await ctx.chat.close();
    rmSync(ctx.dir, { recursive: true, force: true });
  });

  it('a cloud probe with a typed key stores it under "default" and the chip reads "云端 {label}"; no page storage, log line or profile holds the key', async () => {
    const { page } = ctx;
    expect(await chip().textContent()).toContain('云端 LLM 未配置');
    await openLlmPage();
    await settingsPanel().getByRole('button', { name: '更多…' }).click();
    await settingsPanel().getByRole('radio', { name: 'OpenAI' }).click();
    await fillField('API 基址', `https://${LLM_HOST}/v1`);
    await fillField('模型 ID', 'gpt-e2e');
    await fillField('API 密钥', TYPED_KEY);
    await settingsPanel().getByRole('button', { name: '探测连接' }).click();
    await expect.poll(() => toast().textContent()).toMatch(/^模型与 API Key 可用（与自动标点相同路径验证）。（约 \d+ ms）$/);
    expect(ctx.authSeen).toContain(`Bearer ${TYPED_KEY}`);
    expect(await invoke<boolean>('llm_has_stored_api_key', { req: { apiKeyId: 'default' } })).toBe(true);
    await expect.poll(() => chip().textContent()).toBe('云端 OpenAI');
    expect(await settingsPanel().locator('[data-key-reference]').textContent()).toBe('已保存（default）；留空即用。');
    const keyField = settingsPanel().getByLabel('API 密钥', { exact: true });
    expect(await keyField.inputValue()).toBe('\u2022'.repeat(24));

    const storage = await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }));
    expect(storage).toContain('"velto.llm.apiKeyId":"default"');
    expect(storage).not.toContain(TYPED_KEY);
    expect(readFileSync(ctx.app.logPath, 'utf8')).not.toContain(TYPED_KEY);

    // The exported profile names the key id only.
    const out = join(ctx.dir, 'velto-profile.yaml');
    queueDialog(ctx.script, out);
    await settingsPanel().locator('.env-nav__item', { hasText: '配置迁移' }).click();
    await settingsPanel().getByRole('button', { name: '导出配置' }).click();
    await expect.poll(() => toast().textContent()).toBe(`已导出配置文件：${out}`);
    const yaml = readFileSync(out, 'utf8');
    expect(yaml).toContain('provider_id: openai');
    expect(yaml).toContain('api_key_id: default');
    expect(yaml).not.toContain(TYPED_KEY);
    await closeSettings();
  });

  it('a fake Ollama with qwen2.5:7b turns the chip ready; without it the chip reads "本机 LLM 未就绪"', async () => {
    await openLlmPage();
    await settingsPanel().getByRole('radio', { name: /本机 Ollama/ }).click();
    await expect.poll(() => toast().textContent()).toBe('已切换 Ollama，请探测连接。');
    await fillField('API 基址', `http://127.0.0.1:${ctx.ollama.port}/v1`);
    await settingsPanel().getByRole('button', { name: '保存配置' }).click();
    await expect.poll(() => toast().textContent()).toBe('Ollama 就绪，已安装 1 个模型（含当前模型 qwen2.5:7b）。');
    await expect.poll(() => chip().textContent()).toBe('本机 LLM');
    expect(await chip().getAttribute('class')).toContain('status-chip--ok');
    expect(await settingsPanel().locator('[data-llm-banner]').textContent()).toContain('本机 LLM（Ollama）· 连接就绪');
    await ctx.page.screenshot({ path: join(tmpdir(), 'velto-e2e-llm-local.png') });

    ctx.ollamaModels.splice(0, ctx.ollamaModels.length, 'llama3:8b');
    await settingsPanel().getByRole('button', { name: '刷新 Ollama 检测' }).click();
    await expect.poll(() => chip().textContent()).toBe('本机 LLM 未就绪');
    expect(await chip().getAttribute('class')).toContain('status-chip--warn');
    await closeSettings();
  });

  it('keeps the workspace away while the seed is held, shows a refusal with "重试", and lets the workspace in after "skipped_no_bundle" without a restart', async () => {
    const { page } = ctx;
    const seen: string[] = [];
    page.on('request', (r) => {
      const path = decodeURIComponent(new URL(r.url()).pathname);
      if (path.startsWith('/__ipc/')) seen.push(path.slice('/__ipc/'.length));
    });
    const held: Route[] = [];
    await page.route('**/__ipc/seed_bundled_asr_models_if_needed', (route) => {
      held.push(route);
    });
    await page.reload();
    await page.locator('[data-seed-gate]').waitFor();
    await expect.poll(() => held.length).toBe(1);
    expect(await page.locator('[data-app-frame]').count()).toBe(0);
    expect(await page.getByRole('dialog', { name: '正在准备内置语音模型' }).isVisible()).toBe(true);

    await held[0]!.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('内置语音模型正在准备中，请稍候。') });
    await page.getByRole('button', { name: '重试' }).waitFor();
    expect(await page.locator('[data-seed-gate="error"]').textContent()).toContain('内置语音模型正在准备中，请稍候。');
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-seed-gate-error.png') });

    await page.getByRole('button', { name: '重试' }).click();
    await expect.poll(() => held.length).toBe(2);
    expect(await page.locator('[data-app-frame]').count()).toBe(0);
    await held[1]!.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify({ status: 'skipped_no_bundle', importedBytes: 0, modelsRoot: '', modelscopeCache: '', packVersion: 0, bundleId: '', seededAt: '', skippedReseed: true }),
    });
    await page.waitForSelector('[data-app-frame]');
    expect(await page.locator('[data-seed-gate]').count()).toBe(0);
    expect(seen).not.toContain('retry_bundled_asr_sidecar');
    await page.unroute('**/__ipc/seed_bundled_asr_models_if_needed');
  });
});
