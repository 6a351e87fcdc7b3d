// The transcript editor in the real application (served mode) and Chromium:
// autosave into the database, edits made during a save, selection and
// filtered navigation, the delete confirmation, the clipboard and the close
// request with unsaved edits.
import { existsSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openFileWith, rowText, segments, sql, rowLine } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

type Ctx = ServedPage;

const available = await servedAvailable('editor tests');

async function openApp(): Promise<Ctx> {
  return openServedPage({ prefix: 'velto-e2e-editor-', clipboard: true });
}

const line = (ctx: Ctx, i: number) => rowLine(ctx.page, i);
const autosaveLabel = (ctx: Ctx) => ctx.page.locator('.editor-footer__autosave').textContent();
const footerCount = (ctx: Ctx) => ctx.page.locator('.editor-footer__end').textContent();

/** Row numbers (0-based) of the primary and the other selected rows as drawn. */
async function selection(ctx: Ctx): Promise<{ primary: number | null; selected: number[] }> {
  return ctx.page.evaluate(() => {
    const num = (el: Element) => Number(/^段(\d+)/.exec(el.textContent ?? '')?.[1] ?? NaN);
    const primary = document.querySelector('.cm-line.cm-transcript-primary-line');
    const selected = Array.from(document.querySelectorAll('.cm-line.cm-transcript-primary-line, .cm-line.cm-transcript-in-selection-line')).map(num);
    return { primary: primary ? num(primary) : null, selected: selected.sort((a, b) => a - b) };
  });
}

describe.skipIf(!available)('transcript editor in Chromium', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    ctx = await openApp();
  });
  afterAll(() => closeServedPage(ctx));

  it('autosaves typing 1.5 s after the last key: the text, its stage and an edit-log row reach the database', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '自动保存', segments(80));
    const logRows = Number(sql(ctx, "SELECT COUNT(*) FROM edit_log WHERE kind = 'save_segments'"));
    await page.route('**/__ipc/file_save_segments', async (route) => {
      await new Promise((r) => setTimeout(r, 400));
      await route.continue();
    });
    await line(ctx, 2).click();
    await page.keyboard.press('End');
    // The page's own clock: the last key and the footer turning to saving
    // (a wait measured from here would also count this machine's load).
    await page.evaluate(() => {
      const w = window as unknown as { __keyAt?: number; __savingAt?: number };
      for (const kind of ['keydown', 'input']) document.addEventListener(kind, () => (w.__keyAt = performance.now()), true);
      new MutationObserver(() => {
        const label = document.querySelector('.editor-footer__autosave')?.textContent;
        if (w.__savingAt === undefined && label === '正在自动保存…') w.__savingAt = performance.now();
      }).observe(document.body, { childList: true, characterData: true, subtree: true });
    });
    await page.keyboard.type('改');
    await expect.poll(() => autosaveLabel(ctx)).toBe('即将自动保存…');
    await expect.poll(() => autosaveLabel(ctx), { interval: 20, timeout: 30_000 }).toBe('正在自动保存…');
    const waited = await page.evaluate(() => {
      const w = window as unknown as { __keyAt: number; __savingAt: number };
      return w.__savingAt - w.__keyAt;
    });
    expect(waited).toBeGreaterThanOrEqual(1500 - 5); // its 1.5 s after the last key, never sooner
    await expect.poll(() => autosaveLabel(ctx), { timeout: 30_000 }).toBe('已自动保存');
    await page.unroute('**/__ipc/file_save_segments');
    expect(sql(ctx, `SELECT text || '|' || text_stage FROM segments WHERE file_id = '${fileId}' AND idx = 2`)).toBe(`${rowText(2)}改|manual_transcribe`);
    expect(sql(ctx, `SELECT text_stage FROM segments WHERE file_id = '${fileId}' AND idx = 3`)).toBe('auto_transcribe');
    expect(Number(sql(ctx, "SELECT COUNT(*) FROM edit_log WHERE kind = 'save_segments'"))).toBe(logRows + 1);
  });

  it('keeps a split made while the save is held, and the next autosave stores it', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '保存中拆分', segments(80));
    let held = 0;
    await page.route('**/__ipc/file_save_segments', async (route) => {
      if (held === 0) {
        held += 1;
        await new Promise((r) => setTimeout(r, 1000));
      }
      await route.continue();
    });
    await line(ctx, 1).click();
    await page.keyboard.press('End');
    await page.keyboard.type('甲');
    await expect.poll(() => autosaveLabel(ctx), { interval: 20 }).toBe('正在自动保存…');
    await line(ctx, 5).click();
    await page.getByRole('button', { name: '拆分', exact: true }).click();
    await expect.poll(() => footerCount(ctx)).toContain('81 条语段');
    await page.waitForTimeout(1200);
    expect(await footerCount(ctx)).toContain('81 条语段');
    await expect.poll(() => autosaveLabel(ctx)).toBe('已自动保存');
    await expect.poll(() => sql(ctx, `SELECT COUNT(*) FROM segments WHERE file_id = '${fileId}'`)).toBe('81');
    expect(sql(ctx, `SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 1`)).toBe(`${rowText(1)}甲`);
    expect(sql(ctx, `SELECT start_sec || '-' || end_sec FROM segments WHERE file_id = '${fileId}' AND idx IN (5, 6) ORDER BY idx`).split('\n')).toEqual([
      '10.0-10.75',
      '10.75-11.5',
    ]);
    await page.unroute('**/__ipc/file_save_segments');
  });

  it('selects with Shift and Ctrl, steps over filtered rows, takes Enter as a first proof and confirms deleting text', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(
      ctx,
      '选择',
      segments(80, (i) => ({ ...(i >= 4 && i <= 9 ? { text_stage: 'finalized', finalize_via: 'mark_only' } : {}), ...(i === 12 ? { text: '' } : {}) })),
    );
    await line(ctx, 7).click();
    await line(ctx, 2).click({ modifiers: ['Shift'] });
    expect(await selection(ctx)).toEqual({ primary: 2, selected: [2, 3, 4, 5, 6, 7] });

    await line(ctx, 5).click();
    await line(ctx, 5).click({ modifiers: ['Control'] });
    expect(await selection(ctx)).toEqual({ primary: 0, selected: [0] });

    await line(ctx, 3).click();
    const before = await line(ctx, 3).textContent();
    // Enter marks the row first-proofed and moves on; Shift+Enter inserts nothing.
    await page.keyboard.press('Enter');
    await expect.poll(() => sql(ctx, `SELECT text_stage FROM segments WHERE file_id = '${fileId}' AND idx = 3`)).toBe('first_proof');
    expect((await selection(ctx)).primary).toBe(4);
    const next = await line(ctx, 4).textContent();
    await page.keyboard.press('Shift+Enter');
    expect(await line(ctx, 3).textContent()).toBe(before);
    expect(await line(ctx, 4).textContent()).toBe(next);
    expect(await footerCount(ctx)).toContain('80 条语段');

    await page.getByRole('button', { name: '语段列表筛选' }).click();
    await page.getByRole('group', { name: '语段筛选选项' }).getByLabel('定稿').uncheck();
    await expect.poll(() => page.getByRole('button', { name: '语段列表筛选' }).textContent()).toBe('筛选 · 阶段 4/5 · 74/80');
    await page.keyboard.press('Escape');
    await line(ctx, 3).click();
    await page.keyboard.press('ArrowDown');
    expect((await selection(ctx)).primary).toBe(10);
    await page.getByRole('button', { name: '语段列表筛选' }).click();
    await page.getByRole('button', { name: '重置筛选' }).click();

    await line(ctx, 11).click();
    await line(ctx, 11).locator('xpath=following-sibling::div[1]').click({ modifiers: ['Shift'] });
    await page.getByRole('button', { name: '删除', exact: true }).click();
    const dialog = page.locator('[data-panel-id="segment-delete-confirm"]');
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('删除 2 条语段');
    expect(await dialog.textContent()).toContain('将删除选中的 2 条语段及其正文，此操作可撤销（Ctrl+Z）。');
    await dialog.getByRole('button', { name: '确认删除' }).click();
    await expect.poll(() => footerCount(ctx)).toContain('78 条语段');
  });

  it('pastes two copied lines into one segment with the line break kept inside it', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '剪贴板', segments(5));
    await page.evaluate(() => navigator.clipboard.writeText('第一行\n第二行'));
    await line(ctx, 1).click();
    await page.keyboard.press('End');
    await page.keyboard.press('Control+V');
    await expect.poll(() => line(ctx, 1).textContent()).toBe(`${rowText(1)}第一行\u240A第二行`);
    expect(await footerCount(ctx)).toContain('5 条语段');
    await page.getByRole('button', { name: '保存', exact: true }).click();
    await expect.poll(() => sql(ctx, `SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 1`)).toBe(`${rowText(1)}第一行\n第二行`);
  });
});

