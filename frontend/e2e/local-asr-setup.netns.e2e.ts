// The local ASR set-up wizard in Chromium (served mode, a private network
// namespace): a foreign web server holding 8741, then the fake companion
// with everything ready.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { fakeCompanionResources, hasFakeCompanion, inPrivateNetwork, invoke, READY_COMPANION_HEALTH, type FakeCompanionResources } from './support/companion.mjs';
import { openPage, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';

const available = inPrivateNetwork();
if (!available) console.warn('[e2e] set-up wizard tests need a private network namespace (scripts/test-frontend provides one)');

function portOpen(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const s = connect({ host: '127.0.0.1', port });
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

async function waitPort(port: number, open: boolean): Promise<void> {
  for (let i = 0; i < 100; i += 1) {
    if ((await portOpen(port)) === open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`port ${port} did not become ${open ? 'open' : 'free'}`);
}

const settingsPanel = (page: Page) => page.locator('[data-panel-id="environment-v3"]');
const setupMessage = (page: Page) => settingsPanel(page).locator('[data-setup-message]');

async function openLocalAsrPage(page: Page): Promise<void> {
  await page.keyboard.press('Control+Comma');
  await settingsPanel(page).waitFor();
  await settingsPanel(page).locator('.env-nav__item', { hasText: '本机 ASR' }).click();
  await settingsPanel(page).locator('[data-asr-banner-title]').waitFor();
}

/** The application in served mode with `env`, and a Chromium page on it. */
async function openApp(env: Record<string, string>) {
  const app = await startServed({ env });
  if (app.skipped !== undefined) throw new Error(app.skipped);
  return { app, ...(await openPage(app, { viewport: { width: 1280, height: 860 } })) };
}

async function shot(page: Page, name: string, failed: boolean): Promise<void> {
  if (failed) await page.screenshot({ path: join(tmpdir(), `velto-e2e-fail-${name}.png`) }).catch(() => undefined);
}

describe.skipIf(!available)('a foreign web server on 8741', () => {
  let app: ServedApp;
  let browser: ServedBrowser;
  let page: Page;
  let server: ChildProcess;
  let empty: string;
  beforeAll(async () => {
    await waitPort(8741, false);
    empty = mkdtempSync(join(tmpdir(), 'velto-e2e-no-companion-'));
    server = spawn('python3', ['-m', 'http.server', '8741', '--bind', '127.0.0.1', '--directory', empty], { stdio: 'ignore' });
    await waitPort(8741, true);
    // No companion of the installation's own: the application leaves the port alone.
    ({ app, browser, page } = await openApp({ VELTO_SKIP_BUNDLED_ASR: '1', VELTO_TEST_NO_COMPANION: '', VELTO_RESOURCE_DIR: empty }));
  });
  afterEach(async (c) => shot(page, 'foreign-8741', c.task.result?.state === 'fail'));
  afterAll(async () => {
    await browser?.close();
    await app?.stop();
    if (server && server.exitCode === null) {
      const gone = new Promise((r) => server.once('exit', r));
      server.kill('SIGTERM');
      await gone;
    }
    if (empty) rmSync(empty, { recursive: true, force: true });
  });

  it('stops 「一键准备」 at the port conflict and refuses the foreign service on 「使用当前 8741 服务」', async () => {
    await openLocalAsrPage(page);
    const wizard = settingsPanel(page).locator('[data-setup-wizard]').first();
    const useCurrent = wizard.getByRole('button', { name: '使用当前 8741 服务' });
    await useCurrent.waitFor({ timeout: 20_000 });
    expect(await wizard.textContent()).toContain('8741 端口被占用。若已是 velto-asr 可点「使用当前 8741 服务」，否则结束占用进程后重试。');

    // The start-up diagnosis writes the same message line: let it finish before acting.
    await wizard.getByRole('button', { name: '刷新诊断', exact: true }).and(page.locator(':enabled')).waitFor({ timeout: 30_000 });
    await wizard.getByRole('button', { name: '一键准备' }).click();
    await expect.poll(() => setupMessage(page).getAttribute('class').catch(() => ''), { timeout: 30_000 }).toContain('asr-wizard__message--blocked');
    const report = await invoke(page, 'asr_setup_diagnose');
    expect(report.portStatus).toBe('foreign');
    expect(await setupMessage(page).textContent()).toBe(report.portDetail || '8741 已被占用，请先结束其他 ASR 进程，或改用当前服务。');

    await useCurrent.click();
    await expect.poll(() => setupMessage(page).textContent().catch(() => '')).toBe('8741 上的服务无法按 velto-asr 解析，无法继续使用。');
    expect(await setupMessage(page).getAttribute('class')).toContain('asr-wizard__message--error');
    // Refused: the conflict stands and the offer stays.
    expect(await useCurrent.isVisible()).toBe(true);
    await settingsPanel(page).locator('[data-runtime-block]').first().scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-local-asr-foreign.png') });
  });
});


describe.skipIf(!available || !hasFakeCompanion())('the fake companion, everything ready', () => {
  let app: ServedApp;
  let browser: ServedBrowser;
  let page: Page;
  let res: FakeCompanionResources;
  beforeAll(async () => {
    await waitPort(8741, false);
    res = fakeCompanionResources({
      'GET /health': { json: READY_COMPANION_HEALTH },
      'GET /': { json: { service: 'velto-asr', transcribe_async: '/v1/transcribe/async', prepare_cancel: '/v1/models/prepare-cancel', model_catalog: '/v1/models/catalog' } },
      'GET /v1/models/catalog': { json: { items: [] } },
      'POST /v1/models/unload': { json: { status: 'ok' } },
    });
    ({ app, browser, page } = await openApp({
      VELTO_SKIP_BUNDLED_ASR: '',
      VELTO_TEST_NO_COMPANION: '',
      VELTO_RESOURCE_DIR: res.dir,
      VELTO_FAKE_COMPANION_SCENARIO: res.scenarioPath,
    }));
  });
  afterEach(async (c) => shot(page, 'ready-companion', c.task.result?.state === 'fail'));
  afterAll(async () => {
    await browser?.close();
    await app?.stop();
    res?.remove();
  });

  it('「一键准备」 answers that everything is ready, without restarting the companion', async () => {
    await expect.poll(() => page.locator('.status-chip').first().textContent(), { timeout: 30_000 }).toBe('ASR 就绪');
    const before = await invoke(page, 'asr_supervisor_snapshot');
    await openLocalAsrPage(page);
    // With the chip ok the wizard waits folded under "环境与维护".
    expect(await settingsPanel(page).locator('[data-asr-anchor="setup"]').count()).toBe(0);
    await settingsPanel(page).locator('summary', { hasText: '安装向导' }).click();
    const wizard = settingsPanel(page).locator('[data-setup-wizard]');
    await wizard.getByRole('button', { name: '一键准备' }).click();
    await expect.poll(() => setupMessage(page).textContent().catch(() => ''), { timeout: 30_000 }).toBe('本机 ASR 已就绪，无需重复准备；可直接开始转写。');
    const steps = await wizard.locator('[data-step]').evaluateAll((els) => els.map((e) => `${e.getAttribute('data-step')}:${e.getAttribute('data-status')}`));
    expect(steps).toEqual(['diagnose:ok', 'sidecar:skipped', 'health:ok', 'model:skipped', 'done:ok']);
    expect(await wizard.getByRole('button', { name: '使用当前 8741 服务' }).count()).toBe(0);
    const after = await invoke(page, 'asr_supervisor_snapshot');
    expect(after.launchGeneration).toBe(before.launchGeneration);
    expect(after.managedChildPid).toBe(before.managedChildPid);
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-local-asr-ready.png'), fullPage: true });
  });
});
