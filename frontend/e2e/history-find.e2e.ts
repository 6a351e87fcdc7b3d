// The editor's ways back and across, in Chromium against the served mode:
// replace all saves once and leaves frozen text alone, a restored history
// version comes back as a new edit-log row with undo emptied, and a reopened
// file brings back its selected segment and zoom.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { autosaved, openLibraryFile, projectWithFile, rowText, savedTexts as texts, segment, sql, toneRecording, type SegmentDto } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

type Ctx = ServedPage;

const available = await servedAvailable('history and find');

async function openApp(): Promise<Ctx> {
  return openServedPage({ prefix: 'velto-e2e-history-' });
}

/** Rows holding `texts`, with uids "s0", "s1", … */
const rows = (texts: string[]): SegmentDto[] => texts.map((text, i) => segment(i, { uid: `s${i}`, text }));

/** A project with one file holding `segs` (a text file, or a recording of `audioSec`); not opened. */
function project(ctx: Ctx, name: string, segs: SegmentDto[], audioSec = 0): Promise<{ projectId: string; fileId: string }> {
  const audio = audioSec > 0 ? toneRecording(join(ctx.fixtures, `${name}.wav`), audioSec) : undefined;
  return projectWithFile(ctx, name, segs, { audio });
}

const logCount = (ctx: Ctx, projectId: string, kind: string) => Number(sql(ctx, `SELECT COUNT(*) FROM edit_log WHERE project_id = '${projectId}' AND kind = '${kind}'`));
const lineTexts = (ctx: Ctx) => ctx.page.locator('.cm-line').allTextContents();
const primaryLine = (ctx: Ctx) => ctx.page.locator('.cm-line.cm-transcript-primary-line').textContent();

