// What a transcriber types is never lost when the page goes away (a reload,
// a closed tab, a navigation) within the autosave's wait, small file or
// large; split and merge store the stages their rules give; Delete at a row
// end merges with the next row; and with three tabs on one file, a version
// kept over the others tells every tab whose saved text it replaced.
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { autosaved, openFileWith, openLibraryFile, rowLine, rowText, savedTexts, segments, sql, toastText } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('leaving the page, stages of structure changes, three tabs');
// What the database holds is waited for, not timed (10 s is the promise).
const TEN = { timeout: 10_000 };
const LONG = { timeout: 20_000 };

const lineTexts = (p: Page) => p.locator('.cm-line').allTextContents();
const footerCount = (p: Page) => p.locator('.editor-footer__end').textContent();

async function typeAtEnd(p: Page, row: number, text: string) {
  await rowLine(p, row).click();
  await p.keyboard.press('End');
  await p.keyboard.type(text);
}

/** The browser's leave prompt is answered "leave". */
function leaveWhenAsked(p: Page) {
  p.on('dialog', (d) => void (d.type() === 'beforeunload' ? d.accept() : d.dismiss()));
}

describe.skipIf(!available)('leaving the page with edits not yet saved', () => {
  let ctx: ServedPage;
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-leave-' });
    leaveWhenAsked(ctx.page);
  });
  afterAll(() => closeServedPage(ctx));

  it('a reload 300 ms after typing: the text is in the database, and the file shows it once opened again', async () => {
    const { page } = ctx;
    const ids = await openFileWith(ctx, '离开前重载', segments(12));
    let asked = false;
    page.once('dialog', () => (asked = true));
    await typeAtEnd(page, 3, '重载前');
    await page.waitForTimeout(300);
    expect(savedTexts(ctx, ids.fileId)).not.toContain('重载前');
    await page.reload();
    expect(asked).toBe(true);
    await expect.poll(() => savedTexts(ctx, ids.fileId), TEN).toContain(`${rowText(3)}重载前`);
    await openLibraryFile(page, ids.projectId, ids.fileId, 12);
    await expect.poll(() => lineTexts(page).then((t) => t[3])).toBe(`${rowText(3)}重载前`);
    // Brought back once: nothing left to save, no draft left behind.
    await page.waitForTimeout(2000);
    expect(savedTexts(ctx, ids.fileId).split('重载前')).toHaveLength(2);
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('velto.leftEdits.')))).toEqual([]);
  });

  it('a tab closed 300 ms after typing: the text is in the database', async () => {
    const ids = await openFileWith(ctx, '离开前关标签', segments(12));
    const tab = await ctx.browser.context.newPage();
    leaveWhenAsked(tab);
    await tab.setViewportSize({ width: 1280, height: 800 });
    await tab.goto(ctx.app.url);
    await tab.waitForSelector('[data-app-frame]');
    await openLibraryFile(tab, ids.projectId, ids.fileId, 12);
    await typeAtEnd(tab, 5, '关闭前');
    await tab.waitForTimeout(300);
    await tab.close({ runBeforeUnload: true });
    await expect.poll(() => savedTexts(ctx, ids.fileId), TEN).toContain(`${rowText(5)}关闭前`);
  });

  it('a tab closed beside another on the file: the other edits the row after it, and opening the file again tells of no loss', async () => {
    const { page } = ctx;
    const ids = await openFileWith(ctx, '离开旁页', segments(12));
    const tab = await ctx.browser.context.newPage();
    leaveWhenAsked(tab);
    await tab.setViewportSize({ width: 1280, height: 800 });
    await tab.goto(ctx.app.url);
    await tab.waitForSelector('[data-app-frame]');
    await openLibraryFile(tab, ids.projectId, ids.fileId, 12);
    await typeAtEnd(tab, 4, '甲页');
    await tab.waitForTimeout(300);
    await tab.close({ runBeforeUnload: true });
    await expect.poll(() => lineTexts(page).then((t) => t[4]), TEN).toBe(`${rowText(4)}甲页`);
    await typeAtEnd(page, 4, '乙页');
    await autosaved(page);
    await expect.poll(() => savedTexts(ctx, ids.fileId), TEN).toContain(`${rowText(4)}甲页乙页`);
    await openLibraryFile(page, ids.projectId, ids.fileId, 12);
    await page.waitForTimeout(1000);
    expect(await page.locator('.toast__message').allTextContents()).toEqual([]);
    expect(await lineTexts(page).then((t) => t[4])).toBe(`${rowText(4)}甲页乙页`);
  });

  it('a navigation away 300 ms after typing: the text is in the database', async () => {
    const { page } = ctx;
    const ids = await openFileWith(ctx, '离开前跳转', segments(12));
    await typeAtEnd(page, 7, '跳转前');
    await page.waitForTimeout(300);
    await page.goto('about:blank');
    await expect.poll(() => savedTexts(ctx, ids.fileId), TEN).toContain(`${rowText(7)}跳转前`);
    await page.goto(ctx.app.url);
    await page.waitForSelector('[data-app-frame]');
  });

  it('a file too large for the request that outlives the page: the draft brings the text back when the file opens again', async () => {
    const { page } = ctx;
    // About 150 KiB as a save: more than the browser carries for a page that goes away.
    const long = '这是一段较长的访谈转写内容，用来让整份文件的保存请求超过浏览器允许的大小。';
    const ids = await openFileWith(ctx, '离开前大文件', segments(400, (i) => ({ text: `${rowText(i)}${long}` })));
    await typeAtEnd(page, 2, '大文件');
    await page.waitForTimeout(300);
    // Whatever the browser would still send on the way out, the save does not arrive.
    await page.route('**/__ipc/file_save_segments', (route) => route.abort());
    await page.reload();
    await page.waitForSelector('[data-app-frame]');
    await page.unroute('**/__ipc/file_save_segments');
    expect(savedTexts(ctx, ids.fileId)).not.toContain('大文件');
    // What the request could not carry is in the page's storage.
    expect(await page.evaluate((id) => Object.keys(localStorage).filter((k) => k.startsWith(`velto.leftEdits.v1:${id}:`)).length, ids.fileId)).toBe(1);
    await openLibraryFile(page, ids.projectId, ids.fileId, 400);
    await expect.poll(() => savedTexts(ctx, ids.fileId), TEN).toContain(`${long}大文件`);
    expect(await lineTexts(page).then((t) => t[2])).toBe(`${rowText(2)}${long}大文件`);
  });
});

