// Content bundles and transcript attaches in the real application (served
// mode) and Chromium: the notice of replaced segments with its way back, a
// project bundle that brings a deleted project back, and an import whose two
// same-named files can only be renamed. Native dialogs answer from a queued
// script; data is prepared through the page's command bridge.
import { writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { activityFeed, fixedUid, queueDialog, reloadHome, saveSegments, segments, sql, toastText, toneRecording } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('bundle tests');

let ctx: ServedPage;
let page: Page;

const wav = (name: string, freq: number) => toneRecording(join(ctx.fixtures, name), 1, freq);

function srt(name: string, cues: number): string {
  const p = join(ctx.fixtures, name);
  const pad = (n: number) => String(n).padStart(2, '0');
  writeFileSync(p, Array.from({ length: cues }, (_, i) => `${i + 1}\n00:00:${pad(i)},000 --> 00:00:${pad(i)},900\n第${i + 1}句\n`).join('\n'));
  return p;
}

const oldSegments = (n: number) => segments(n, (i) => ({ uid: fixedUid(i), start_sec: i * 0.05, end_sec: i * 0.05 + 0.05, text: `旧语段${i + 1}` }));

interface Detail {
  id: string;
  files: Array<{ id: string; name: string }>;
}

async function openProjectInLibrary(projectId: string): Promise<void> {
  await page.getByRole('tab', { name: '所有' }).click();
  const row = page.locator(`.library-projects [data-library-project-id="${projectId}"]`);
  await row.locator('.library-project__toggle').click();
  await page.locator(`.library-projects .library-project--expanded[data-library-project-id="${projectId}"]`).waitFor();
}

const toast = () => toastText(page);
const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`);

describe.skipIf(!available)('bundles and attaches in Chromium', () => {
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-bundles-', dialogScript: true });
    page = ctx.page;
  });
  afterAll(() => closeServedPage(ctx));

  it('says where the segments went when a transcript replaces them, and the edit log brings them back', async () => {
    const project = await invoke<Detail>(page, 'project_create_from_audio', { name: '访谈项目', srcPath: wav('interview.wav', 440) });
    const file = project.files[0]!;
    expect(file.name).toBe('interview');
    await saveSegments(page, file.id, oldSegments(18));
    await reloadHome(page);
    await openProjectInLibrary(project.id);

    queueDialog(ctx, srt('interview.srt', 8));
    await page.locator(`[data-library-project-id="${project.id}"]`).getByRole('toolbar', { name: '项目操作' }).getByRole('button', { name: '导入转录文本' }).click();
    const notice = '已用「interview.srt」替换「interview」的 18 条语段；可在「编辑历史」中恢复（「导入转录稿前的语段（18）」）。';
    await expect.poll(toast).toBe(notice);
    expect(sql(ctx, `SELECT count(*) FROM segments WHERE file_id = '${file.id}'`)).toBe('8');
    expect((await activityFeed(page))[0]).toMatchObject({ variant: 'warning', kind: 'edit_history', message: notice, fileId: file.id, actionKind: 'open-file' });

    const row = sql(ctx, `SELECT id FROM edit_log WHERE detail LIKE '%导入转录稿前的语段（18）%'`);
    await invoke(page, 'file_restore_segments_from_edit_log', { fileId: file.id, editLogId: Number(row) });
    expect(sql(ctx, `SELECT count(*) || '|' || min(text) FROM segments WHERE file_id = '${file.id}'`)).toBe('18|旧语段1');
  });

  it('brings a deleted project back from its bundle through "导入内容包"', async () => {
    const project = await invoke<Detail>(page, 'project_create_from_audio', { name: '讲座存档', srcPath: wav('lecture.wav', 550) });
    const file = project.files[0]!;
    const zip = join(ctx.fixtures, 'lecture.zip');
    queueDialog(ctx, zip);
    await invoke(page, 'export_project_bundle', { projectId: project.id, fileId: file.id, defaultFilename: 'lecture.zip', segments: oldSegments(3) });
    await invoke(page, 'project_delete', { projectId: project.id });
    expect(sql(ctx, "SELECT count(*) FROM projects WHERE name = '讲座存档'")).toBe('0');

    await reloadHome(page);
    queueDialog(ctx, zip);
    await page.getByRole('button', { name: '导入内容包' }).click();
    await expect.poll(toast).toBe('已导入内容包');
    expect(sql(ctx, "SELECT count(*) FROM projects WHERE name = '讲座存档'")).toBe('1');
    expect(sql(ctx, "SELECT count(*) FROM segments s JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id WHERE p.name = '讲座存档'")).toBe('3');
  });

  it('offers only renaming for two same-named incoming files', async () => {
    // Two projects whose files share a name, as a library without the unique-name rule would export them.
    const a = await invoke<Detail>(page, 'project_create_from_audio', { name: '甲', srcPath: wav('a.wav', 300) });
    const b = await invoke<Detail>(page, 'project_create_from_audio', { name: '乙', srcPath: wav('b.wav', 350) });
    sql(ctx, `DROP INDEX idx_files_name_unique; UPDATE files SET name = '同名录音' WHERE id IN ('${a.files[0]!.id}', '${b.files[0]!.id}')`);
    const zip = join(ctx.fixtures, 'library.zip');
    queueDialog(ctx, zip);
    await invoke(page, 'export_library_bundle', { defaultFilename: 'library.zip', overrideProjectId: null, overrideFileId: null, overrideSegments: [] });
    for (const p of sql(ctx, 'SELECT id FROM projects').split('\n')) await invoke(page, 'project_delete', { projectId: p });
    sql(ctx, 'CREATE UNIQUE INDEX idx_files_name_unique ON files(name)');

    await reloadHome(page);
    queueDialog(ctx, zip);
    await page.getByRole('button', { name: '导入内容包' }).click();
    const dialog = panel('bundle-import-name-conflict');
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('2 个文件名与库内或包内冲突。');
    expect(await dialog.getByRole('button', { name: '全部覆盖' }).isDisabled()).toBe(true);
    const selects = dialog.getByRole('combobox', { name: '处理方式' });
    expect(await selects.count()).toBe(2);
    for (const s of await selects.all()) expect(await s.locator('option').allTextContents()).toEqual(['重命名导入项']);
    const names = dialog.getByRole('textbox', { name: '新名称' });
    expect(await dialog.getByRole('button', { name: '确认导入' }).isDisabled()).toBe(false);
    await names.first().fill('   ');
    expect(await dialog.getByRole('button', { name: '确认导入' }).isDisabled()).toBe(true);
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-bundle-conflicts.png') });
    await dialog.getByRole('button', { name: '全部按建议重命名' }).click();
    await dialog.getByRole('button', { name: '确认导入' }).click();
    await dialog.waitFor({ state: 'detached' });
    // The two projects of the earlier tests travel in the library bundle too.
    await expect.poll(toast).toBe('已导入整库包（4 个项目）');
    expect(sql(ctx, "SELECT count(DISTINCT name) FROM files WHERE name LIKE '同名录音%'")).toBe('2');
  });
});