describe.skipIf(!available)('history, find and the remembered view', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    ctx = await openApp();
  });
  afterAll(() => closeServedPage(ctx));

  it('replace all saves once and never touches a frozen segment', async () => {
    const { page } = ctx;
    const { projectId, fileId } = await project(ctx, '查找', rows(['aa aa', 'xaa', '冻结 aa', 'none']));
    sql(ctx, `UPDATE segments SET frozen = 1 WHERE file_id = '${fileId}' AND idx = 2`);
    await openLibraryFile(page, projectId, fileId, 4);
    const savesBefore = logCount(ctx, projectId, 'save_segments');

    await page.locator('.cm-line').first().click();
    await page.keyboard.press('Control+f');
    const find = page.locator('#find-replace-find-input');
    await find.waitFor();
    await find.fill('aa');
    // The search waits for the typing to pause.
    await expect.poll(() => page.locator('.find-replace__status').textContent()).toBe('第 1/3 处 · 点击行定位语段');
    await page.screenshot({ path: join(tmpdir(), 'velto-find-panel.png') });
    await page.locator('#find-replace-replace-input').fill('b');
    await page.getByRole('button', { name: '全部替换…' }).click();
    await expect.poll(() => page.locator('.find-replace__intro').textContent()).toBe('将替换 3 处「aa」→「b」。确认后将自动保存；「aa」只由拉丁字母组成，这类词对不纳入纠错记忆。');
    await page.screenshot({ path: join(tmpdir(), 'velto-find-preview.png') });
    await page.getByRole('button', { name: '确认替换并保存' }).click();

    await expect.poll(() => page.locator('#find-replace-find-input').count()).toBe(0);
    await expect.poll(() => texts(ctx, fileId)).toBe('b b|xb|冻结 aa|none');
    expect(await lineTexts(ctx)).toEqual(['b b', 'xb', '冻结 aa', 'none']);
    await page.waitForTimeout(2500);
    expect(logCount(ctx, projectId, 'save_segments')).toBe(savesBefore + 1);
    expect(sql(ctx, `SELECT frozen FROM segments WHERE file_id = '${fileId}' AND idx = 2`)).toBe('1');

    // One undo step takes the whole replacement back.
    await page.getByRole('button', { name: '撤销', exact: true }).click();
    expect(await lineTexts(ctx)).toEqual(['aa aa', 'xaa', '冻结 aa', 'none']);
  });

  it('restores a saved version as a new history row, and undo has nothing left', async () => {
    const { page } = ctx;
    const { projectId, fileId } = await project(ctx, '历史', rows(['第一句。', '第二句。', '第三句。']));
    const firstSave = sql(ctx, `SELECT MAX(id) FROM edit_log WHERE project_id = '${projectId}'`);
    await openLibraryFile(page, projectId, fileId, 3);

    await page.locator('.cm-line').nth(1).click();
    await page.keyboard.press('End');
    await page.keyboard.type('改过');
    await expect.poll(() => texts(ctx, fileId)).toBe('第一句。|第二句。改过|第三句。');
    await autosaved(page);

    await page.getByRole('button', { name: '编辑历史' }).click();
    const row = page.locator(`.edit-history__row[data-edit-log-id="${firstSave}"]`);
    await row.waitFor();
    expect(await page.locator('.edit-history__row').first().locator('.edit-history__headline').textContent()).toBe('语段 2：「第二句。」→「第二句。改过」');
    await page.screenshot({ path: join(tmpdir(), 'velto-history-list.png') });
    await row.getByRole('button', { name: '恢复此版本' }).click();
    const confirm = page.locator('[data-panel-id="restore-edit-log-confirm-v3"]');
    await confirm.waitFor();
    await confirm.getByRole('button', { name: '确认恢复' }).click();
    await expect.poll(() => confirm.count()).toBe(0);

    await expect.poll(() => lineTexts(ctx)).toEqual(['第一句。', '第二句。', '第三句。']);
    expect(texts(ctx, fileId)).toBe('第一句。|第二句。|第三句。');
    expect(logCount(ctx, projectId, 'restore_from_edit_log')).toBe(1);
    // The list reloaded with the restore on top.
    await expect.poll(() => page.locator('.edit-history__row').first().getAttribute('data-edit-log-id')).toBe(
      sql(ctx, `SELECT MAX(id) FROM edit_log WHERE project_id = '${projectId}'`),
    );

    await page.getByRole('button', { name: '撤销', exact: true }).click();
    await page.locator('.cm-line').first().click();
    await page.keyboard.press('Control+z');
    await page.waitForTimeout(300);
    expect(await lineTexts(ctx)).toEqual(['第一句。', '第二句。', '第三句。']);
  });

  it('a reopened file comes back at its selected segment and its own zoom', async () => {
    const { page } = ctx;
    const segs = rows(Array.from({ length: 20 }, (_, i) => rowText(i)));
    const a = await project(ctx, '视图甲', segs, 45);
    const b = await project(ctx, '视图乙', segs, 45);
    const storedZoom = () => page.evaluate(() => Number(localStorage.getItem('velto.p1.waveformPxPerSec')));
    const zoomIn = page.getByRole('button', { name: '放大', exact: true });
    const zoomOut = page.getByRole('button', { name: '缩小', exact: true });

    await openLibraryFile(page, a.projectId, a.fileId, 20);
    await expect.poll(() => zoomIn.isEnabled()).toBe(true);
    await page.locator('.cm-line').filter({ hasText: /^段12/ }).click();
    await expect.poll(() => primaryLine(ctx)).toMatch(/^段12/);
    await zoomIn.click();
    await zoomIn.click();
    await page.waitForTimeout(400);
    const zoomA = await storedZoom();
    await page.getByRole('button', { name: '返回项目文件列表' }).click();
    const saved = await page.evaluate((id) => JSON.parse(localStorage.getItem(`velto:file-view-state:v1:${id}`) ?? 'null'), a.fileId);
    expect(saved).toMatchObject({ selectedSegmentUid: 's12' });
    expect(saved.layoutPxPerSec).toBeCloseTo(zoomA, 1);

    await openLibraryFile(page, b.projectId, b.fileId, 20);
    await expect.poll(() => zoomOut.isEnabled()).toBe(true);
    await zoomOut.click();
    await zoomOut.click();
    await zoomOut.click();
    await page.waitForTimeout(400);
    expect(Math.abs((await storedZoom()) - zoomA)).toBeGreaterThan(1);
    await page.getByRole('button', { name: '返回项目文件列表' }).click();

    // A reload is a restart: only local storage remembers.
    await openLibraryFile(page, a.projectId, a.fileId, 20);
    await expect.poll(() => primaryLine(ctx)).toMatch(/^段12/);
    await expect.poll(() => storedZoom()).toBeCloseTo(zoomA, 1);
    await page.waitForTimeout(1500);
    expect(await primaryLine(ctx)).toMatch(/^段12/);
    await page.screenshot({ path: join(tmpdir(), 'velto-view-restore.png') });
  });

  it('a reopened long file shows its selected segment in the middle of the transcript, not rows away', async () => {
    const { page } = ctx;
    const segs = rows(Array.from({ length: 300 }, (_, i) => rowText(i)));
    const { projectId, fileId } = await project(ctx, '视图长', segs);
    await openLibraryFile(page, projectId, fileId, 300);
    await page.evaluate(() => (window as unknown as { __veltoSegmentProbe: { select(i: number): boolean } }).__veltoSegmentProbe.select(150));
    await page.locator('.cm-line').filter({ hasText: /^段152/ }).click();
    await expect.poll(() => primaryLine(ctx)).toMatch(/^段152/);
    await page.waitForTimeout(400);
    await page.getByRole('button', { name: '返回项目文件列表' }).click();

    await openLibraryFile(page, projectId, fileId, 300);
    await expect.poll(() => primaryLine(ctx)).toMatch(/^段152/);
    // Where the row sits in the scroller, against the scroller's middle, in row heights.
    const offCentre = () =>
      page.evaluate(() => {
        const s = document.querySelector('.cm-scroller')!.getBoundingClientRect();
        const r = document.querySelector('.cm-line.cm-transcript-primary-line')!.getBoundingClientRect();
        return Math.abs(r.top + r.height / 2 - (s.top + s.height / 2)) / r.height;
      });
    await expect.poll(offCentre).toBeLessThan(0.6);
  });
});