describe.skipIf(!available)('stages of structure changes', () => {
  let ctx: ServedPage;
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-stages-' });
    leaveWhenAsked(ctx.page);
  });
  afterAll(() => closeServedPage(ctx));

  const stages = (fileId: string) =>
    sql(ctx, `SELECT group_concat(text || '|' || text_stage || '|' || IFNULL(finalize_via, '-'), char(10)) FROM (SELECT * FROM segments WHERE file_id = '${fileId}' ORDER BY idx)`).split('\n');

  it('a finalized row split with 拆分 stays finalized on the left (confirm_edit kept), the right half is machine text; so after undo and redo too', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(
      ctx,
      '定稿拆分',
      segments(4, (i) => (i === 1 ? { text: '甲乙丙丁戊己', start_sec: 2, end_sec: 5, text_stage: 'finalized', finalize_via: 'confirm_edit' } : {})),
    );
    const before = stages(fileId);
    await rowLine(page, 1).or(page.locator('.cm-line', { hasText: '甲乙丙丁戊己' })).first().click();
    await page.getByRole('button', { name: '拆分', exact: true }).click();
    await expect.poll(() => footerCount(page)).toContain('5 条语段');
    await autosaved(page);
    const split = stages(fileId);
    expect(split.slice(1, 3)).toEqual(['甲乙丙|finalized|confirm_edit', '丁戊己|auto_transcribe|-']);
    await page.keyboard.press('Control+z');
    await expect.poll(() => footerCount(page)).toContain('4 条语段');
    await autosaved(page);
    await expect.poll(() => stages(fileId)).toEqual(before);
    await page.keyboard.press('Control+Shift+Z');
    await expect.poll(() => footerCount(page)).toContain('5 条语段');
    await autosaved(page);
    await expect.poll(() => stages(fileId)).toEqual(split);
    // Typed into afterwards, the left half is hand-edited.
    await page.locator('.cm-line', { hasText: /^甲乙丙$/ }).click();
    await page.keyboard.press('End');
    await page.keyboard.type('改');
    await autosaved(page);
    expect(stages(fileId)[1]).toBe('甲乙丙改|manual_transcribe|-');
  });

  it.each([
    ['first proof with machine text saves machine text', 'first_proof', 'auto_transcribe', 'auto_transcribe'],
    ['two first proofs save first proof', 'first_proof', 'first_proof', 'first_proof'],
  ] as const)('a merge: %s', async (name, a, b, merged) => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, `合并${name}`, segments(4, (i) => (i === 1 ? { text_stage: a } : i === 2 ? { text_stage: b } : {})));
    await rowLine(page, 1).click();
    await page.getByRole('button', { name: '合并', exact: true }).click();
    await expect.poll(() => footerCount(page)).toContain('3 条语段');
    await autosaved(page);
    expect(stages(fileId)[1]).toBe(`${rowText(1)}${rowText(2)}|${merged}|-`);
  });

  it('Delete at a row end merges it with the next row in one undo step; a frozen next row refuses', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '行尾删除', segments(5, (i) => (i === 3 ? { frozen: true } : {})));
    await rowLine(page, 0).click();
    await page.keyboard.press('End');
    await page.keyboard.press('Delete');
    await expect.poll(() => footerCount(page)).toContain('4 条语段');
    expect((await lineTexts(page))[0]).toBe(`${rowText(0)}${rowText(1)}`);
    // The caret stayed where the row ended.
    await page.keyboard.type('接');
    expect((await lineTexts(page))[0]).toBe(`${rowText(0)}接${rowText(1)}`);
    await autosaved(page);
    expect(savedTexts(ctx, fileId).split('|')[0]).toBe(`${rowText(0)}接${rowText(1)}`);
    // Ctrl+Z takes the typing back, the next one the merge.
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await expect.poll(() => footerCount(page)).toContain('5 条语段');
    // Row 3 (frozen) is next to row 2.
    await rowLine(page, 2).click();
    await page.keyboard.press('End');
    await page.keyboard.press('Delete');
    await expect.poll(() => page.locator('body').textContent()).toContain('请先解冻语段后再合并、拆分或删除');
    expect(await footerCount(page)).toContain('5 条语段');
  });
});

