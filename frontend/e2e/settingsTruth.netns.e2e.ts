// Settings that say what is true and do what they say, with the
// installation's own companion (served mode, a fresh data root, a private
// network namespace without any network): before the default model is
// downloaded every line agrees that only the model is missing, an offline
// 「一键准备」 says what happened; an imported profile reaches the back end
// whole and survives 「应用并重启侧车」 and a restart; with PocketSphinx the
// online page names no FunASR; the wizard, the editor's line and the online
// banner follow what they report.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { inPrivateNetwork, installationResources, invoke, pickOption, speechRecording } from './support/companion.mjs';
import { openLibraryFile, queueDialog } from './support/fixtures.mjs';
import { openPage, startServed, type ServedApp, type ServedBrowser } from './support/velto.mjs';

const available = inPrivateNetwork();
if (!available) console.warn('[e2e] settings tests with the companion need a private network namespace (scripts/test-frontend provides one)');

const settingsPanel = (page: Page) => page.locator('[data-panel-id="environment-v3"]');

async function openSettingsPage(page: Page, label: string): Promise<void> {
  if ((await settingsPanel(page).count()) === 0) {
    await page.keyboard.press('Control+Comma');
    await settingsPanel(page).waitFor();
  }
  await settingsPanel(page).locator('.env-nav__item', { hasText: label }).click();
}

async function closeSettings(page: Page): Promise<void> {
  await page.keyboard.press('Escape');
  await settingsPanel(page).waitFor({ state: 'detached' });
}

/** The page's text with every collapsed block opened. */
async function pageText(page: Page): Promise<string> {
  for (const d of await settingsPanel(page).locator('details').all()) await d.evaluate((el) => el.setAttribute('open', ''));
  return settingsPanel(page).innerText();
}

/** Collects the text of every toast the page shows from now on (also after a reload). */
async function watchToasts(page: Page, into: string[]): Promise<void> {
  await page.exposeFunction('veltoNoteToast', (t: string) => void into.push(t));
  const watch = () => {
    const seen = new WeakSet<Element>();
    const note = () => {
      for (const el of document.querySelectorAll('.toast')) {
        if (seen.has(el)) continue;
        seen.add(el);
        (window as unknown as { veltoNoteToast(t: string): void }).veltoNoteToast(el.textContent ?? '');
      }
    };
    const start = () => new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
    if (document.body) start();
    else document.addEventListener('DOMContentLoaded', start);
  };
  await page.addInitScript(watch);
  await page.evaluate(watch);
}

const COMPANION_ENV = {
  VELTO_SKIP_BUNDLED_ASR: '',
  VELTO_TEST_NO_COMPANION: '',
  VELTO_RESOURCE_DIR: installationResources,
  VELTO_ASR_WATCHDOG_SEC: '5',
};

