// The settings panel and the welcome search in the real application (served
// mode) and Chromium: Ctrl+, on every screen, the transcript font reaching
// the open editor and surviving a reload, the media folder with its
// relocation, the settings profile's export and import, and the search's
// debounce and text hits. Native dialogs answer from a queued script.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { projectWithFile, queueDialog, reloadHome, rowText, segments, toneRecording } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

type Ctx = ServedPage & { script: string };

const available = await servedAvailable('settings tests');

async function openApp(): Promise<Ctx> {
  return (await openServedPage({ prefix: 'velto-e2e-settings-', dialogScript: true })) as Ctx;
}

const settingsPanel = (ctx: Ctx) => ctx.page.locator('[data-panel-id="environment-v3"]');
const toast = (ctx: Ctx) => ctx.page.locator('.toast__message');

async function openSettingsPage(ctx: Ctx, label: string): Promise<void> {
  await ctx.page.keyboard.press('Control+Comma');
  await settingsPanel(ctx).waitFor();
  await settingsPanel(ctx).locator('.env-nav__item', { hasText: label }).click();
}

async function closeSettings(ctx: Ctx): Promise<void> {
  await ctx.page.keyboard.press('Escape');
  await settingsPanel(ctx).waitFor({ state: 'detached' });
}

async function openFromLedger(ctx: Ctx, fileId: string): Promise<void> {
  await reloadHome(ctx.page);
  await ctx.page.locator(`.ledger-row[data-file-id="${fileId}"] .ledger-row__open`).click();
  await ctx.page.locator(`.editor-surface[data-open-file-id="${fileId}"] .cm-content`).waitFor();
}

