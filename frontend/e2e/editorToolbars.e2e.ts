// The editor screen's toolbars, shortcuts and segment menus in the real
// application (served mode) and Chromium: the compact workbench below a
// 1,024 px track, Enter as first proof, freezing a selection, the frozen
// row's menu, a note of spaces, the top bar's menus, the waveform height
// preference and the waveform's split entry. Results are read back with
// sqlite3.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openFileWith, openLibraryFile, projectWithFile, segments, sql, toneRecording, rowLine } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

type Ctx = ServedPage;

const available = await servedAvailable('editor toolbar tests');

async function openApp(): Promise<Ctx> {
  return openServedPage({ prefix: 'velto-e2e-toolbars-', viewport: { width: 1400, height: 800 } });
}

const line = (ctx: Ctx, i: number) => rowLine(ctx.page, i);
const column = (ctx: Ctx, fileId: string, col: string) =>
  sql(ctx, `SELECT group_concat(${col}, ',') FROM (SELECT ${col} FROM segments WHERE file_id = '${fileId}' ORDER BY idx)`).split(',');
const menuLabels = (ctx: Ctx) =>
  ctx.page.locator('.segment-menu > div > div > .context-menu__entry > .context-menu__item > span:first-child').allTextContents();

describe.skipIf(!available)('editor toolbars, shortcuts and menus in Chromium', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    ctx = await openApp();
  });
  afterAll(() => closeServedPage(ctx));

  it('moves 查找替换 and 拆分/合并/插入/删除 into 编辑 (with 撤销/重做) on a 1,000 px track and back at 1,024 px', async () => {
    const { page } = ctx;
    await openFileWith(ctx, '紧凑布局', segments(80));
    const toolbar = page.getByRole('toolbar', { name: '语段编辑' });
    const group = page.getByRole('group', { name: '转录与编辑' });
    // The track is the window less the sidebar: size the window so the track is exact.
    const setTrack = async (px: number) => {
      const vp = page.viewportSize()!;
      const track = await toolbar.evaluate((el) => el.getBoundingClientRect().width);
      await page.setViewportSize({ width: Math.round(vp.width + px - track), height: vp.height });
      await expect.poll(() => toolbar.evaluate((el) => Math.round(el.getBoundingClientRect().width))).toBe(px);
    };
    const inline = ['规则纠错', '智能改稿', '查找替换', '拆分', '合并', '插入', '删除'];

    await setTrack(1000);
    await expect.poll(() => toolbar.getAttribute('data-compact')).toBe('1');
    for (const name of inline) expect(await group.getByRole('button', { name, exact: true }).count()).toBe(0);
    await expect.poll(() => group.getByRole('button', { name: '自动转录' }).count()).toBe(1);
    await page.getByRole('button', { name: '编辑菜单' }).click();
    const menu = page.getByRole('menu', { name: '编辑菜单' });
    // The menu also carries undo and redo, which the wide layout leaves to the footer.
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual([...inline, '撤销', '重做']);
    await page.screenshot({ path: '/tmp/i38d-shots/compact.png' });
    // Choosing an entry closes the menu first; 插入 adds a row.
    await menu.getByRole('menuitem', { name: '插入' }).click();
    await expect.poll(() => menu.count()).toBe(0);
    await expect.poll(() => page.locator('.editor-footer__end').textContent()).toContain('81 条语段');

    await setTrack(1024);
    await expect.poll(() => toolbar.getAttribute('data-compact')).toBe('0');
    for (const name of inline) expect(await group.getByRole('button', { name, exact: true }).count()).toBe(1);
    expect(await page.getByRole('button', { name: '编辑菜单' }).count()).toBe(0);
    await page.setViewportSize({ width: 1400, height: 800 });
  });

  it('marks three segments first-proofed with Enter three times and ends three rows further down', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '一校', segments(80));
    await line(ctx, 10).click();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await expect.poll(() => column(ctx, fileId, 'text_stage').slice(9, 14)).toEqual([
      'auto_transcribe',
      'first_proof',
      'first_proof',
      'first_proof',
      'auto_transcribe',
    ]);
    expect(await page.locator('.cm-line.cm-transcript-primary-line').textContent()).toMatch(/^段13/);
    // The text itself is untouched: Enter never splits a row.
    expect(sql(ctx, `SELECT COUNT(*) FROM segments WHERE file_id = '${fileId}'`)).toBe('80');
  });

  it('freezes three selected rows with Ctrl+Shift+F; a frozen row offers only unfreezing and the note', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '冻结', segments(80));
    await line(ctx, 2).click();
    await line(ctx, 4).click({ modifiers: ['Shift'] });
    await page.keyboard.press('Control+Shift+F');
    await expect.poll(() => column(ctx, fileId, 'frozen').slice(0, 6)).toEqual(['0', '0', '1', '1', '1', '0']);

    await line(ctx, 7).click();
    await line(ctx, 3).click({ button: 'right' });
    await page.locator('.segment-menu').waitFor();
    expect(await menuLabels(ctx)).toEqual(['解冻语段', '添加备注…']);
    await page.screenshot({ path: '/tmp/i38d-shots/frozen-menu.png' });
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.segment-menu').count()).toBe(0);

    // A plain row offers the structure entries and the appearance submenu.
    await line(ctx, 7).click({ button: 'right' });
    await page.locator('.segment-menu').waitFor();
    expect(await menuLabels(ctx)).toEqual(['冻结语段', '添加备注…', '标记一校', '标记定稿', '与上一条合并', '与下一条合并', '删除', '文本外观']);
    await page.locator('.segment-menu [data-menu-key="markFinalized"]').click();
    await expect.poll(() => column(ctx, fileId, 'text_stage')[7]).toBe('finalized');
  });

  it('saves a note from the menu and clears it with a note of spaces', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '备注', segments(20, (i) => (i === 5 ? { annotation: '待核对人名' } : {})));
    const dialog = page.locator('[data-panel-id="segment-annotation"]');
    await line(ctx, 5).click({ button: 'right' });
    await page.locator('.segment-menu [data-menu-key="editAnnotation"]').click();
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('编辑备注');
    expect(await dialog.textContent()).toContain('语段 6 · 0:10 – 0:11');
    expect(await dialog.getByRole('textbox', { name: '备注内容' }).inputValue()).toBe('待核对人名');
    await dialog.getByRole('textbox', { name: '备注内容' }).fill('    ');
    await dialog.getByRole('button', { name: '保存' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => sql(ctx, `SELECT '[' || annotation || ']' FROM segments WHERE file_id = '${fileId}' AND idx = 5`)).toBe('[]');

    // Ctrl+N opens the same dialog for the selected row, now without a note.
    await line(ctx, 6).click();
    await page.keyboard.press('Control+N');
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('添加备注');
    await dialog.getByRole('textbox', { name: '备注内容' }).fill(' 引用来源 ');
    await dialog.getByRole('button', { name: '保存' }).click();
    await expect.poll(() => sql(ctx, `SELECT annotation FROM segments WHERE file_id = '${fileId}' AND idx = 6`)).toBe('引用来源');
  });

  it('opens the export menu, closes it with Escape, and opens 设置 from the toolbar', async () => {
    const { page } = ctx;
    await openFileWith(ctx, '菜单', segments(5));
    await page.getByRole('button', { name: '导出' }).click();
    const menu = page.getByRole('menu', { name: '导出' });
    expect(await menu.getByRole('menuitem').allTextContents()).toEqual([
      '导出 TXT',
      '导出 SRT',
      '定稿模式…',
      '交付导出 Word…',
      '导出内容包（zip）…',
      '导出诊断包（zip）',
    ]);
    await page.screenshot({ path: '/tmp/i38d-shots/export-menu.png' });
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);
    await page.getByRole('button', { name: '导入' }).click();
    expect(await page.getByRole('menu', { name: '导入' }).getByRole('menuitem').allTextContents()).toEqual(['导入音频', '导入字幕…', '导入内容包（zip）']);
    await page.locator('.editor-toolbar').getByRole('button', { name: '设置', exact: true }).click();
    await page.locator('[data-panel-id="environment-v3"]').waitFor();
    expect(await page.getByRole('menu', { name: '导入' }).count()).toBe(0);
  });

  it('stores a waveform height of "300" as 280 with the open editor following at once; the waveform menu splits at the pointer', async () => {
    const { page } = ctx;
    const audio = toneRecording(join(ctx.fixtures, 'tone.wav'), 6, 220);
    const three = segments(3, (i) => ({ end_sec: i * 2 + 2 }));
    const { projectId, fileId } = await projectWithFile(ctx, '波形高度', three, { audio });
    await openLibraryFile(page, projectId, fileId);
    const pane = page.locator('.editor-waveform');
    await pane.waitFor();
    const height = () => pane.evaluate((el) => Math.round(el.getBoundingClientRect().height));
    const before = await height();

    await page.keyboard.press('Control+Comma');
    const panel = page.locator('[data-panel-id="environment-v3"]');
    await panel.waitFor();
    await panel.locator('.env-nav__item', { hasText: '偏好设置' }).click();
    const field = panel.getByLabel(/^波形高度/);
    await field.fill('300');
    await field.press('Enter');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('velto.p1.waveformHeightPx'))).toBe('280');
    expect(await field.inputValue()).toBe('280');
    await expect.poll(height).toBeGreaterThan(before + 40);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    // A right click on the waveform inside a row offers the split at the pointer.
    const box = (await page.locator('.waveform-host-layer').boundingBox())!;
    await page.mouse.click(box.x + box.width * 0.4, box.y + box.height / 2, { button: 'right' });
    await page.locator('.segment-menu').waitFor();
    expect(await menuLabels(ctx)).toContain('在指针时间拆分');
    await page.locator('.segment-menu [data-menu-key="splitAtPointer"]').click();
    await expect.poll(() => page.locator('.editor-footer__end').textContent()).toContain('4 条语段');
  });
});
