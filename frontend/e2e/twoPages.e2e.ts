// Two Chromium tabs on one file in served mode: a tab without changes shows
// the other tab's save; a tab with changes of its own merges it segment by
// segment, and where both changed one segment it does not autosave over it
// but asks, either choice leaving both versions in the history and a tab
// whose saved text is replaced being told. The footer stops saying
// "已自动保存" with the first keystroke.
import type { CDPSession, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { autosaved, openFileWith, openLibraryFile, rowLine, rowText, savedTexts, segments, sql, toastText } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('two pages on one file');
// What one tab shows of the other's save is waited for, not timed.
const LONG = { timeout: 10_000 };

const notice = (p: Page) => p.locator('[data-panel-id="save-conflict-notice"]');
const label = (p: Page) => p.locator('.editor-footer__autosave').textContent();
const lineTexts = (p: Page) => p.locator('.cm-line').allTextContents();

async function typeAtEnd(p: Page, row: number, text: string) {
  await rowLine(p, row).click();
  await p.keyboard.press('End');
  await p.keyboard.type(text);
}

/** An input-method composition of `text` left open at the end of a row (autosave waits while one is open). */
async function composeAtEnd(p: Page, cdp: CDPSession, row: number, text: string) {
  await rowLine(p, row).click();
  await p.keyboard.press('End');
  await cdp.send('Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length });
}

describe.skipIf(!available)('two pages on one file', () => {
  let ctx: ServedPage;
  let a: Page;
  let b: Page;
  let fileId = '';
  const versionsWith = (mark: string) =>
    Number(sql(ctx, `SELECT COUNT(*) FROM edit_log_snapshots WHERE file_id = '${fileId}' AND segments_json LIKE '%${mark}%'`));

  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-two-pages-' });
    a = ctx.page;
    const ids = await openFileWith(ctx, '两页同一文件', segments(6));
    fileId = ids.fileId;
    b = await ctx.browser.context.newPage();
    await b.setViewportSize({ width: 1280, height: 800 });
    await b.goto(ctx.app.url);
    await b.waitForSelector('[data-app-frame]');
    await openLibraryFile(b, ids.projectId, ids.fileId, 6);
  });
  afterAll(() => closeServedPage(ctx));

  it('a tab without changes shows the other tab\'s save, and its footer leaves "saved" with the first keystroke', async () => {
    await typeAtEnd(a, 0, '甲');
    await autosaved(a);
    await expect.poll(() => lineTexts(b), LONG).toContain(`${rowText(0)}甲`);
    expect(await label(b)).toBe('已自动保存');
    await expect(notice(b).count()).resolves.toBe(0);

    // The letter is in the editor and not yet in the list: no timer has run since it was typed.
    await rowLine(a, 1).click();
    await a.keyboard.press('End');
    const status = await a.evaluate(async () => {
      const before = document.querySelector('.editor-footer__autosave')?.getAttribute('data-autosave-status');
      document.execCommand('insertText', false, '乙');
      for (let i = 0; i < 50; i += 1) await Promise.resolve();
      return [before, document.querySelector('.editor-footer__autosave')?.getAttribute('data-autosave-status')];
    });
    expect(status).toEqual(['saved', 'pending']);
    await autosaved(a);
    await expect.poll(() => lineTexts(b), LONG).toContain(`${rowText(1)}乙`);
  });

  it('a tab with an unsaved edit of another segment merges the other tab\'s save without asking; both tabs and the database hold both', async () => {
    const cdp = await b.context().newCDPSession(b);
    // B's edit of segment 3 stays unsaved while its input method composes.
    await composeAtEnd(b, cdp, 2, '丁');
    await typeAtEnd(a, 1, '丙');
    await autosaved(a);
    await b.waitForTimeout(1000);
    expect(savedTexts(ctx, fileId)).not.toContain('丁');
    await cdp.send('Input.insertText', { text: '丁' });
    await expect.poll(() => b.locator('.editor-footer__merged').textContent(), LONG).toBe('已合并另一页面的保存');
    await expect(notice(b).count()).resolves.toBe(0);
    await expect.poll(() => savedTexts(ctx, fileId), LONG).toContain(`${rowText(2)}丁`);
    expect(savedTexts(ctx, fileId)).toContain(`${rowText(1)}乙丙`);
    for (const p of [a, b]) {
      await expect.poll(() => lineTexts(p).then((t) => [t[1], t[2]]), LONG).toEqual([`${rowText(1)}乙丙`, `${rowText(2)}丁`]);
      await expect(notice(p).count()).resolves.toBe(0);
    }
    // B's caret stayed where B was typing; the next keystroke ends the note (it is said once).
    await b.keyboard.type('。');
    await expect.poll(() => lineTexts(b).then((t) => t[2]), LONG).toBe(`${rowText(2)}丁。`);
    await expect.poll(() => b.locator('.editor-footer__merged').count()).toBe(0);
    await autosaved(b);
    await cdp.detach();
  });

  it.each([
    ['keeps its own version: the other tab shows it and is told', '保留此页面的版本', 3, '戊', '己'],
    ['takes the other tab\'s version', '采用另一页面的版本', 0, '壬', '癸'],
  ] as const)('two tabs edit one segment differently: the tab with the unsaved edit is asked and %s; both versions stay in the history', async (_name, choice, row, mine, theirs) => {
    const cdp = await b.context().newCDPSession(b);
    await composeAtEnd(b, cdp, row, mine);
    await typeAtEnd(a, row, theirs);
    await autosaved(a);
    await cdp.send('Input.insertText', { text: mine });
    await notice(b).waitFor(LONG);
    expect(await notice(b).textContent()).toContain(`两个页面都改动了第 ${row + 1} 段`);
    expect(await label(b)).toBe('自动保存已暂停：此文件已在另一页面保存');
    // Nothing of B's is stored over A's acknowledged text while the notice waits.
    await b.waitForTimeout(2500);
    expect(savedTexts(ctx, fileId)).toContain(theirs);
    expect(savedTexts(ctx, fileId)).not.toContain(mine);
    // Nor by 一校 (Enter in the row), which saves: it is refused until the user has chosen.
    await b.keyboard.press('Enter');
    await expect.poll(() => toastText(b), LONG).toBe('此文件已在另一页面保存：请先选择保留哪一页面的版本，再保存');
    await b.waitForTimeout(500);
    expect(savedTexts(ctx, fileId)).not.toContain(mine);

    await notice(b).getByRole('button', { name: choice }).click();
    await notice(b).waitFor({ state: 'detached' });
    await autosaved(b);
    const keepMine = choice === '保留此页面的版本';
    const [kept, lost] = keepMine ? [mine, theirs] : [theirs, mine];
    await expect.poll(() => savedTexts(ctx, fileId), LONG).toContain(kept);
    expect(savedTexts(ctx, fileId)).not.toContain(lost);
    for (const p of [a, b]) {
      await expect.poll(() => lineTexts(p).then((t) => t[row]), LONG).toMatch(new RegExp(`^${rowText(row)}.*${kept}$`));
      await expect(notice(p).count()).resolves.toBe(0);
    }
    // The earlier rows' merged edits stay.
    expect(savedTexts(ctx, fileId)).toContain(`${rowText(2)}丁。`);
    if (keepMine) {
      // A's saved text was replaced by B's choice: A is told which segment and where its version is.
      await expect.poll(() => toastText(a), LONG).toContain(`替换了此页面已保存的第 ${row + 1} 段`);
      expect(await toastText(a)).toMatch(/「编辑历史」中（.+ 的保存）/);
    }
    await expect.poll(() => versionsWith(mine), LONG).toBeGreaterThan(0);
    await expect.poll(() => versionsWith(theirs), LONG).toBeGreaterThan(0);
    await cdp.detach();
  });

  it('a save that lands over the other tab\'s save made meanwhile is put to the user, who can take the other back', async () => {
    // A's save reaches the application only after B's has been stored.
    let release!: () => void;
    const held = new Promise<void>((r) => {
      release = r;
    });
    await a.route('**/__ipc/file_save_segments', async (route) => {
      await held;
      await route.continue();
    });
    await typeAtEnd(a, 4, '庚');
    await expect.poll(() => label(a), LONG).toBe('正在自动保存…');
    await typeAtEnd(b, 5, '辛');
    await autosaved(b);
    await expect.poll(() => savedTexts(ctx, fileId), LONG).toContain('辛');
    release();
    await notice(a).waitFor();
    await a.unroute('**/__ipc/file_save_segments');
    expect(await notice(a).locator('p').first().textContent()).toBe('此页面刚才的保存覆盖了另一个页面先保存的版本。');
    expect(savedTexts(ctx, fileId)).toContain('庚');
    expect(savedTexts(ctx, fileId)).not.toContain('辛');

    await notice(a).getByRole('button', { name: '采用另一页面的版本' }).click();
    await notice(a).waitFor({ state: 'detached' });
    await expect.poll(() => savedTexts(ctx, fileId), LONG).toContain('辛');
    expect(savedTexts(ctx, fileId)).not.toContain('庚');
    for (const p of [a, b]) await expect.poll(() => lineTexts(p).then((t) => t.join('|')), LONG).toContain('辛');
    expect(versionsWith('庚')).toBeGreaterThan(0);
  });
});