describe.skipIf(!available)('settings and search in Chromium', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    ctx = await openApp();
  });
  afterAll(() => closeServedPage(ctx));

  it('changes the media folder of an empty library at once, without a confirmation', async () => {
    const { page } = ctx;
    const target = join(ctx.fixtures, 'media-empty');
    mkdirSync(target);
    await openSettingsPage(ctx, '偏好设置');
    await expect.poll(() => page.locator('[data-media-base-path]').textContent()).toContain('studio.tarnowelde.velto');
    queueDialog(ctx, target);
    await page.getByRole('button', { name: '选择…' }).click();
    await expect.poll(() => page.locator('[data-media-base-path]').textContent()).toBe(target);
    expect(await page.locator('[data-panel-id="media-base-relocate"]').count()).toBe(0);
    expect((await invoke<{ mediaBaseDir: string; isCustom: boolean }>(page, 'get_media_base_dir_info')).mediaBaseDir).toBe(target);
    // Back to the default, again without asking: the library still holds no audio.
    await page.getByRole('button', { name: '恢复默认' }).click();
    await expect.poll(() => page.locator('.env-library-location').textContent()).toContain('默认');
    await closeSettings(ctx);
  });

  it('keeps the relocation dialog open with the refusal, then moves the recordings when the back end agrees', async () => {
    const { page } = ctx;
    const wav = toneRecording(join(ctx.fixtures, 'tone.wav'), 1);
    await invoke(page, 'project_create_from_audio', { name: '搬迁测试', srcPath: wav });
    const target = join(ctx.fixtures, 'media-moved');
    mkdirSync(target);
    await openSettingsPage(ctx, '偏好设置');
    await page.route('**/__ipc/commit_media_base_dir_change', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('正在转写，请结束后再搬迁媒体库。') }),
    );
    queueDialog(ctx, target);
    await page.getByRole('button', { name: '选择…' }).click();
    const dialog = page.locator('[data-panel-id="media-base-relocate"]');
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('将把 1 个音频文件（及波形缓存）搬到：');
    expect(await dialog.textContent()).toContain(target);
    await dialog.getByRole('button', { name: '搬迁' }).click();
    await expect.poll(() => dialog.locator('[role="alert"]').textContent()).toBe('正在转写，请结束后再搬迁媒体库。');
    expect(await dialog.isVisible()).toBe(true);

    await page.unroute('**/__ipc/commit_media_base_dir_change');
    await dialog.getByRole('button', { name: '搬迁' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => page.locator('[data-media-base-path]').textContent()).toBe(target);
    const moved = execFileSync('find', [target, '-name', '*.wav'], { encoding: 'utf8' }).trim();
    expect(moved).not.toBe('');
    await closeSettings(ctx);
  });

  it('exports a profile without any key and restores the editor preferences from it; an unknown LLM provider keeps out only its section', async () => {
    const { page } = ctx;
    // A stored key that must not travel with the profile.
    await invoke(page, 'llm_save_api_key', { req: { apiKeyId: 'default', apiKey: 'sk-e2e-secret-value-1234567890' } });
    await page.evaluate(() => {
      localStorage.setItem('velto.office-shell-theme.v1', 'dark-gray');
      localStorage.setItem('velto.office-accent-color.v2', '#107c10');
    });
    await reloadHome(ctx.page);
    const out = join(ctx.fixtures, 'velto-profile.yaml');
    await openSettingsPage(ctx, '配置迁移');
    queueDialog(ctx, out);
    await page.getByRole('button', { name: '导出配置' }).click();
    await expect.poll(() => toast(ctx).textContent()).toBe(`已导出配置文件：${out}`);
    const yaml = readFileSync(out, 'utf8');
    expect(yaml).toContain('shell_theme: dark-gray');
    expect(yaml).not.toContain('sk-');
    expect(yaml).not.toMatch(/^\s*api_key\s*:/m);

    // Elsewhere: another appearance, then the import brings the profile's back.
    await page.evaluate(() => {
      localStorage.setItem('velto.office-shell-theme.v1', 'white');
      localStorage.setItem('velto.office-accent-color.v2', '#c58a43');
    });
    await reloadHome(ctx.page);
    await openSettingsPage(ctx, '配置迁移');
    queueDialog(ctx, out);
    await page.getByRole('button', { name: '导入配置' }).click();
    await expect.poll(() => toast(ctx).textContent()).toBe('已导入；若本机无对应密钥，请在各页重新保存。');
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-shell-theme'))).toBe('dark-gray');
    expect(await page.evaluate(() => localStorage.getItem('velto.office-accent-color.v2'))).toBe('#107c10');

    const bad = join(ctx.fixtures, 'bad-provider.yaml');
    writeFileSync(bad, 'version: 2\nllm:\n  provider_id: x\n  base_url: https://llm.example/v1\n  model: m\neditor:\n  shell_theme: black\n');
    queueDialog(ctx, bad);
    await settingsPanel(ctx).getByRole('button', { name: '导入配置' }).click();
    // The refused section stays out; the editor section beside it is applied.
    await expect.poll(() => toast(ctx).textContent()).toBe('不支持的 LLM provider：x（「LLM」部分未导入；已导入：转写编辑偏好）');
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-shell-theme'))).toBe('black');

    // A value of the wrong kind costs only its section, named in Chinese; the good sections beside it are applied.
    const height = join(ctx.fixtures, 'bad-height.yaml');
    writeFileSync(
      height,
      'version: 2\nonline_stt:\n  enabled: true\n  provider_id: deepgram\n  api_key_id: dg\n  timeout_ms: 120000\n' +
        'editor:\n  shell_theme: white\n  waveform_height_px: -3\n' +
        'local_asr:\n  hub_model_id: velto/pocketsphinx-en-us\n  recognition_language: en\n',
    );
    queueDialog(ctx, height);
    await settingsPanel(ctx).getByRole('button', { name: '导入配置' }).click();
    const refused = '波形高度 waveform_height_px 须为正整数，文件中为 -3（「转写编辑偏好」部分未导入；已导入：在线 STT、本机 ASR）';
    await expect.poll(() => toast(ctx).textContent()).toBe(refused);
    expect(await page.evaluate(() => localStorage.getItem('velto.stt.online.selectedProviderId'))).toBe('deepgram');
    expect(await page.evaluate(() => localStorage.getItem('velto.stt.online.apiKeyId'))).toBe('dg');
    expect(await invoke(page, 'get_local_asr_hub_model_pref')).toBe('velto/pocketsphinx-en-us');
    expect(await invoke(page, 'get_local_asr_recognition_language_pref')).toBe('en');
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-shell-theme'))).toBe('black');

    // A newer installation's profile is refused for its version, in Chinese, and changes nothing.
    const newer = join(ctx.fixtures, 'newer.yaml');
    writeFileSync(newer, 'version: 3\nonline_stt:\n  enabled: true\n  provider_id: openai\n  api_key_id: oa\n  timeout_ms: 60000\neditor:\n  shell_theme: white\n');
    queueDialog(ctx, newer);
    await settingsPanel(ctx).getByRole('button', { name: '导入配置' }).click();
    await expect.poll(() => toast(ctx).textContent()).toBe('仅支持导入 version=1 或 2 的 profile，当前为 3。');
    expect(await page.evaluate(() => localStorage.getItem('velto.stt.online.selectedProviderId'))).toBe('deepgram');
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-shell-theme'))).toBe('black');

    // A size beyond the page's range is clamped and applied, as before.
    const font = join(ctx.fixtures, 'big-font.yaml');
    writeFileSync(font, 'version: 2\neditor:\n  transcript_font_px: 999\n  waveform_height_px: 100000\n');
    queueDialog(ctx, font);
    await settingsPanel(ctx).getByRole('button', { name: '导入配置' }).click();
    await expect.poll(() => toast(ctx).textContent()).toBe('已导入；若本机无对应密钥，请在各页重新保存。');
    expect(await page.evaluate(() => [localStorage.getItem('velto.p1.transcriptFontPx'), localStorage.getItem('velto.p1.waveformHeightPx')])).toEqual(['44', '280']);
    await closeSettings(ctx);
  });

  it('opens "设置" with Ctrl+, in the editor too; a transcript font chosen there reaches the open editor and survives a reload', async () => {
    const { page } = ctx;
    const { fileId } = await projectWithFile(ctx, '字体测试', segments(12, (i) => ({ text: `段${String(i).padStart(2, '0')}：字体样例。` })));
    await openFromLedger(ctx, fileId);
    await page.locator('.cm-content .cm-line').first().click();
    await page.keyboard.press('Control+Comma');
    await settingsPanel(ctx).waitFor();
    expect(await settingsPanel(ctx).locator('.floating-panel__title').textContent()).toBe('设置');
    await settingsPanel(ctx).locator('.env-nav__item', { hasText: '偏好设置' }).click();
    const fontSelect = page.getByRole('combobox', { name: /正文字体/ });
    await expect.poll(() => fontSelect.isDisabled()).toBe(false);
    await expect.poll(() => page.getByRole('combobox', { name: '正文字体' }).count()).toBe(1);
    await fontSelect.click();
    const options = page.locator('.env-select__list [role="option"]');
    const labels = await options.allTextContents();
    const current = await page.evaluate(() => localStorage.getItem('velto.editor.transcript.fontFamily') ?? 'PingFang SC');
    const pick = labels.findIndex((l) => !l.includes('苹方-简'));
    expect(pick).toBeGreaterThanOrEqual(0);
    await options.nth(pick).click();
    const chosen = await page.evaluate(() => localStorage.getItem('velto.editor.transcript.fontFamily'));
    expect(chosen).not.toBeNull();
    expect(chosen).not.toBe(current);
    await page.getByRole('combobox', { name: '字重' }).click();
    await page.locator('.env-select__list [role="option"]', { hasText: '加粗（700）' }).click();
    await closeSettings(ctx);

    const editorFont = () =>
      page.evaluate(() => {
        const el = document.querySelector('.cm-editor');
        if (!el) return null;
        const cs = getComputedStyle(el);
        return { family: cs.fontFamily, weight: cs.fontWeight };
      });
    await expect.poll(async () => (await editorFont())?.family ?? '').toContain(chosen!);
    expect((await editorFont())?.weight).toBe('700');

    await openFromLedger(ctx, fileId);
    await expect.poll(async () => (await editorFont())?.family ?? '').toContain(chosen!);
    expect((await editorFont())?.weight).toBe('700');
  });

  it('sends no search for a word typed and deleted within 320 ms, and opens a text hit at its segment', async () => {
    const { page } = ctx;
    const { fileId } = await projectWithFile(ctx, '检索测试', segments(80, (i) => ({ text: i === 63 ? '段63：这里提到了独一无二的口述档案。' : rowText(i) })));
    await reloadHome(ctx.page);
    const searches: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/__ipc/welcome_search_')) searches.push(r.url());
    });
    const field = page.getByRole('combobox', { name: '搜索文件与转写内容' });
    await field.click();
    expect(await page.locator('#welcome-search-panel').textContent()).toContain('输入关键词，同时搜索文件名与转写正文');
    await field.pressSequentially('口', { delay: 0 });
    await page.keyboard.press('Backspace');
    await page.waitForTimeout(700);
    expect(searches).toEqual([]);

    await field.fill('独一无二');
    await page.locator('.welcome-search__row--content').first().waitFor();
    expect(searches.length).toBe(2);
    // "仅文件" has nothing for this query; Tab cycles the scope there and on to "仅正文".
    await page.keyboard.press('Tab');
    await expect.poll(() => page.locator('#welcome-search-panel').textContent()).toContain('无匹配项目或文件');
    await page.keyboard.press('Tab');
    await page.locator('.welcome-search__row--content').first().waitFor();
    expect(await page.evaluate(() => localStorage.getItem('velto:welcome-search-scope:v1'))).toBe('content');
    expect(await page.locator('.welcome-search__row--content mark').textContent()).toBe('独一无二');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.locator(`.editor-surface[data-open-file-id="${fileId}"] .cm-content`).waitFor();
    const primary = page.locator('.cm-line.cm-transcript-primary-line');
    await expect.poll(() => primary.textContent()).toContain('段63');
    const inView = await primary.evaluate((el) => {
      const scroller = el.closest('.cm-scroller')!.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      return r.top >= scroller.top && r.bottom <= scroller.bottom;
    });
    expect(inView).toBe(true);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('velto:welcome-search-recent:v1') ?? '[]'))).toEqual(['独一无二']);
  });
});