describe.skipIf(!available)('close request with unsaved edits', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    ctx = await openApp();
  });
  afterAll(() => closeServedPage(ctx));

  const closeRequest = async () => {
    const r = await fetch(`${ctx.app.origin}/__window/close-request`, { method: 'POST', headers: { 'X-Velto-Token': ctx.app.token } });
    return (await r.json()) as { answered: boolean; allow?: boolean };
  };
  const allowLines = () => (existsSync(ctx.app.logPath) ? readFileSync(ctx.app.logPath, 'utf8').split('\n').filter((l) => l.includes('page answered allow=true')).length : 0);

  it('keeps the window when the save fails, and saves then closes on "保存并退出"', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '关闭', segments(10));
    await page.route('**/__ipc/file_save_segments', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('保存语段失败: 磁盘已满') }),
    );
    await line(ctx, 4).click();
    await page.keyboard.press('End');
    await page.keyboard.type('乙');
    expect(await closeRequest()).toEqual({ answered: true, allow: false });
    const dialog = page.locator('[data-panel-id="unsaved-close"]');
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('未保存的语段修改');
    const allowedBefore = allowLines();
    await dialog.getByRole('button', { name: '保存并退出' }).click();
    await expect.poll(() => page.locator('.toast__message').textContent()).toBe('保存失败，请修正后重试或放弃修改。');
    await page.waitForTimeout(300);
    expect(allowLines()).toBe(allowedBefore);
    expect(await page.locator('.cm-editor').count()).toBe(1);
    expect(sql(ctx, `SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 4`)).toBe(rowText(4));

    await page.unroute('**/__ipc/file_save_segments');
    expect(await closeRequest()).toEqual({ answered: true, allow: false });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: '保存并退出' }).click();
    await expect.poll(() => allowLines()).toBe(allowedBefore + 1);
    expect(sql(ctx, `SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 4`)).toBe(`${rowText(4)}乙`);
  });
});
