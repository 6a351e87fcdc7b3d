// Settings and status texts that say what is true, in the real application
// (served mode, a fresh data root, no companion) and Chromium, with the
// browser's own file choice and downloads (no queued dialog answers): a
// settings profile carries every section, the six exports name the
// downloaded file, the user guide opens in a tab, a bundle import keeps the
// recording's duration and names itself in the history, a file without
// audio offers no transcription, and a page whose application has stopped
// says so.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Download, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { reloadHome, segments, sql, toneRecording, openFileWith } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, repoRoot, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('status text tests');

const settingsPanel = (page: Page) => page.locator('[data-panel-id="environment-v3"]');
const toast = (page: Page) => page.locator('.toast__message').textContent();

async function openSettingsPage(page: Page, label: string): Promise<void> {
  if ((await settingsPanel(page).count()) === 0) await page.keyboard.press('Control+Comma');
  await settingsPanel(page).waitFor();
  await settingsPanel(page).locator('.env-nav__item', { hasText: label }).click();
}

async function closeSettings(page: Page): Promise<void> {
  await page.keyboard.press('Escape');
  await settingsPanel(page).waitFor({ state: 'detached' });
}

/** Clicks `trigger`, answers the browser's file choice with `file`. */
async function chooseFile(page: Page, file: string, trigger: () => Promise<void>): Promise<void> {
  const chooser = page.waitForEvent('filechooser');
  await trigger();
  await (await chooser).setFiles(file);
}

/** Clicks `trigger` and waits for the download it causes. */
async function downloadOf(page: Page, trigger: () => Promise<void>): Promise<Download> {
  const download = page.waitForEvent('download', { timeout: 30_000 });
  await trigger();
  return download;
}

describe.skipIf(!available)('settings profiles in served mode', () => {
  let ctx: ServedPage;
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-status-' });
  });
  afterAll(() => closeServedPage(ctx));

  it('imports the online speech and local ASR sections, exports them back, and names the one section it cannot apply', async () => {
    const { page } = ctx;
    const profile = join(ctx.fixtures, 'team.yaml');
    writeFileSync(
      profile,
      'version: 2\nonline_stt:\n  enabled: true\n  provider_id: deepgram\n  api_key_id: dg1\n  timeout_ms: 120000\nlocal_asr:\n  recognition_language: en\n',
    );
    await openSettingsPage(page, '配置迁移');
    await chooseFile(page, profile, () => settingsPanel(page).getByRole('button', { name: '导入配置' }).click());
    await expect.poll(() => toast(page)).toBe('已导入；若本机无对应密钥，请在各页重新保存。');

    await openSettingsPage(page, '在线 STT');
    expect(await page.getByRole('radio', { name: 'Deepgram' }).getAttribute('aria-checked')).toBe('true');
    expect(await page.locator('[data-online-banner] .env-banner__title').textContent()).not.toBe('在线 STT · 未启用');
    expect(await page.getByLabel('超时（秒，30–600）').inputValue()).toBe('120');
    await openSettingsPage(page, '本机 ASR');
    expect(await page.getByRole('combobox', { name: /^识别语言/ }).textContent()).toContain('英语');

    await openSettingsPage(page, '配置迁移');
    const exported = await downloadOf(page, () => settingsPanel(page).getByRole('button', { name: '导出配置' }).click());
    expect(exported.suggestedFilename()).toBe('velto-profile.yaml');
    const yaml = readFileSync((await exported.path())!, 'utf8');
    expect(yaml).toMatch(/online_stt:\n {2}enabled: true\n {2}provider_id: deepgram\n {2}api_key_id: dg1\n {2}timeout_ms: 120000\n/);
    expect(yaml).toMatch(/local_asr:\n(?: {2}.*\n)* {2}recognition_language: en\n/);
    await expect.poll(() => toast(page)).toBe('已导出配置文件：velto-profile.yaml（已由浏览器下载）');

    const broken = join(ctx.fixtures, 'broken.yaml');
    writeFileSync(broken, 'version: 2\nonline_stt:\n  enabled: true\n  provider_id: aliyun-nls\n  timeout_ms: 60000\nlocal_asr:\n  recognition_language: ja\n');
    await chooseFile(page, broken, () => settingsPanel(page).getByRole('button', { name: '导入配置' }).click());
    await expect.poll(() => toast(page)).toBe('不支持的在线 STT provider：aliyun-nls（「在线 STT」部分未导入；已导入：本机 ASR）');
    // The refused section stayed out; the one after it was applied.
    await openSettingsPage(page, '在线 STT');
    expect(await page.getByRole('radio', { name: 'Deepgram' }).getAttribute('aria-checked')).toBe('true');
    await openSettingsPage(page, '本机 ASR');
    expect(await page.getByRole('combobox', { name: /^识别语言/ }).textContent()).toContain('日本語');
    await closeSettings(page);
  });
});