describe.skipIf(!available)('three tabs on one file', () => {
  let ctx: ServedPage;
  let a: Page;
  let b: Page;
  let c: Page;
  let fileId = '';

  async function tab(ids: { projectId: string; fileId: string }) {
    const p = await ctx.browser.context.newPage();
    leaveWhenAsked(p);
    await p.setViewportSize({ width: 1280, height: 800 });
    await p.goto(ctx.app.url);
    await p.waitForSelector('[data-app-frame]');
    await openLibraryFile(p, ids.projectId, ids.fileId, 6);
    return p;
  }

  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-three-tabs-' });
    a = ctx.page;
    leaveWhenAsked(a);
    const ids = await openFileWith(ctx, '三页同一文件', segments(6));
    fileId = ids.fileId;
    b = await tab(ids);
    c = await tab(ids);
  });
  afterAll(() => closeServedPage(ctx));

  it('a third tab\'s save while the question is up does not take it over: keeping this version tells both tabs it replaced', async () => {
    const notice = (p: Page) => p.locator('[data-panel-id="save-conflict-notice"]');
    // B changes rows 1 and 2; its input method keeps them unsaved.
    const cdp: CDPSession = await b.context().newCDPSession(b);
    await typeAtEnd(b, 1, '乙的');
    await rowLine(b, 0).click();
    await b.keyboard.press('End');
    await cdp.send('Input.imeSetComposition', { text: '乙', selectionStart: 1, selectionEnd: 1 });
    // A saves row 1, then C (which took A's save in) saves row 2.
    await typeAtEnd(a, 0, '甲的');
    await autosaved(a);
    await expect.poll(() => lineTexts(c).then((t) => t[0]), LONG).toBe(`${rowText(0)}甲的`);
    await typeAtEnd(c, 1, '丙的');
    await autosaved(c);
    expect(savedTexts(ctx, fileId)).toContain(`${rowText(1)}丙的`);
    await cdp.send('Input.insertText', { text: '乙' });
    await notice(b).waitFor(LONG);
    expect(await notice(b).textContent()).toContain('两个页面都改动了第 1、2 段');

    await notice(b).getByRole('button', { name: '保留此页面的版本' }).click();
    await notice(b).waitFor({ state: 'detached' });
    await expect.poll(() => savedTexts(ctx, fileId), LONG).toContain(`${rowText(0)}乙`);
    expect(savedTexts(ctx, fileId)).toContain(`${rowText(1)}乙的`);
    // Every tab whose saved text went is told which, none is left out.
    await expect.poll(() => toastText(a), LONG).toContain('替换了此页面已保存的第 1 段');
    await expect.poll(() => toastText(c), LONG).toContain('替换了此页面已保存的第 2 段');
    await cdp.detach();
  });
});
