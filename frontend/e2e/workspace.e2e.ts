// The workspace in the real application (served mode) and Chromium: project
// creation and metadata, imports with duplicate detection, the library's
// drag, copy and rename, deletion, the window's close request and resuming
// the editor. Native dialogs answer from a queued script.
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { afterFirstHealthCheck, queueDialog, reloadHome, sql, toastText, toneRecording } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

type Ctx = ServedPage & { script: string };

const available = await servedAvailable('workspace tests');

async function openApp(): Promise<Ctx> {
  // The library's layout is under test here: the window leaves room for the environment banner
  // (no companion runs) without paging the files.
  return (await openServedPage({ prefix: 'velto-e2e-fixtures-', dialogScript: true, viewport: { width: 1280, height: 960 } })) as Ctx;
}

function writeText(ctx: Ctx, name: string, text: string): string {
  const p = join(ctx.fixtures, name);
  writeFileSync(p, text);
  return p;
}

async function showLibrary(ctx: Ctx): Promise<void> {
  await ctx.page.getByRole('tab', { name: '所有' }).click();
}

const projectRow = (ctx: Ctx, id: string) => ctx.page.locator(`.library-projects [data-library-project-id="${id}"]`);
const fileRow = (ctx: Ctx, id: string) => ctx.page.locator(`.library-file[data-file-id="${id}"]`);
const panel = (ctx: Ctx, id: string) => ctx.page.locator(`[data-panel-id="${id}"]`);
const openFileId = (ctx: Ctx) => ctx.page.locator('.editor-surface').getAttribute('data-open-file-id');

async function expand(ctx: Ctx, projectId: string): Promise<void> {
  await projectRow(ctx, projectId).locator('.library-project__toggle').click();
  await ctx.page.locator(`.library-projects .library-project--expanded[data-library-project-id="${projectId}"]`).waitFor();
}

async function backToLibrary(ctx: Ctx): Promise<void> {
  await ctx.page.getByRole('navigation', { name: '主工作区' }).getByRole('button', { name: '主页' }).click();
  await ctx.page.getByRole('tab', { name: '所有' }).waitFor();
  // The library ignores presses while the workspace is busy (an opening still settling); its project
  // buttons are disabled for as long.
  const action = ctx.page.locator('.library-action-bar button').first();
  if ((await action.count()) > 0) await expect.poll(() => action.isEnabled()).toBe(true);
}