describe.skipIf(!available)('served-mode texts that fit a browser', () => {
  let ctx: ServedPage;
  const seen: string[] = [];
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-status-' });
    // Every toast and status line the page shows, as it shows it, across reloads.
    await ctx.page.exposeFunction('veltoNoteText', (t: string) => void seen.push(t));
    const watch = () => {
      const note = () => {
        for (const el of document.querySelectorAll('.toast__message, .glossary-status, [role="status"], [role="alert"]')) {
          const t = el.textContent ?? '';
          if (t && (el as HTMLElement).dataset.noted !== t) {
            (el as HTMLElement).dataset.noted = t;
            (window as unknown as { veltoNoteText(t: string): void }).veltoNoteText(t);
          }
        }
      };
      const start = () => new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });
      if (document.body) start();
      else document.addEventListener('DOMContentLoaded', start);
    };
    await ctx.page.addInitScript(watch);
    await ctx.page.evaluate(watch);
  });
  afterAll(() => closeServedPage(ctx));

  it('names the downloaded file after each of the six exports, never the application\'s temporary folder', async () => {
    const { page } = ctx;
    const { projectId, fileId } = await openFileWith(ctx, '导出样例', segments(3), { audio: toneRecording(join(ctx.fixtures, '导出样例.wav'), 2) });
    const got: string[] = [];
    const take = async (d: Download) => {
      got.push(d.suggestedFilename());
      await d.path();
    };

    // 1. The project bundle, from the editor's export menu.
    await page.getByRole('button', { name: '导出', exact: true }).click();
    await page.getByRole('menuitem', { name: '导出内容包（zip）…' }).click();
    await take(await downloadOf(page, () => page.locator('[data-panel-id="export-bundle-scope"]').getByRole('button', { name: '选择保存位置…' }).click()));
    await expect.poll(() => toast(page)).toMatch(/^已导出当前项目：.+\.zip（已由浏览器下载）$/);
    // 2. The diagnostics bundle, from the same menu.
    await page.getByRole('button', { name: '导出', exact: true }).click();
    await take(await downloadOf(page, () => page.getByRole('menuitem', { name: '导出诊断包（zip）' }).click()));
    await expect.poll(() => toast(page), { timeout: 30_000 }).toBe('已导出诊断包（语段正文等已脱敏）：velto-diagnostic.zip（已由浏览器下载）');

    // 3 and 4. The glossary as CSV and the lexicon bundle.
    await page.getByRole('button', { name: '返回项目文件列表' }).click();
    await invoke(page, 'glossary_add', { term: '口述史', aliases: '', domain: '', note: '', hotwordEnabled: true });
    await page.getByRole('navigation', { name: '主工作区' }).getByRole('button', { name: '词表' }).click();
    await page.getByRole('button', { name: '刷新' }).first().click();
    await page.getByRole('button', { name: '更多操作' }).click();
    await take(await downloadOf(page, () => page.getByRole('menuitem', { name: '导出 CSV' }).click()));
    await expect.poll(() => page.locator('.glossary-status').first().textContent()).toMatch(/^已导出至 .+\.csv（已由浏览器下载）$/);
    await page.getByRole('group', { name: '词表子工作区' }).getByRole('button', { name: '词表包' }).click();
    await page.getByRole('button', { name: '导出词表包…' }).click();
    await take(await downloadOf(page, () => page.locator('[data-panel-id="lexicon-bundle-export-v1"]').getByRole('button', { name: '选择保存位置…' }).click()));
    await expect.poll(() => page.locator('.glossary-status').first().textContent()).toMatch(/^已导出词表包至 .+\.json（已由浏览器下载）$/);

    // 5. The settings profile.
    await openSettingsPage(page, '配置迁移');
    await take(await downloadOf(page, () => settingsPanel(page).getByRole('button', { name: '导出配置' }).click()));
    await expect.poll(() => toast(page)).toBe('已导出配置文件：velto-profile.yaml（已由浏览器下载）');
    // 6. The correction memory, asked first in the application's own dialog.
    await openSettingsPage(page, '质量评测');
    await settingsPanel(page).getByRole('button', { name: '导出纠错记忆（JSONL）' }).click();
    const ask = page.locator('[data-panel-id="correction-memory-export"]');
    await ask.waitFor();
    expect(await ask.textContent()).toContain('将导出脱敏 JSONL（仅保留字数，不含原文）。继续？');
    await take(await downloadOf(page, () => ask.getByRole('button', { name: '继续' }).click()));
    await expect.poll(() => settingsPanel(page).textContent()).toContain('已导出脱敏纠错记忆 JSONL：correction-memory.jsonl（已由浏览器下载）');
    await closeSettings(page);

    expect(got).toHaveLength(6);
    expect(got).toContain('velto-profile.yaml');
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.filter((t) => t.includes('tmp/velto-dialog') || t.includes('velto-dialog-'))).toEqual([]);
    expect(sql(ctx, `SELECT count(*) FROM files WHERE id = '${fileId}' AND project_id = '${projectId}'`)).toBe('1');
  }, 120_000);

  it('opens the shipped user guide in a second page', async () => {
    const { page, browser } = ctx;
    await openSettingsPage(page, '关于');
    const opened = browser.context.waitForEvent('page');
    await settingsPanel(page).getByRole('button', { name: '打开随包说明文档' }).click();
    const guide = await opened;
    await guide.waitForLoadState();
    expect(new URL(guide.url()).pathname).toBe('/__guide');
    const shipped = readFileSync(join(repoRoot, 'resources', 'user-guide-zh.md'), 'utf8');
    expect(await guide.locator('body').textContent()).toContain(shipped.split('\n')[0]);
    await guide.close();
    await closeSettings(page);
  });

  it('keeps an imported bundle\'s duration and names the import in the history', async () => {
    const { page } = ctx;
    const wav = toneRecording(join(ctx.fixtures, '三秒录音.wav'), 3);
    const project = await invoke<{ id: string; files: Array<{ id: string }> }>(page, 'project_create_from_audio', { name: '包内项目', srcPath: wav });
    const zipDownload = await downloadOf(page, () =>
      page.evaluate(
        ([projectId, fileId]) =>
          window.__VELTO_BRIDGE__!.invoke('export_project_bundle', { projectId, fileId, defaultFilename: 'bundle.zip', segments: [] }),
        [project.id, project.files[0]!.id],
      ).then(() => undefined),
    );
    const zip = join(ctx.fixtures, 'bundle.zip');
    await zipDownload.saveAs(zip);
    await invoke(page, 'project_delete', { projectId: project.id });

    await reloadHome(page);
    await chooseFile(page, zip, () => page.getByRole('button', { name: '导入内容包' }).click());
    await expect.poll(() => toast(page), { timeout: 30_000 }).toBe('已导入内容包');
    const imported = sql(ctx, "SELECT p.id || '|' || f.id FROM projects p JOIN files f ON f.project_id = p.id WHERE p.name = '包内项目'");
    const [projectId, fileId] = imported.split('|') as [string, string];
    expect(Number(sql(ctx, `SELECT round(duration_sec) FROM files WHERE id = '${fileId}'`))).toBe(3);

    await reloadHome(page);
    await page.getByRole('tab', { name: '所有' }).click();
    const row = page.locator(`.library-projects [data-library-project-id="${projectId}"]`);
    await row.locator('.library-project__toggle').click();
    const expanded = page.locator(`.library-projects .library-project--expanded[data-library-project-id="${projectId}"]`);
    await expanded.waitFor();
    await expect.poll(() => expanded.textContent()).toContain('0:03');
    expect(await expanded.textContent()).not.toContain('时长未知');

    await expanded.locator(`[data-file-id="${fileId}"]`).first().click();
    await page.locator(`.editor-surface[data-open-file-id="${fileId}"]`).waitFor();
    await page.getByRole('button', { name: '编辑历史' }).click();
    const history = page.getByRole('dialog', { name: '编辑历史' });
    await expect.poll(() => history.locator('.edit-history__headline').allTextContents()).toContain('导入项目包「bundle.zip」（1 个文件）');
    expect(await history.textContent()).not.toContain('import_project_bundle');
  }, 90_000);

  it('offers no start for a file made from a text file, and says it has no audio', async () => {
    const { page } = ctx;
    await openFileWith(ctx, '文本稿', segments(4));
    expect(await page.locator('.editor-waveform-fallback').textContent()).toContain('当前文件不包含音频轨道');
    await page.getByRole('button', { name: '自动转录' }).click();
    const start = page.locator('[data-panel-id="auto-transcribe-start-v1"]');
    await start.waitFor();
    expect(await start.locator('.transcribe-start__lead').textContent()).toBe('当前文件不包含音频轨道，无法转写。');
    expect(await start.textContent()).not.toMatch(/覆盖|开始转录/);
    expect(await start.getByRole('button').allTextContents()).toEqual(expect.not.arrayContaining(['开始转录', '覆盖并开始转录']));
    await start.getByRole('button', { name: '关闭' }).last().click();
    await start.waitFor({ state: 'detached' });
    expect(await page.locator('.cm-line').count()).toBe(4);
  });
});

describe.skipIf(!available)('a page whose application has stopped', () => {
  let ctx: ServedPage;
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-status-' });
  });
  afterAll(() => closeServedPage(ctx));

  it('says the application is not reachable within 5 s of the process ending during typing', async () => {
    const { page, app } = ctx;
    await openFileWith(ctx, '停机样例', segments(2));
    await page.locator('.cm-line').first().click();
    await page.keyboard.press('End');
    await page.keyboard.type('补一句');
    process.kill(app.pid, 'SIGKILL');
    const killedAt = Date.now();
    const error = page.locator('.editor-error');
    await error.waitFor({ timeout: 5_000 });
    expect(await error.textContent()).toBe('无法连接应用：Velto Desktop 已停止运行或不可达。请重新启动应用，再用它打印的地址打开本页。');
    expect(Date.now() - killedAt).toBeLessThan(5_000);
    expect(await page.locator('.editor-footer__autosave').textContent()).toBe('自动保存未完成：修改尚未保存');
  });
});
