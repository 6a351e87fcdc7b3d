// The editor as a transcriber uses it, in Chromium against the served
// application: a split of Chinese with a Latin word cuts near where the time
// says; the find panel hands the keyboard back with the caret at the match
// it located and takes a key typed right after its button's click; the correction
// memory's stable rules are underlined and a click on one offers the right
// forms; and the small ones (no style refusal on a structure edit, the
// library's 「所有」 after a new project).
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { autosaved, openFileWith, rowText, savedTexts, segments, sql } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('editor split, focus and popover');

describe.skipIf(!available)('editor: split, find panel focus, correction popover', () => {
  let ctx: ServedPage;
  const page = () => ctx.page;
  const line = (i: number) => ctx.page.locator('.cm-line').nth(i);
  const liveTexts = () => ctx.page.locator('.cm-line').allTextContents();
  const footer = () => ctx.page.locator('.editor-footer__end').textContent();
  /** The footer leaves "已自动保存" when an edit arrives: waits for the round that follows it. */
  const editAutosaved = async () => {
    await ctx.page.locator('.editor-footer__autosave', { hasText: /即将|正在/ }).waitFor({ timeout: 5000 });
    await autosaved(ctx.page);
  };
  const consoleErrors: string[] = [];
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-popover-' });
    ctx.page.on('console', (m) => {
      // The companion is not running in these tests: its probe answers 400.
      if (m.type() === 'error' && !m.text().includes('status of 400')) consoleErrors.push(m.text());
    });
  });
  afterAll(() => closeServedPage(ctx));

  it('splits Chinese with a Latin word near its middle; English keeps whole words; one word is cut where the time says', async () => {
    const cases: Array<[string, number, number, (left: string, right: string) => void]> = [
      ['OK 好的那我们接下来讨论一下这个项目的进度安排', 12, 18, (l, r) => {
        expect(l.length).toBeGreaterThanOrEqual(11);
        expect(l.length).toBeLessThanOrEqual(13);
        expect(`${l}${r}`).toBe('OK 好的那我们接下来讨论一下这个项目的进度安排');
      }],
      ['we had to consider how much', 0, 6, (l, r) => expect([l, r]).toEqual(['we had to', 'consider how much'])],
      ['abcdef', 0, 6, (l, r) => expect([l, r]).toEqual(['abc', 'def'])],
    ];
    for (const [text, start, end, check] of cases) {
      const { fileId } = await openFileWith(ctx, `拆分${start}${text.length}`, segments(1, () => ({ text, start_sec: start, end_sec: end })));
      await line(0).click();
      await page().getByRole('button', { name: '拆分', exact: true }).click();
      await expect.poll(() => footer()).toContain('2 条语段');
      const [left, right] = await liveTexts();
      check(left!, right!);
      await editAutosaved();
      expect(savedTexts(ctx, fileId)).toBe(`${left}|${right}`);
    }
  });

  it('Escape gives the transcript the keyboard at the match; a key typed right after the click on 「查找替换」 reaches the find field', async () => {
    const { fileId } = await openFileWith(ctx, '查找焦点', segments(8));
    await line(2).click();
    await page().keyboard.press('End');
    await page().keyboard.press('Control+f');
    // A search that matches moves the editor's selection to the first match (row 0).
    await page().keyboard.type('好的');
    await expect.poll(() => page().locator('.find-replace__status').textContent()).toContain('第 1/8 处');
    await page().keyboard.press('Escape');
    await page().keyboard.type('z');
    await expect.poll(() => line(0).textContent()).toBe('段00：好的z。');
    await editAutosaved();
    expect(savedTexts(ctx, fileId)).toBe(segments(8).map((s, i) => (i === 0 ? '段00：好的z。' : s.text)).join('|'));

    for (let n = 0; n < 3; n += 1) {
      await line(5).click();
      await page().locator('.editor-workbench [data-action="findReplace"]').click();
      await page().keyboard.type('段0');
      expect(await page().locator('#find-replace-find-input').inputValue()).toBe('段0');
      await expect.poll(() => page().locator('.find-replace__status').textContent()).toContain('/8 处');
      // Tab: 查找 → 替换为 → the panel's buttons.
      await page().keyboard.press('Tab');
      expect(await page().evaluate(() => document.activeElement?.id)).toBe('find-replace-replace-input');
      await page().keyboard.press('Tab');
      expect(await page().evaluate(() => document.activeElement?.textContent)).toBe('替换当前');
      await page().keyboard.press('Escape');
      await expect.poll(() => page().locator('[data-panel-id="find-replace-v2"]').count()).toBe(0);
    }
    expect(await line(5).textContent()).toBe(rowText(5));
  });

  it('underlines a stable rule\'s wrong form; the popover offers its right form, saves the choice with one hit more, and Ctrl+Z takes it back', async () => {
    consoleErrors.length = 0;
    for (let i = 0; i < 3; i += 1) await invoke(page(), 'correction_memory_save', { payload: { wrong: '在坐', right: '在座', acceptedAsRule: false } });
    await invoke(page(), 'correction_memory_save', { payload: { wrong: '在坐', right: '再坐', acceptedAsRule: false } });
    const hits = (right: string) => sql(ctx, `SELECT hit_count FROM correction_memory WHERE before_text = '在坐' AND after_text = '${right}'`);
    expect(hits('在座')).toBe('3');
    const { fileId } = await openFileWith(ctx, '改正建议', segments(4, (i) => (i === 1 ? { text: '大家在坐的各位' } : i === 3 ? { text: '在坐', frozen: true } : {})));
    const marks = page().locator('.cm-inline-correction');
    await expect.poll(() => marks.allTextContents()).toEqual(['在坐']);
    // Only the unfrozen row carries it.
    expect(await line(1).locator('.cm-inline-correction').count()).toBe(1);

    const fold = page().getByRole('button', { name: '折叠侧栏' });
    if (await fold.count()) await fold.click();
    await marks.first().click();
    const popover = page().locator('[data-inline-correction]');
    await popover.waitFor();
    await page().screenshot({ path: join(tmpdir(), 'velto-inline-correction.png') });
    expect(await popover.locator('.inline-correction__right').allTextContents()).toEqual(['在座', '再坐']);
    expect(await popover.locator('.inline-correction__choice').first().textContent()).toContain('命中 3 次');
    // Escape closes it and gives the caret back.
    await page().keyboard.press('Escape');
    await expect.poll(() => popover.count()).toBe(0);
    expect(await page().evaluate(() => document.activeElement?.classList.contains('cm-content'))).toBe(true);

    // The key of the command table with the caret in the word.
    await page().keyboard.press('Alt+Enter');
    await popover.waitFor();
    await popover.locator('.inline-correction__choice[data-right="在座"]').click();
    await expect.poll(() => sql(ctx, `SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 1`)).toBe('大家在座的各位');
    await expect.poll(() => hits('在座')).toBe('4');
    expect(hits('再坐')).toBe('1');
    await expect.poll(() => marks.count()).toBe(0);

    await page().keyboard.press('Control+z');
    await expect.poll(() => line(1).textContent()).toBe('大家在坐的各位');
    await editAutosaved();
    expect(savedTexts(ctx, fileId)).toBe([rowText(0), '大家在坐的各位', rowText(2), '在坐'].join('|'));
    expect(hits('在座')).toBe('4');
    // The popover is placed without inline styles.
    expect(consoleErrors).toEqual([]);
  });

  it('Backspace at a row start, Delete at its end, typing over two rows, a split and a merge log no style refusal', async () => {
    const { fileId } = await openFileWith(ctx, '结构编辑', segments(6));
    consoleErrors.length = 0;
    await line(2).click();
    await page().keyboard.press('Home');
    await page().keyboard.press('Backspace');
    // Delete at the row end merges it with the next row (the shortcut list's promise).
    await page().keyboard.press('End');
    await page().keyboard.press('Delete');
    await expect.poll(() => footer()).toContain('5 条语段');
    const a = (await line(1).boundingBox())!;
    const b = (await line(3).boundingBox())!;
    await page().mouse.move(a.x + 30, a.y + a.height / 2);
    await page().mouse.down();
    await page().mouse.move(b.x + 30, b.y + b.height / 2, { steps: 5 });
    await page().mouse.up();
    await page().keyboard.type('x');
    await page().keyboard.press('Backspace');
    await line(4).click();
    await page().getByRole('button', { name: '拆分', exact: true }).click();
    await expect.poll(() => footer()).toContain('6 条语段');
    await line(0).click();
    await page().getByRole('button', { name: '合并', exact: true }).click();
    await expect.poll(() => footer()).toContain('5 条语段');
    await editAutosaved();
    // Every refused edit left the rows as they were.
    expect(savedTexts(ctx, fileId).split('|').slice(1, 4)).toEqual([rowText(2) + rowText(3), rowText(4), rowText(5).slice(0, 4)]);
    expect(consoleErrors).toEqual([]);
  });
});

describe.skipIf(!available)('the library after creating projects', () => {
  let ctx: ServedPage;
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-library-' });
  });
  afterAll(() => closeServedPage(ctx));

  it('「所有」 lists every project after each one is created, the new one first', async () => {
    const { page } = ctx;
    const names = ['甲项目', '乙项目', '丙项目'];
    for (const [n, name] of names.entries()) {
      await page.getByRole('button', { name: '新建项目' }).click();
      await page.locator('#create-project-name').fill(name);
      await page.locator('[data-panel-id="create-project"]').getByRole('button', { name: '创建空项目' }).click();
      const meta = page.locator('[data-panel-id="project-metadata"]');
      await meta.waitFor();
      await meta.getByRole('button', { name: '稍后填写' }).click();
      await page.getByRole('tab', { name: '所有' }).click();
      const rows = page.locator('.library-projects .library-project__name');
      await expect.poll(() => rows.allTextContents()).toEqual(names.slice(0, n + 1).reverse());
    }
    // Expanding one still shows its files alone, as before.
    await page.locator('.library-projects .library-project__toggle').first().click();
    await expect.poll(() => page.locator('.library-projects .library-project__name').count()).toBe(1);
  });
});