/** Puts the pointer on the element's centre once it stands still and takes events there; returns the point. */
async function pointAt(l: Locator): Promise<{ x: number; y: number }> {
  await l.hover();
  const b = await l.boundingBox();
  if (!b) throw new Error('element not visible');
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

describe.skipIf(!available)('workspace in Chromium', () => {
  describe('project creation and metadata', () => {
    let ctx: Ctx;
    beforeAll(async () => {
      ctx = await openApp();
    });
    afterAll(() => closeServedPage(ctx));

    it('warns about a same-named project, creates "未命名项目" from a blank name and stores the normalised date', async () => {
      await invoke(ctx.page, 'create_empty_project', { name: 'interview' });
      await reloadHome(ctx.page);
      const { page } = ctx;
      await page.getByRole('button', { name: '新建项目' }).click();
      const name = page.locator('#create-project-name');
      await name.fill(' Interview ');
      await expect.poll(() => panel(ctx, 'create-project').textContent()).toContain('已有同名项目「interview」。仍可创建，或使用Interview (2)');
      await page.getByRole('button', { name: 'Interview (2)' }).click();
      expect(await name.inputValue()).toBe('Interview (2)');

      await name.fill('');
      await expect.poll(() => panel(ctx, 'create-project').textContent()).toContain('可先建空项目，或导入首个音频 / 文本文件。');
      await page.getByRole('button', { name: '创建空项目' }).click();

      const meta = panel(ctx, 'project-metadata');
      await meta.waitFor();
      expect(await meta.textContent()).toContain('项目已创建。请填写项目名称与场次信息');
      expect(await panel(ctx, 'create-project').count()).toBe(0);
      expect(await page.locator('#project-metadata-name').inputValue()).toBe('未命名项目');
      const when = page.locator('#project-metadata-recorded_at');
      await when.fill('2024年3月15日');
      await when.press('Tab');
      expect(await when.inputValue()).toBe('2024-03-15');
      await meta.getByRole('button', { name: '保存', exact: true }).click();
      await meta.waitFor({ state: 'detached' });
      expect(sql(ctx, "SELECT name || '|' || recorded_at FROM projects WHERE name = '未命名项目'")).toBe('未命名项目|2024-03-15');
    });
  });

  describe('imports', () => {
    let ctx: Ctx;
    let wav: string;
    let projectId: string;
    beforeAll(async () => {
      ctx = await openApp();
      wav = toneRecording(join(ctx.fixtures, 'tone.wav'), 1);
      projectId = (await invoke<{ id: string }>(ctx.page, 'create_empty_project', { name: '录音项目' })).id;
      await reloadHome(ctx.page);
      await showLibrary(ctx);
      await expand(ctx, projectId);
    });
    afterAll(() => closeServedPage(ctx));

    const fileIds = () => sql(ctx, `SELECT id FROM files WHERE project_id = '${projectId}' ORDER BY created_at_ms`).split('\n').filter(Boolean);

    it('asks about a second copy of the same recording and imports it on "仍要导入"', async () => {
      // The same path is reported by path; a byte-identical copy elsewhere by content.
      queueDialog(ctx, wav);
      await projectRow(ctx, projectId).getByRole('toolbar', { name: '项目操作' }).getByRole('button', { name: '导入音频' }).click();
      await expect.poll(() => openFileId(ctx)).not.toBe('');
      expect(fileIds()).toHaveLength(1);

      await backToLibrary(ctx);
      queueDialog(ctx, wav);
      await projectRow(ctx, projectId).locator('.library-project__row').click({ button: 'right' });
      await ctx.page.getByRole('menuitem', { name: '导入音频' }).click();
      const dialog = panel(ctx, 'duplicate-import');
      await expect.poll(() => dialog.locator('.floating-panel__title').textContent()).toBe('检测到重复导入');
      expect(await dialog.locator('.dialog-body').textContent()).toBe(
        '该文件路径已在当前项目中导入过（「tone」）。再次导入将创建新副本，不会覆盖已有语段或音频。',
      );
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'detached' });

      const copy = join(ctx.fixtures, 'elsewhere.wav');
      copyFileSync(wav, copy);
      queueDialog(ctx, copy);
      await projectRow(ctx, projectId).locator('.library-project__row').click({ button: 'right' });
      await ctx.page.getByRole('menuitem', { name: '导入音频' }).click();
      await expect.poll(() => dialog.locator('.dialog-body').textContent()).toBe(
        '检测到与所选文件内容相同的已有文件（「tone」）。再次导入将创建新副本，不会覆盖已有语段或音频。',
      );
      expect(fileIds()).toHaveLength(1);
      await dialog.getByRole('button', { name: '仍要导入' }).click();
      await expect.poll(() => fileIds().length).toBe(2);
      await expect.poll(() => openFileId(ctx)).toBe(fileIds()[1]);
    });

    it('opens the existing file on "打开已有" and imports nothing', async () => {
      await backToLibrary(ctx);
      await expand(ctx, projectId);
      queueDialog(ctx, wav);
      await projectRow(ctx, projectId).getByRole('toolbar', { name: '项目操作' }).getByRole('button', { name: '导入音频' }).click();
      const dialog = panel(ctx, 'duplicate-import');
      await dialog.getByRole('button', { name: '打开已有' }).click();
      await expect.poll(() => openFileId(ctx)).toBe(fileIds()[0]);
      expect(fileIds()).toHaveLength(2);
    });

    it('asks which recording receives a transcript named like two of them; cancel imports nothing', async () => {
      // A library from before file names were unique: two recordings share a name.
      sql(ctx, `DROP INDEX IF EXISTS idx_files_name_unique; UPDATE files SET name = 'tone' WHERE project_id = '${projectId}';`);
      const srt = writeText(ctx, 'tone.srt', '1\n00:00:00,000 --> 00:00:01,000\n你好\n');
      await backToLibrary(ctx);
      await expand(ctx, projectId);
      queueDialog(ctx, srt);
      await projectRow(ctx, projectId).getByRole('toolbar', { name: '项目操作' }).getByRole('button', { name: '导入转录文本' }).click();
      const dialog = panel(ctx, 'attach-import-target');
      await dialog.waitFor();
      expect(await dialog.locator('.dialog-body p').textContent()).toBe('文件名「tone」匹配到多个音频文件，请选择要替换字幕的目标。');
      expect(await dialog.locator('.dialog-choice').count()).toBe(2);
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'detached' });
      expect(fileIds()).toHaveLength(2);
      expect(sql(ctx, `SELECT COUNT(*) FROM segments s JOIN files f ON f.id = s.file_id WHERE f.project_id = '${projectId}'`)).toBe('0');
    });
  });

  describe('library drag, copy and rename', () => {
    let ctx: Ctx;
    let a: { id: string; files: Array<{ id: string }> };
    let b: { id: string; files: Array<{ id: string }> };
    beforeAll(async () => {
      ctx = await openApp();
      const make = (name: string, file: string) =>
        invoke<{ id: string; files: Array<{ id: string }> }>(ctx.page, 'create_project_from_text', {
          name,
          srcPath: writeText(ctx, file, '第一句。\n第二句。\n'),
        });
      a = await make('甲项目', 'a.txt');
      b = await make('乙项目', 'b.txt');
      await make('丙项目', 'c.txt');
      await reloadHome(ctx.page);
      // The drags below aim at rows: the banner the check may bring must be in place first.
      await afterFirstHealthCheck(ctx.page);
      await showLibrary(ctx);
    });
    afterAll(() => closeServedPage(ctx));

    it('opens a file after a 5 px drag and moves it after 6 px onto another project', async () => {
      const { page } = ctx;
      const fileA = a.files[0]!.id;
      await expand(ctx, a.id);
      let p = await pointAt(fileRow(ctx, fileA).locator('.library-file__open'));
      await page.mouse.down();
      await page.mouse.move(p.x + 5, p.y);
      await page.mouse.up();
      await expect.poll(() => openFileId(ctx)).toBe(fileA);

      await backToLibrary(ctx);
      await expand(ctx, a.id);
      p = await pointAt(fileRow(ctx, fileA).locator('.library-file__open'));
      await page.mouse.down();
      await page.mouse.move(p.x + 6, p.y);
      // Released once the target shows that it takes the drop, as a user would.
      const target = page.locator(`.library-drop-targets [data-library-project-id="${b.id}"]`);
      await expect.poll(async () => (await pointAt(target), await target.getAttribute('class'))).toContain('library-drop-target--active');
      await page.mouse.up();
      await expect.poll(() => sql(ctx, `SELECT project_id FROM files WHERE id = '${fileA}'`)).toBe(b.id);
      expect(await panel(ctx, 'project-file-move').count()).toBe(0);
      // both lists were refreshed
      await expect.poll(() => projectRow(ctx, a.id).textContent()).toContain('暂无文件。');
      await projectRow(ctx, a.id).locator('.library-project__toggle').click(); // collapse: every project shows
      await expect.poll(() => projectRow(ctx, b.id).locator('.library-project__meta').textContent()).toContain('2 个文件');
      await expand(ctx, b.id);
      await expect.poll(() => projectRow(ctx, b.id).locator('.library-file').count()).toBe(2);
    });

    it('copies a file into its own project under a numbered name', async () => {
      const { page } = ctx;
      const fileB = b.files[0]!.id;
      await fileRow(ctx, fileB).click({ button: 'right' });
      await page.getByRole('menuitem', { name: '复制到…' }).click();
      await page.getByRole('menuitem', { name: '乙项目（当前）' }).click();
      const dialog = panel(ctx, 'project-file-copy');
      expect(await dialog.locator('.dialog-body').textContent()).toBe('将「b」复制到「乙项目」？将生成独立副本（语段与托管音频一并复制）。');
      await dialog.getByRole('button', { name: '确认复制' }).click();
      await expect.poll(() => toastText(ctx.page)).toBe('复制完成，已重命名为「b (2)」');
      await expect.poll(() => projectRow(ctx, b.id).locator('.library-file').count()).toBe(3);
    });

    it('refuses a name held in another project and keeps the form', async () => {
      const { page } = ctx;
      const fileB = b.files[0]!.id;
      await fileRow(ctx, fileB).hover();
      await page.getByRole('button', { name: '重命名 b', exact: true }).click();
      const input = page.getByRole('textbox', { name: '文件名称' });
      await input.fill('c');
      await page.getByRole('button', { name: '保存', exact: true }).click();
      await expect.poll(() => toastText(ctx.page)).toBe('该名称已存在。');
      expect(await input.inputValue()).toBe('c');
      expect(sql(ctx, `SELECT name FROM files WHERE id = '${fileB}'`)).toBe('b');
    });
  });

  describe('the library lists every project however the user arrives', () => {
    let ctx: Ctx;
    let a: { id: string; files: Array<{ id: string }> };
    let b: { id: string; files: Array<{ id: string }> };
    beforeAll(async () => {
      ctx = await openApp();
      const make = (name: string, file: string) =>
        invoke<{ id: string; files: Array<{ id: string }> }>(ctx.page, 'create_project_from_text', {
          name,
          srcPath: writeText(ctx, file, '第一句。\n第二句。\n'),
        });
      a = await make('甲项目', 'a.txt');
      b = await make('乙项目', 'b.txt');
      await reloadHome(ctx.page);
      await showLibrary(ctx);
    });
    afterAll(() => closeServedPage(ctx));

    const listed = () =>
      ctx.page.locator('.library-projects [data-library-project-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-library-project-id')).sort());
    const variant = (v: string) => ctx.page.locator(`[data-shell-variant="${v}"]`).waitFor();

    it('after going back from a file (to its hub or home), after a create and after a bundle import', async () => {
      const { page } = ctx;
      // A file opened through the library, then the way back to its project's hub.
      await expand(ctx, a.id);
      await fileRow(ctx, a.files[0]!.id).locator('.library-file__open').click();
      await expect.poll(() => openFileId(ctx)).toBe(a.files[0]!.id);
      await page.getByRole('button', { name: '返回项目文件列表' }).click();
      await variant('hub');
      await expect.poll(listed).toEqual([a.id, b.id].sort());

      // A file opened from 「最近」, then 主页, which closes its project.
      await page.getByRole('tab', { name: '最近' }).click();
      await page.locator(`.ledger-row[data-file-id="${b.files[0]!.id}"] .ledger-row__open`).click();
      await expect.poll(() => openFileId(ctx)).toBe(b.files[0]!.id);
      // The press on the way back folded the editor's sidebar: it is unfolded for 主页.
      const unfold = page.getByRole('button', { name: '展开侧栏' });
      if (await unfold.count()) await unfold.click();
      await backToLibrary(ctx);
      await variant('welcome');
      await expect.poll(listed).toEqual([a.id, b.id].sort());

      // A project created in the dialog opens its hub.
      await page.getByRole('button', { name: '新建项目' }).click();
      await page.locator('#create-project-name').fill('丙项目');
      await page.getByRole('button', { name: '创建空项目' }).click();
      const meta = panel(ctx, 'project-metadata');
      await meta.getByRole('button', { name: '稍后填写' }).click();
      await meta.waitFor({ state: 'detached' });
      await variant('hub');
      const c = sql(ctx, "SELECT id FROM projects WHERE name = '丙项目'");
      await expect.poll(listed).toEqual([a.id, b.id, c].sort());

      // A project brought in by "导入内容包" opens its hub, with another project expanded before.
      const d = await invoke<{ id: string; files: Array<{ id: string }> }>(page, 'project_create_from_audio', {
        name: '丁项目',
        srcPath: toneRecording(join(ctx.fixtures, 'd.wav'), 1),
      });
      const zip = join(ctx.fixtures, 'd.zip');
      queueDialog(ctx, zip);
      await invoke(page, 'export_project_bundle', { projectId: d.id, fileId: d.files[0]!.id, defaultFilename: 'd.zip', segments: [] });
      await invoke(page, 'project_delete', { projectId: d.id });
      await expand(ctx, b.id);
      queueDialog(ctx, zip);
      await page.getByRole('button', { name: '导入内容包' }).click();
      await expect.poll(() => toastText(page)).toBe('已导入内容包');
      const imported = sql(ctx, "SELECT id FROM projects WHERE name = '丁项目'");
      await expect.poll(listed).toEqual([a.id, b.id, c, imported].sort());
    });
  });

  describe('deletion, the close request and resuming the editor', () => {
    let ctx: Ctx;
    beforeAll(async () => {
      ctx = await openApp();
    });
    afterAll(() => closeServedPage(ctx));

    it('deletes the open project from the list and the database', async () => {
      const { page } = ctx;
      const d = await invoke<{ id: string }>(page, 'create_empty_project', { name: '丁项目' });
      await reloadHome(ctx.page);
      await showLibrary(ctx);
      const row = projectRow(ctx, d.id);
      await row.locator('.library-project__row').hover();
      await row.getByRole('button', { name: '项目信息' }).click();
      const meta = panel(ctx, 'project-metadata');
      await meta.waitFor();
      await meta.getByRole('button', { name: '取消' }).click();
      expect(await page.locator('[data-shell-variant="hub"]').count()).toBe(1);

      await row.locator('.library-project__row').hover();
      await row.getByRole('button', { name: '删除项目' }).click();
      const confirm = panel(ctx, 'project-delete');
      expect(await confirm.locator('.dialog-body').textContent()).toBe(
        '确定删除「丁项目」？项目内全部文件、语段与本地音频副本将一并移除，此操作不可撤销。',
      );
      await confirm.getByRole('button', { name: '确认删除' }).click();
      await row.waitFor({ state: 'detached' });
      expect(sql(ctx, `SELECT COUNT(*) FROM projects WHERE id = '${d.id}'`)).toBe('0');
      await page.locator('[data-shell-variant="welcome"]').waitFor();
    });

    it('allows a close request at once with nothing unsaved and no transcription', async () => {
      const r = await fetch(`${ctx.app.origin}/__window/close-request`, {
        method: 'POST',
        headers: { 'X-Velto-Token': ctx.app.token },
      });
      expect(await r.json()).toEqual({ answered: true, allow: true });
      await expect
        .poll(() => (existsSync(ctx.app.logPath) ? readFileSync(ctx.app.logPath, 'utf8') : ''))
        .toMatch(/INFO window close: page answered allow=true/);
    });

    it('"转录" opens the most recently updated file when the last edited one was deleted', async () => {
      const { page } = ctx;
      const p = await invoke<{ id: string; files: Array<{ id: string }> }>(page, 'create_project_from_text', {
        name: '戊项目',
        srcPath: writeText(ctx, 'x.txt', '旧的。\n'),
      });
      const x = p.files[0]!.id;
      await new Promise((r) => setTimeout(r, 20));
      const y = await invoke<{ file_id: string }>(page, 'import_transcript_to_project', {
        projectId: p.id,
        srcPath: writeText(ctx, 'y.txt', '新的。\n'),
        targetFileId: null,
      });
      await reloadHome(ctx.page);
      await showLibrary(ctx);
      await expand(ctx, p.id);
      await fileRow(ctx, x).locator('.library-file__open').click();
      await expect.poll(() => openFileId(ctx)).toBe(x);

      await backToLibrary(ctx);
      await expand(ctx, p.id);
      await fileRow(ctx, x).hover();
      await page.getByRole('button', { name: '删除 x', exact: true }).click();
      await panel(ctx, 'project-file-delete').getByRole('button', { name: '确认删除' }).click();
      await fileRow(ctx, x).waitFor({ state: 'detached' });

      await backToLibrary(ctx);
      await page.getByRole('navigation', { name: '主工作区' }).getByRole('button', { name: '转录' }).click();
      await expect.poll(() => openFileId(ctx)).toBe(y.file_id);
    });
  });
});