describe.skipIf(!available)('settings with the installation companion', () => {
  let app: ServedApp;
  let browser: ServedBrowser;
  let page: Page;
  let dataHome: string;
  let fixtures: string;
  let script: string;
  const toasts: string[] = [];

  const start = async () => {
    const served = await startServed({ env: { ...COMPANION_ENV, VELTO_DIALOG_SCRIPT: script }, dataHome });
    if (served.skipped !== undefined) throw new Error(served.skipped);
    app = served;
    ({ browser, page } = await openPage(app, { viewport: { width: 1280, height: 900 } }));
    await watchToasts(page, toasts);
  };
  const stop = async () => {
    await browser?.close();
    await app?.stop();
  };

  beforeAll(async () => {
    dataHome = mkdtempSync(join(tmpdir(), 'velto-e2e-truth-home-'));
    fixtures = mkdtempSync(join(tmpdir(), 'velto-e2e-truth-'));
    script = join(fixtures, 'dialog-script.txt');
    writeFileSync(script, '');
    await start();
  });
  afterEach(async (c) => {
    if (c.task.result?.state === 'fail') await page.screenshot({ path: join(tmpdir(), `velto-e2e-truth-${c.task.name.slice(0, 24)}.png`) }).catch(() => undefined);
  });
  afterAll(async () => {
    await stop();
    for (const d of [dataHome, fixtures]) if (d) rmSync(d, { recursive: true, force: true });
  });

  it(
    'before the default model is downloaded: no toast on opening, the runtime reads ready, every model line says the model is missing; an offline 一键准备 says what happened',
    async () => {
      const banner = () => settingsPanel(page).locator('[data-asr-banner-title]').textContent();
      await openSettingsPage(page, '本机 ASR');
      await expect.poll(banner, { timeout: 60_000 }).toBe('本机 ASR · 已连接');
      await closeSettings(page);
      toasts.length = 0;
      for (let i = 0; i < 5; i += 1) {
        await openSettingsPage(page, '本机 ASR');
        // Time for the page's own diagnosis to answer and for any toast it would raise.
        await page.waitForTimeout(1_500);
        if (i < 4) await closeSettings(page);
      }
      expect(toasts).toEqual([]);
      const health = await invoke(page, 'asr_loopback_request', { path: '/health', method: 'GET', body: null, port: 8741, timeoutMs: 8_000 });
      expect(health.status).toBe(200);
      expect(await settingsPanel(page).locator('[data-row="runtime"]').innerText()).toBe('运行时\nFunASR 就绪');
      const text = await pageText(page);
      expect(text.match(/运行时\s*未就绪|FunASR 未就绪|运行中|已就绪/g)).toBeNull();
      expect(text).toContain('FunASR 运行时已加载（不含模型权重）');
      expect(await settingsPanel(page).locator('[data-step="model"]').innerText()).toContain('待下载模型');
      expect(await settingsPanel(page).getByRole('combobox', { name: /^所选模型/ }).textContent()).toBe('Paraformer 长音频（推荐转写） · 未就绪');
      expect(await settingsPanel(page).locator('[data-model-state]').textContent()).toBe('未准备');
      expect(await settingsPanel(page).locator('[data-model-note]').textContent()).toBe('所选模型尚未就绪：点「一键准备」由侧车下载模型（支持断点续传）。');
      const report = await invoke(page, 'asr_setup_diagnose', {});
      expect(report.blockingIssue).toBeUndefined();
      expect(report.summaryLines).toContain('默认模型尚未下载，一键准备将拉取 Paraformer 长音频权重。');

      // No network here: the download cannot start.
      await settingsPanel(page).getByRole('button', { name: '一键准备', exact: true }).click();
      const message = settingsPanel(page).locator('[data-setup-message]');
      // The failure is definite: said once where the download is, and the wizard's line points there without a 「可能」.
      await expect.poll(() => message.textContent(), { timeout: 120_000 }).toBe('模型下载失败，请查看模型下载区的错误提示并重试。');
      const after = await pageText(page);
      expect(after).toContain('模型准备失败（model_prepare_network_error）。');
      expect(after).not.toMatch(/可能失败/);
      expect(after).not.toMatch(/续传…|已保留已下载部分|重新检测 ASR|8741 端口空闲|从安装包复制 Paraformer/);
      expect(after).toContain('点「刷新状态」确认侧车 /health 正常。');
      expect(await settingsPanel(page).getByRole('button', { name: '刷新状态' }).count()).toBeGreaterThan(0);
      await closeSettings(page);
    },
    300_000,
  );

  it(
    'an imported recognition language reaches the back end and stays after 「应用并重启侧车」 and a restart; a refused LLM section keeps out only itself',
    async () => {
      await openSettingsPage(page, '本机 ASR');
      await pickOption(page, '识别语言', '英语');
      await expect.poll(() => invoke(page, 'get_local_asr_recognition_language_pref', {})).toBe('en');

      const zh = join(fixtures, 'zh.yaml');
      writeFileSync(zh, 'version: 2\nlocal_asr:\n  recognition_language: zh\n');
      await openSettingsPage(page, '配置迁移');
      queueDialog(script, zh);
      await settingsPanel(page).getByRole('button', { name: '导入配置' }).click();
      await expect.poll(() => page.locator('.toast__message').last().textContent()).toBe('已导入；若本机无对应密钥，请在各页重新保存。');
      expect(await invoke(page, 'get_local_asr_recognition_language_pref', {})).toBe('zh');
      await openSettingsPage(page, '本机 ASR');
      const language = () => settingsPanel(page).getByRole('combobox', { name: /^识别语言/ }).textContent();
      await expect.poll(language).toBe('中文');

      await settingsPanel(page).getByRole('button', { name: '应用并重启侧车' }).click();
      await expect
        .poll(() => settingsPanel(page).locator('[data-apply-message]').textContent().catch(() => ''), { timeout: 120_000 })
        .toMatch(/^侧车已切换为 Paraformer 长音频（推荐转写）/);
      expect(await invoke(page, 'get_local_asr_recognition_language_pref', {})).toBe('zh');
      await expect.poll(language).toBe('中文');

      // A restart of the application, with a browser that never saw the page before.
      await stop();
      await start();
      await openSettingsPage(page, '本机 ASR');
      await expect.poll(language).toBe('中文');
      expect(await invoke(page, 'get_local_asr_recognition_language_pref', {})).toBe('zh');

      const mixed = join(fixtures, 'mixed.yaml');
      writeFileSync(
        mixed,
        [
          'version: 2',
          'llm:',
          '  provider_id: nope',
          '  base_url: https://llm.example/v1',
          '  model: m',
          'online_stt:',
          '  enabled: true',
          '  provider_id: deepgram',
          '  timeout_ms: 120000',
          'local_asr:',
          '  hub_model_id: velto/pocketsphinx-en-us',
          '  recognition_language: en',
          '',
        ].join('\n'),
      );
      await openSettingsPage(page, '配置迁移');
      queueDialog(script, mixed);
      await settingsPanel(page).getByRole('button', { name: '导入配置' }).click();
      await expect
        .poll(() => page.locator('.toast__message').last().textContent())
        .toBe('不支持的 LLM provider：nope（「LLM」部分未导入；已导入：在线 STT、本机 ASR）');
      expect(await page.evaluate(() => localStorage.getItem('velto.stt.online.selectedProviderId'))).toBe('deepgram');
      expect(await invoke(page, 'get_local_asr_recognition_language_pref', {})).toBe('en');
      expect(await invoke(page, 'get_local_asr_hub_model_pref', {})).toBe('velto/pocketsphinx-en-us');
      await openSettingsPage(page, '本机 ASR');
      // The model's label comes with the companion's catalogue, read as the page opens.
      await expect.poll(language).toBe('英语');
      await expect
        .poll(() => settingsPanel(page).getByRole('combobox', { name: /^所选模型/ }).textContent(), { timeout: 30_000 })
        .toContain('PocketSphinx 英语（系统自带）');
    },
    400_000,
  );

  it(
    'the English model with 中文 is run in English and the apply message says so, naming the model by its label; the online page names no FunASR',
    async () => {
      await openSettingsPage(page, '本机 ASR');
      await pickOption(page, '识别语言', '中文');
      toasts.length = 0;
      await settingsPanel(page).getByRole('button', { name: '应用并重启侧车' }).click();
      const want = '侧车已切换为 PocketSphinx 英语（系统自带），可以开始转写。（识别语言已设为英语：所选模型只识别英语。）';
      await expect.poll(() => settingsPanel(page).locator('[data-apply-message]').textContent().catch(() => ''), { timeout: 120_000 }).toBe(want);
      expect(await invoke(page, 'get_local_asr_recognition_language_pref', {})).toBe('en');
      expect(await settingsPanel(page).getByRole('combobox', { name: /^识别语言/ }).textContent()).toBe('英语');
      // Every toast of the switch that names the model names it by its label.
      expect(toasts.join('\n')).not.toContain('velto/pocketsphinx-en-us');
      expect(toasts.some((t) => t.includes('PocketSphinx 英语（系统自带）'))).toBe(true);

      await openSettingsPage(page, '在线 STT');
      await settingsPanel(page).locator('[data-key-reference]').waitFor();
      expect(await settingsPanel(page).innerText()).not.toContain('FunASR');
      expect(await settingsPanel(page).innerText()).toContain('本机 PocketSphinx 通过 hotwords 携带术语偏置。');
      await closeSettings(page);
    },
    300_000,
  );

  it(
    'status lines follow their cause: the wizard beside a cached model, the editor line after 「应用并重启侧车」, an import with the English model and 中文, the online banner after an import of a stored key',
    async () => {
      // The companion back on the default model, which is not downloaded here: the editor's start is refused.
      await openSettingsPage(page, '本机 ASR');
      await pickOption(page, '所选模型', /Paraformer 长音频/);
      await pickOption(page, '识别语言', '中文');
      await settingsPanel(page).getByRole('button', { name: '应用并重启侧车' }).click();
      const applied = () => settingsPanel(page).locator('[data-apply-message]').textContent().catch(() => '');
      await expect.poll(applied, { timeout: 120_000 }).toMatch(/^侧车已切换为 Paraformer 长音频/);
      await closeSettings(page);
      const wav = speechRecording(join(fixtures, 'speech10.wav'), 10);
      const p = await invoke(page, 'project_create_from_audio', { name: 'speech10', srcPath: wav });
      await openLibraryFile(page, p.id, p.files[0].id);
      await expect.poll(() => page.getByRole('button', { name: /打开本机 ASR 配置/ }).first().textContent()).toBe('ASR 未就绪');
      await page.getByRole('button', { name: '自动转录' }).click();
      const start = page.locator('[data-panel-id="auto-transcribe-start-v1"]');
      await start.getByRole('button', { name: '开始转录' }).click();
      const editorError = page.locator('.editor-error');
      await expect.poll(() => editorError.textContent()).toBe('所选模型未就绪：请先完成模型准备。');

      // The English model chosen, not yet applied: cached, and the wizard says only the apply is missing.
      await openSettingsPage(page, '本机 ASR');
      await pickOption(page, '所选模型', /PocketSphinx 英语（系统自带）/);
      await expect.poll(() => settingsPanel(page).locator('[data-model-state]').textContent()).toBe('已缓存 · 100%');
      const modelStep = settingsPanel(page).locator('[data-step="model"]');
      await expect.poll(() => modelStep.textContent()).toContain('已缓存，待「应用并重启侧车」');
      expect(await modelStep.textContent()).not.toContain('待下载模型');

      await settingsPanel(page).getByRole('button', { name: '应用并重启侧车' }).click();
      await expect.poll(applied, { timeout: 120_000 }).toMatch(/^侧车已切换为 PocketSphinx 英语（系统自带），可以开始转写。/);
      await expect.poll(() => modelStep.textContent()).toContain('当前所选模型已就绪');
      await closeSettings(page);
      await expect.poll(() => editorError.count(), { timeout: 10_000 }).toBe(0);
      await page.getByRole('button', { name: '自动转录' }).click();
      expect(await start.locator('.transcribe-start__source').textContent()).toBe('本机 PocketSphinx 英语（系统自带）已就绪，可直接转写。');
      await start.getByRole('button', { name: '取消' }).click();

      // A profile with the English model and 中文: English stays, in the page and the back end, and the toast says why.
      // The import's own toast (two imports in a row may say the same).
      const importProfile = async (file: string) => {
        await openSettingsPage(page, '配置迁移');
        const before = toasts.length;
        queueDialog(script, file);
        await settingsPanel(page).getByRole('button', { name: '导入配置' }).click();
        const answer = () => toasts.slice(before).find((t) => t.includes('导入'));
        await expect.poll(answer).toBeDefined();
        return answer()!;
      };
      const zh = join(fixtures, 'english-zh.yaml');
      writeFileSync(zh, 'version: 2\nlocal_asr:\n  hub_model_id: velto/pocketsphinx-en-us\n  recognition_language: zh\n');
      expect(await importProfile(zh)).toContain('已导入；若本机无对应密钥，请在各页重新保存。识别语言已设为英语：所选模型只识别英语。');
      expect(await invoke(page, 'get_local_asr_recognition_language_pref', {})).toBe('en');
      await openSettingsPage(page, '本机 ASR');
      await expect.poll(() => settingsPanel(page).getByRole('combobox', { name: /^识别语言/ }).textContent()).toBe('英语');

      // A probe without the key, then the key stored and the profile imported again: the banner asks for no key.
      const online = join(fixtures, 'online.yaml');
      writeFileSync(online, 'version: 2\nonline_stt:\n  enabled: true\n  provider_id: deepgram\n  api_key_id: dg-e2e\n  timeout_ms: 120000\n');
      expect(await importProfile(online)).toContain('已导入；若本机无对应密钥，请在各页重新保存。');
      await openSettingsPage(page, '在线 STT');
      const banner = settingsPanel(page).locator('[data-online-banner]');
      await settingsPanel(page).getByRole('button', { name: '探测连接' }).click();
      await expect.poll(() => banner.innerText()).toMatch(/密钥/);
      await invoke(page, 'stt_save_api_key', { req: { apiKeyId: 'dg-e2e', apiKey: 'dg-e2e-0123456789abcdef' } });
      expect(await importProfile(online)).toContain('已导入；若本机无对应密钥，请在各页重新保存。');
      await openSettingsPage(page, '在线 STT');
      await expect.poll(() => settingsPanel(page).locator('[data-key-reference]').textContent()).toBe('已保存（dg-e2e）；留空即用。');
      expect([await banner.locator('.env-banner__title').textContent(), await banner.locator('.env-banner__detail').textContent()]).toEqual([
        '在线 STT · 待验证',
        '请探测连接。',
      ]);
      await closeSettings(page);
    },
    400_000,
  );
});
