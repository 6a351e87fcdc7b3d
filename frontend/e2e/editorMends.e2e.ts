// The served mode without a display, as a new user meets it in Chromium:
// files picked with the browser's own file choice and uploaded, saved files
// downloaded, the recording fetched by its address, undo that only ever
// restores the workspace's own steps, typing after 插入, honest texts and the
// transcript's type. Then the editor's mends: typing lands where the user
// looks (find panel, a reopened file), splits keep words and never overlap,
// undo keeps the stage, the close gate's promise, the waveform's wheel and
// fit, the rows' hover and hatch, and the frame's toasts and counts.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { autosaved, openFileWith, queueDialog, rowText, savedTexts, segments, sql, swellingRecording, toneRecording } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

type Ctx = ServedPage & { tmp: string };

const available = await servedAvailable('editor mends');

// No display and no dialog script: every picker goes through the page.
const HEADLESS_ENV = { DISPLAY: '', WAYLAND_DISPLAY: '', VELTO_DIALOG_SCRIPT: '' };

async function openApp(): Promise<Ctx> {
  const s = await openServedPage({ prefix: 'velto-e2e-mends-', env: HEADLESS_ENV });
  return { ...s, tmp: join(s.root, 'tmp') };
}

/** Uploads and downloads still under the data root's tmp/. */
function dialogLeftovers(ctx: Ctx): string[] {
  if (!existsSync(ctx.tmp)) return [];
  return readdirSync(ctx.tmp).filter((n) => n.startsWith('velto-dialog-'));
}

const sha256 = (path: string) => createHash('sha256').update(readFileSync(path)).digest('hex');

/** A one-sheet workbook with inline-string cells, as spreadsheet programs write them. */
function xlsx(ctx: Ctx, name: string, rows: string[][]): string {
  const out = join(ctx.fixtures, name);
  const script = `
import json, sys, zipfile
from xml.sax.saxutils import escape
rows = json.loads(sys.argv[2])
def col(i): return chr(ord('A') + i)
sheet = ''.join('<row r="%d">%s</row>' % (r + 1, ''.join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>' % (col(c), r + 1, escape(v)) for c, v in enumerate(row) if v)) for r, row in enumerate(rows))
parts = {
 '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
 '_rels/.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
 'xl/workbook.xml': '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
 'xl/_rels/workbook.xml.rels': '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
 'xl/worksheets/sheet1.xml': '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' + sheet + '</sheetData></worksheet>',
}
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
  for n, b in parts.items(): z.writestr(n, b)
`;
  execFileSync('python3', ['-c', script, out, JSON.stringify(rows)]);
  return out;
}

const panel = (ctx: Ctx, id: string) => ctx.page.locator(`[data-panel-id="${id}"]`);

const insertButton = (ctx: Ctx) => ctx.page.getByRole('toolbar', { name: '语段编辑' }).getByRole('button', { name: '插入', exact: true });
const line = (ctx: Ctx, i: number) => ctx.page.locator('.cm-line').nth(i);
const footerCount = (ctx: Ctx) => ctx.page.locator('.editor-footer__end').textContent();
const liveTexts = (ctx: Ctx) => ctx.page.locator('.cm-line').allTextContents();

describe.skipIf(!available)('served mode without a display', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    ctx = await openApp();
  });
  afterAll(() => closeServedPage(ctx));

  it('creates a project from a recording chosen in the browser, and a cancel changes nothing', async () => {
    const { page } = ctx;
    const wav = toneRecording(join(ctx.fixtures, '访谈录音.wav'), 120);
    const projectsBefore = sql(ctx, 'SELECT COUNT(*) FROM projects');

    await page.getByRole('button', { name: '新建项目' }).click();
    await page.locator('#create-project-name').fill('上传的项目');
    let chooser = page.waitForEvent('filechooser');
    await panel(ctx, 'create-project').getByRole('button', { name: '导入音频' }).click();
    await (await chooser).setFiles([]);
    const dialog = panel(ctx, 'page-file-dialog');
    // The browser's choice sent no file: the dialog is answered as cancelled.
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => panel(ctx, 'create-project').getByRole('button', { name: '导入音频' }).isEnabled()).toBe(true);
    expect(sql(ctx, 'SELECT COUNT(*) FROM projects')).toBe(projectsBefore);
    expect(dialogLeftovers(ctx)).toEqual([]);

    chooser = page.waitForEvent('filechooser');
    await panel(ctx, 'create-project').getByRole('button', { name: '导入音频' }).click();
    const fc = await chooser;
    expect(fc.isMultiple()).toBe(false);
    expect(await fc.element().getAttribute('accept')).toContain('.wav');
    await fc.setFiles(wav);
    await panel(ctx, 'project-metadata').waitFor({ timeout: 30_000 });
    expect(sql(ctx, "SELECT f.name FROM files f JOIN projects p ON p.id = f.project_id WHERE p.name = '上传的项目'")).toBe('访谈录音');
    expect(sql(ctx, "SELECT import_content_sha256 FROM files WHERE name = '访谈录音'")).toBe(sha256(wav));
    expect(dialogLeftovers(ctx)).toEqual([]);
    await panel(ctx, 'project-metadata').getByRole('button', { name: '稍后填写' }).click();
  });

  it('closing the only tab while a picker waits leaves no command waiting behind it', async () => {
    const { page, app } = ctx;
    const projectsBefore = sql(ctx, 'SELECT COUNT(*) FROM projects');
    await page.goto('about:blank');
    const solo = await ctx.browser.context.newPage();
    await solo.setViewportSize({ width: 1280, height: 800 });
    await solo.goto(app.url);
    await solo.waitForSelector('[data-app-frame]');
    await solo.getByRole('button', { name: '新建项目' }).click();
    await solo.locator('#create-project-name').fill('关掉的页面');
    const chooser = solo.waitForEvent('filechooser');
    await solo.locator('[data-panel-id="create-project"]').getByRole('button', { name: '导入音频' }).click();
    await chooser;
    await solo.locator('[data-panel-id="page-file-dialog"]').waitFor();
    await solo.close();
    // A command that runs on the same serial thread as the picker answers.
    const res = await fetch(`${app.origin}/__ipc/app_version`, { method: 'POST', headers: { 'X-Velto-Token': app.token } });
    expect(res.status).toBe(200);
    const pending = await (await fetch(`${app.origin}/__dialog/pending`, { headers: { 'X-Velto-Token': app.token } })).json();
    expect(pending.dialogs).toEqual([]);
    expect(sql(ctx, 'SELECT COUNT(*) FROM projects')).toBe(projectsBefore);
    expect(dialogLeftovers(ctx)).toEqual([]);
    await page.goto(app.url);
    await page.waitForSelector('[data-app-frame]');
  });

  it('imports an SRT transcript and a glossary workbook through the same choice', async () => {
    const { page } = ctx;
    const srt = join(ctx.fixtures, '讲座.srt');
    writeFileSync(srt, '1\n00:00:00,000 --> 00:00:01,500\n第一句。\n\n2\n00:00:02,000 --> 00:00:03,000\n第二句。\n');
    await page.getByRole('button', { name: '新建项目' }).click();
    await page.locator('#create-project-name').fill('字幕项目');
    const chooser = page.waitForEvent('filechooser');
    await panel(ctx, 'create-project').getByRole('button', { name: '导入文本' }).click();
    await (await chooser).setFiles(srt);
    await panel(ctx, 'project-metadata').waitFor({ timeout: 15_000 });
    await panel(ctx, 'project-metadata').getByRole('button', { name: '稍后填写' }).click();
    expect(sql(ctx, "SELECT group_concat(text, '|') FROM segments s JOIN files f ON f.id = s.file_id WHERE f.name = '讲座'")).toBe('第一句。|第二句。');
    expect(dialogLeftovers(ctx)).toEqual([]);

    const workbook = xlsx(ctx, '术语表.xlsx', [
      ['term', 'domain'],
      ['口述史', '历史'],
      ['田野调查', ''],
    ]);
    const glossaryChooser = page.waitForEvent('filechooser');
    const imported = page.evaluate(() => window.__VELTO_BRIDGE__!.invoke('glossary_import_from_file'));
    await (await glossaryChooser).setFiles(workbook);
    expect(await imported).toMatchObject({ added: 2 });
    expect(sql(ctx, "SELECT group_concat(term, '|') FROM (SELECT term FROM glossary_terms ORDER BY id)")).toBe('口述史|田野调查');
    expect(dialogLeftovers(ctx)).toEqual([]);
  });

  it('downloads what export_text_file wrote under its suggested name and keeps nothing', async () => {
    const { page } = ctx;
    const body = '第一行\r\n第二行 ✓\n';
    const download = page.waitForEvent('download');
    const reply = await invoke<string | null>(page, 'export_text_file', { defaultFilename: '访谈 文稿.txt', content: body });
    expect(reply).toMatch(/访谈 文稿\.txt$/);
    const d = await download;
    expect(d.suggestedFilename()).toBe('访谈 文稿.txt');
    expect(readFileSync((await d.path())!, 'utf8')).toBe(body);
    await expect.poll(() => dialogLeftovers(ctx)).toEqual([]);
  });

  it('refuses uploads without the token and writes nothing; a path in the name is dropped', async () => {
    const { page, app } = ctx;
    // The browser's choice stays open while the files come from elsewhere.
    const chooser = page.waitForEvent('filechooser');
    const picked = page.evaluate(() => window.__VELTO_BRIDGE__!.invoke('pick_audio_path'));
    await chooser;
    const dialog = panel(ctx, 'page-file-dialog');
    await dialog.waitFor();
    await page.screenshot({ path: join(tmpdir(), 'velto-mends-dialog.png') });
    const pending = (await (await fetch(`${app.origin}/__dialog/pending`, { headers: { 'X-Velto-Token': app.token } })).json()) as {
      dialogs: Array<{ id: string }>;
    };
    const id = pending.dialogs[0]!.id;
    const form = () => {
      const f = new FormData();
      f.append('file', new Blob(['RIFF']), '../../x.wav');
      return f;
    };
    const refused = await fetch(`${app.origin}/__dialog/${id}/files`, { method: 'POST', body: form() });
    expect(refused.status).toBe(401);
    expect(dialogLeftovers(ctx)).toEqual([]);
    const accepted = await fetch(`${app.origin}/__dialog/${id}/files`, { method: 'POST', body: form(), headers: { 'X-Velto-Token': app.token } });
    expect(accepted.status).toBe(200);
    const path = (await picked) as string;
    expect(path.endsWith('/x.wav')).toBe(true);
    expect(path.startsWith(`${ctx.tmp}/velto-dialog-`)).toBe(true);
    await expect.poll(() => dialog.count()).toBe(0);
    // Handed to the page; the next dialog releases it.
    expect(existsSync(path)).toBe(true);
    const nextChooser = page.waitForEvent('filechooser');
    const next = page.evaluate(() => window.__VELTO_BRIDGE__!.invoke('pick_audio_path'));
    await nextChooser;
    await dialog.waitFor();
    expect(existsSync(path)).toBe(false);
    await dialog.getByRole('button', { name: '取消' }).click();
    expect(await next).toBeNull();
    expect(dialogLeftovers(ctx)).toEqual([]);
  });

  it('refuses a zero-byte recording with its own text and shows a long error whole', async () => {
    const { page } = ctx;
    const empty = join(ctx.fixtures, '空.wav');
    writeFileSync(empty, '');
    const before = sql(ctx, 'SELECT COUNT(*) FROM files');
    const projectDirs = () => (existsSync(join(ctx.tmp, '..', 'projects')) ? readdirSync(join(ctx.tmp, '..', 'projects')).length : 0);
    const dirsBefore = projectDirs();
    await page.getByRole('button', { name: '新建项目' }).click();
    const chooser = page.waitForEvent('filechooser');
    await panel(ctx, 'create-project').getByRole('button', { name: '导入音频' }).click();
    await (await chooser).setFiles(empty);
    await expect.poll(() => page.locator('.toast__message').textContent()).toBe('音频文件为空（0 字节），无法导入。');
    expect(sql(ctx, 'SELECT COUNT(*) FROM files')).toBe(before);
    expect(projectDirs()).toBe(dirsBefore);
    expect(dialogLeftovers(ctx)).toEqual([]);

    // A long failure text (a path has no place to break) stays inside the toast.
    const long = `无法写入：/very/long/path/${'录音文件夹/'.repeat(48)}${'x'.repeat(300)}.wav`;
    expect(long.length).toBeGreaterThanOrEqual(600);
    await page.route('**/__ipc/create_empty_project', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify(long) }),
    );
    await panel(ctx, 'create-project').getByRole('button', { name: '创建空项目' }).click();
    const toastBox = page.locator('.toast');
    await expect.poll(() => page.locator('.toast__message').textContent()).toBe(long);
    const fit = await toastBox.evaluate((el) => {
      const msg = el.querySelector('.toast__message')!;
      const r = el.getBoundingClientRect();
      return { box: [el.scrollWidth, el.clientWidth], msg: [msg.scrollWidth, msg.clientWidth], inside: r.left >= 0 && r.right <= window.innerWidth };
    });
    expect(fit.box[0]).toBe(fit.box[1]);
    expect(fit.msg[0]).toBe(fit.msg[1]);
    expect(fit.inside).toBe(true);
    await page.screenshot({ path: join(tmpdir(), 'velto-mends-toast.png') });
    await page.unroute('**/__ipc/create_empty_project');
    await toastBox.getByRole('button', { name: '关闭' }).click();
    await panel(ctx, 'create-project').getByRole('button', { name: '取消' }).click();
  });
  it('fetches the recording of a file by its address, a byte range at a time', async () => {
    const { page } = ctx;
    const fileId = sql(ctx, "SELECT id FROM files WHERE name = '访谈录音'");
    const got = await page.evaluate(async (id) => {
      const detail = (await window.__VELTO_BRIDGE__!.invoke('load_file', { fileId: id })) as { audio_path: string };
      const res = await fetch(`${location.origin}/__asset/${encodeURIComponent(detail.audio_path)}`, { headers: { Range: 'bytes=0-99' } });
      return { path: detail.audio_path, status: res.status, bytes: (await res.arrayBuffer()).byteLength, range: res.headers.get('Content-Range') };
    }, fileId);
    expect(got.path.startsWith('/')).toBe(true);
    expect(got.status).toBe(206);
    expect(got.bytes).toBe(100);
    expect(got.range).toMatch(/^bytes 0-99\/\d+$/);
  });

  it('undo brings a deleted row back and never touches typing in another row', async () => {
    const { page } = ctx;
    const original = segments(10).map((s) => s.text);
    const { fileId } = await openFileWith(ctx, '撤销删除', segments(10));
    await line(ctx, 2).click();
    await page.keyboard.press('End');
    await page.keyboard.type('补充说明');
    await line(ctx, 5).click();
    await page.getByRole('button', { name: '删除', exact: true }).click();
    await panel(ctx, 'segment-delete-confirm').getByRole('button', { name: '确认删除' }).click();
    await expect.poll(() => footerCount(ctx)).toContain('9 条语段');
    await line(ctx, 0).click();
    await page.keyboard.press('Control+z');
    await expect.poll(() => footerCount(ctx)).toContain('10 条语段');
    const expected = original.map((t, i) => (i === 2 ? `${t}补充说明` : t));
    expect(await liveTexts(ctx)).toEqual(expected);
    await autosaved(ctx.page);
    expect(savedTexts(ctx, fileId)).toBe(expected.join('|'));

    // The browser's own undo (Edit menu, gestures) cannot reach the text.
    const refused = await page.locator('.cm-content').evaluate((el) => {
      const e = new InputEvent('beforeinput', { inputType: 'historyUndo', bubbles: true, cancelable: true });
      el.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(refused).toBe(true);
    expect(await liveTexts(ctx)).toEqual(expected);
  });

  it('three Ctrl+Z take back a split, a merge and a typed word; Ctrl+Shift+Z does them again', async () => {
    const { page } = ctx;
    const { fileId } = await openFileWith(ctx, '撤销三步', segments(8));
    const before = await liveTexts(ctx);
    await line(ctx, 3).click();
    await page.getByRole('button', { name: '拆分', exact: true }).click();
    await expect.poll(() => footerCount(ctx)).toContain('9 条语段');
    await line(ctx, 6).click();
    await page.getByRole('button', { name: '合并', exact: true }).click();
    await expect.poll(() => footerCount(ctx)).toContain('8 条语段');
    await line(ctx, 1).click();
    await page.keyboard.press('End');
    await page.keyboard.type('词');
    const after = await liveTexts(ctx);
    expect(after).not.toEqual(before);
    for (let i = 0; i < 3; i += 1) await page.keyboard.press('Control+z');
    await expect.poll(() => liveTexts(ctx)).toEqual(before);
    // (Shift gives the capital, as a real keyboard does.)
    for (let i = 0; i < 2; i += 1) await page.keyboard.press('Control+Shift+Z');
    await page.keyboard.press('Control+y');
    await expect.poll(() => liveTexts(ctx)).toEqual(after);
    await autosaved(ctx.page);
    expect(savedTexts(ctx, fileId)).toBe(after.map((t) => t.replace(/\u240A/g, '\n')).join('|'));
  });

  it('types into the new row after 插入, shows no dead controls and sets the transcript in a Chinese face', async () => {
    const { page } = ctx;
    // Back to back, with one gap after row 2.
    const segs = segments(6, (i) => {
      const start = i * 1.5 + (i > 2 ? 2 : 0);
      return { start_sec: start, end_sec: start + 1.5 };
    });
    const { fileId } = await openFileWith(ctx, '插入', segs);
    await line(ctx, 0).click();
    await insertButton(ctx).click();
    await expect.poll(() => page.locator('.editor-error').textContent()).toBe('与下一条无足够间隙，无法插入新语段。');

    await line(ctx, 2).click();
    await insertButton(ctx).click();
    await expect.poll(() => footerCount(ctx)).toContain('7 条语段');
    await page.keyboard.type('新句');
    await expect.poll(() => line(ctx, 3).textContent()).toBe('新句');
    await autosaved(ctx.page);
    expect(sql(ctx, `SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 3`)).toBe('新句');
    expect(sql(ctx, `SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 2`)).toBe(rowText(2));

    expect(await page.locator('.cm-transcript-play-button').count()).toBe(0);
    const font = await page.locator('.cm-content').evaluate((el) => getComputedStyle(el).fontFamily);
    expect(font).toContain('Noto Sans CJK SC');
    expect(font).not.toMatch(/mono/i);
    await page.screenshot({ path: join(tmpdir(), 'velto-mends-editor.png') });
  });
});

/** The row at `idx` of a file as "text|stage|finalize_via". */
const dbRow = (ctx: ServedPage, fileId: string, idx: number) =>
  sql(ctx, `SELECT text || '|' || text_stage || '|' || ifnull(finalize_via, '') FROM segments WHERE file_id = '${fileId}' AND idx = ${idx}`);
/** Pairs of neighbours whose times overlap. */
const overlaps = (ctx: ServedPage, fileId: string) =>
  sql(ctx, `SELECT COUNT(*) FROM segments a JOIN segments b ON a.file_id = b.file_id AND b.idx = a.idx + 1 WHERE a.file_id = '${fileId}' AND a.end_sec > b.start_sec + 0.000001`);

describe.skipIf(!available)('editor mends in Chromium', () => {
  let ctx: ServedPage;
  const page = () => ctx.page;
  const line = (i: number) => ctx.page.locator('.cm-line').nth(i);
  const footer = () => ctx.page.locator('.editor-footer__end').textContent();
  const fold = async () => {
    const b = ctx.page.getByRole('button', { name: '折叠侧栏' });
    if (await b.count()) await b.click();
  };
  /** Back in the project's hub, the library lists every project: the project's files show once it is expanded. */
  const expandInLibrary = async (projectId: string) => {
    await ctx.page.locator('[data-shell-variant="hub"]').waitFor();
    await ctx.page.locator(`.library-projects [data-library-project-id="${projectId}"] .library-project__toggle`).click();
  };
  /** The footer leaves "已自动保存" when an edit arrives: waits for the round that follows it. */
  const editAutosaved = async () => {
    await ctx.page.locator('.editor-footer__autosave', { hasText: /即将|正在/ }).waitFor({ timeout: 5000 });
    await autosaved(ctx.page);
  };
  const consoleErrors: string[] = [];
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-mends2-', dialogScript: true });
    ctx.page.on('console', (m) => {
      // The companion is not running in these tests: its probe answers 400.
      if (m.type() === 'error' && !m.text().includes('status of 400')) consoleErrors.push(m.text());
    });
  });
  afterAll(() => closeServedPage(ctx));

  it('Ctrl+F takes the keyboard: typed text goes to the find field, never into the row with the caret', async () => {
    const { fileId } = await openFileWith(ctx, '查找键盘', segments(10));
    const before = dbRow(ctx, fileId, 2);
    await line(2).click();
    await page().keyboard.press('End');
    await page().keyboard.press('Control+f');
    await page().keyboard.type('abc');
    await expect.poll(() => page().evaluate(() => document.activeElement?.id)).toBe('find-replace-find-input');
    expect(await page().locator('#find-replace-find-input').inputValue()).toBe('abc');
    await page().waitForTimeout(3000);
    expect(dbRow(ctx, fileId, 2)).toBe(before);
    expect(await line(2).textContent()).toBe(rowText(2));

    // With a selection: the field is seeded with it, selected, and typing replaces it.
    await page().keyboard.press('Escape');
    await line(4).click();
    await page().keyboard.press('End');
    for (let i = 0; i < 3; i += 1) await page().keyboard.press('Shift+ArrowLeft');
    await page().keyboard.press('Control+f');
    await expect.poll(() => page().locator('#find-replace-find-input').inputValue()).toBe('好的。');
    await page().keyboard.type('段0');
    expect(await page().locator('#find-replace-find-input').inputValue()).toBe('段0');
    await page().waitForTimeout(1500);
    expect(dbRow(ctx, fileId, 4)).toBe(`${rowText(4)}|auto_transcribe|`);
    await page().keyboard.press('Escape');
  });

  it('a split keeps whole words and a merge gives the sentence back byte for byte', async () => {
    const text = 'we had to consider how much';
    const { fileId } = await openFileWith(ctx, '拆分英文', [segments(1, () => ({ text, start_sec: 0, end_sec: 6 }))[0]!]);
    await line(0).click();
    await page().getByRole('button', { name: '拆分', exact: true }).click();
    await expect.poll(() => footer()).toContain('2 条语段');
    expect(await page().locator('.cm-line').allTextContents()).toEqual(['we had to', 'consider how much']);
    await editAutosaved();
    expect(savedTexts(ctx, fileId)).toBe('we had to|consider how much');
    await line(0).click();
    await page().getByRole('button', { name: '合并', exact: true }).click();
    await expect.poll(() => footer()).toContain('1 条语段');
    await editAutosaved();
    expect(savedTexts(ctx, fileId)).toBe(text);
  });

  it('refuses to split a 0.05 s segment; no save stores overlapping neighbours', async () => {
    const wav = toneRecording(join(ctx.fixtures, 'short.wav'), 30);
    const rows = segments(4, (i) => (i === 1 ? { start_sec: 10.2, end_sec: 10.25 } : i === 2 ? { start_sec: 10.25, end_sec: 10.35 } : i === 3 ? { start_sec: 12, end_sec: 13 } : {}));
    const { fileId } = await openFileWith(ctx, '短语段', rows, { audio: wav });
    await fold();
    await line(1).click();
    await page().getByRole('button', { name: '拆分', exact: true }).click();
    await expect.poll(() => page().locator('.editor-error').textContent()).toBe('语段太短，无法拆分。');
    expect(await footer()).toContain('4 条语段');
    // 0.1 s: two halves of the shortest length the save keeps.
    await line(2).click();
    await page().getByRole('button', { name: '拆分', exact: true }).click();
    await expect.poll(() => footer()).toContain('5 条语段');
    await editAutosaved();
    expect(overlaps(ctx, fileId)).toBe('0');
    expect(sql(ctx, `SELECT group_concat(start_sec || '-' || end_sec, ' ') FROM (SELECT * FROM segments WHERE file_id = '${fileId}' AND idx BETWEEN 1 AND 3 ORDER BY idx)`)).toBe(
      '10.2-10.25 10.25-10.3 10.3-10.35',
    );
    // Halves too short for the save, sent straight to it, are pushed apart instead of overlapping.
    await invoke(page(), 'file_save_segments', {
      fileId,
      segments: segments(3, (i) => ({ start_sec: 10.2 + i * 0.025, end_sec: 10.225 + i * 0.025 })),
      countHits: false,
      explicitPairs: [],
      learnBaselineTexts: [],
    });
    expect(overlaps(ctx, fileId)).toBe('0');
  });

  it.each([
    ['a split', () => page().getByRole('button', { name: '拆分', exact: true }).click()],
    ['typing', () => page().keyboard.type('补')],
  ])('a row marked 定稿, then %s, autosaved and undone, stays finalized after the next save', async (name, change) => {
    const text = 'first part and second part';
    const { fileId } = await openFileWith(ctx, `撤销定稿${name.length}`, segments(4, (i) => (i === 1 ? { text } : {})));
    await line(1).click({ button: 'right' });
    await page().locator('.segment-menu [data-menu-key="markFinalized"]').click();
    await expect.poll(() => dbRow(ctx, fileId, 1)).toBe(`${text}|finalized|mark_only`);
    await line(1).click();
    await page().keyboard.press('End');
    await change();
    await editAutosaved();
    expect(dbRow(ctx, fileId, 1)).not.toBe(`${text}|finalized|mark_only`);
    await page().keyboard.press('Control+z');
    await editAutosaved();
    expect(dbRow(ctx, fileId, 1)).toBe(`${text}|finalized|mark_only`);
  });

  it('undo of a merge of machine rows leaves both machine text after the next save', async () => {
    const { fileId } = await openFileWith(ctx, '撤销合并', segments(4));
    await line(1).click();
    await page().getByRole('button', { name: '合并', exact: true }).click();
    await expect.poll(() => footer()).toContain('3 条语段');
    await editAutosaved();
    await page().keyboard.press('Control+z');
    await expect.poll(() => footer()).toContain('4 条语段');
    await editAutosaved();
    expect([dbRow(ctx, fileId, 1), dbRow(ctx, fileId, 2)]).toEqual([`${rowText(1)}|auto_transcribe|`, `${rowText(2)}|auto_transcribe|`]);
  });

  it('the unsaved-changes dialog holds the autosave: discard keeps the old text, save stores the new', async () => {
    const { projectId, fileId } = await openFileWith(ctx, '离开', segments(4));
    const gate = page().locator('[data-panel-id="unsaved-close"]');
    await line(1).click();
    await page().keyboard.press('End');
    await page().keyboard.type('新');
    await page().getByRole('button', { name: '返回项目文件列表' }).click();
    await gate.waitFor();
    await page().waitForTimeout(4000);
    expect(dbRow(ctx, fileId, 1)).toBe(`${rowText(1)}|auto_transcribe|`);
    await gate.getByRole('button', { name: '放弃并离开' }).click();
    await expandInLibrary(projectId);
    await page().locator(`.library-file[data-file-id="${fileId}"]`).waitFor();
    await page().waitForTimeout(2000);
    expect(dbRow(ctx, fileId, 1)).toBe(`${rowText(1)}|auto_transcribe|`);

    await page().locator(`.library-file[data-file-id="${fileId}"] .library-file__open`).click();
    await line(1).click();
    await page().keyboard.press('End');
    await page().keyboard.type('存');
    await page().getByRole('button', { name: '返回项目文件列表' }).click();
    await gate.waitFor();
    await page().waitForTimeout(2000);
    expect(dbRow(ctx, fileId, 1)).toBe(`${rowText(1)}|auto_transcribe|`);
    await gate.getByRole('button', { name: '保存并离开' }).click();
    await expect.poll(() => dbRow(ctx, fileId, 1)).toBe(`${rowText(1)}存|manual_transcribe|`);
  });

  it('a reopened file: each click puts the caret in the clicked row, not in the one the view state restored', async () => {
    const { projectId, fileId } = await openFileWith(ctx, '重开', segments(10));
    await line(2).click();
    await page().keyboard.press('End');
    await page().keyboard.type('甲');
    await editAutosaved();
    await page().getByRole('button', { name: '返回项目文件列表' }).click();
    await expandInLibrary(projectId);
    await page().locator(`.library-file[data-file-id="${fileId}"] .library-file__open`).click();
    await page().locator('.cm-editor[data-transcript-editor-core="1"]').waitFor();
    for (const i of [6, 0, 4, 8]) {
      await line(i).click();
      await page().keyboard.press('End');
      await page().keyboard.type('乙');
    }
    await editAutosaved();
    const want = Array.from({ length: 10 }, (_, i) => rowText(i) + (i === 2 ? '甲' : [6, 0, 4, 8].includes(i) ? '乙' : ''));
    expect(savedTexts(ctx, fileId)).toBe(want.join('|'));
  });

  it('the waveform: one wheel turn moves it once, at most 240 px; 「适配语段」 centres the segment', async () => {
    const wav = swellingRecording(join(ctx.fixtures, 'wave.wav'), 120);
    await openFileWith(ctx, '波形滚轮', segments(10, (i) => (i === 8 ? { start_sec: 30, end_sec: 38 } : i === 9 ? { start_sec: 40, end_sec: 44 } : {})), { audio: wav });
    await page().locator('.waveform-stage--ready').waitFor({ timeout: 30_000 });
    await fold();
    const tier = () => page().evaluate(() => {
      const t = document.querySelector<HTMLElement>('.waveform-tier')!;
      return { left: t.scrollLeft, width: t.clientWidth, timeline: t.scrollWidth };
    });
    const box = (await page().locator('.waveform-tier').boundingBox())!;
    await page().mouse.move(box.x + box.width / 2, box.y + 40);
    const a = await tier();
    await page().mouse.wheel(0, 100);
    await expect.poll(async () => (await tier()).left).toBe(a.left + 100);
    await page().mouse.wheel(0, 1000);
    await expect.poll(async () => (await tier()).left).toBe(a.left + 340);
    await page().waitForTimeout(300);
    expect((await tier()).left).toBe(a.left + 340);

    await line(8).click();
    await page().getByRole('button', { name: '适配语段' }).click();
    await page().waitForTimeout(1500);
    const t = await tier();
    const centreSec = ((t.left + t.width / 2) / t.timeline) * 120;
    expect(Math.abs(centreSec - 34)).toBeLessThanOrEqual(0.5);

    // No native tooltip over the speed menu or the transcription dialog while they are open.
    const speed = page().locator('.waveform-rate-trigger--global');
    expect(await speed.getAttribute('title')).toMatch(/^播放速度/);
    await speed.click();
    await page().locator('.waveform-rate-option').first().waitFor();
    expect(await speed.getAttribute('title')).toBeNull();
    await page().keyboard.press('Escape');
    await expect.poll(() => speed.getAttribute('title')).toMatch(/^播放速度/);
    const transcribe = page().getByRole('button', { name: '自动转录', exact: true });
    expect(await transcribe.getAttribute('title')).not.toBeNull();
    await transcribe.click();
    await page().locator('.floating-panel', { hasText: '自动转录' }).first().waitFor();
    expect(await transcribe.getAttribute('title')).toBeNull();
    await page().keyboard.press('Escape');
  });

  it('hovering a row\'s number shows its play button; a frozen row\'s gutters carry the hatch', async () => {
    await openFileWith(ctx, '悬停', segments(12, (i) => (i === 3 ? { frozen: true } : {})), { audio: toneRecording(join(ctx.fixtures, 'hover.wav'), 30) });
    await fold();
    await page().locator('.cm-gutter.cm-transcript-meta-gutter .cm-gutterElement').filter({ hasText: /^8\./ }).hover();
    const opacity = (idx: number) =>
      page().evaluate((i) => Number(getComputedStyle(document.querySelector(`.cm-transcript-play-button[data-cm-segment-play-idx="${i}"]`)!).opacity), idx);
    await expect.poll(() => opacity(7)).toBeGreaterThan(0.9);
    expect(await opacity(6)).toBeLessThan(0.1);
    const hatch = await page().evaluate(() =>
      [...document.querySelectorAll('.cm-gutterElement.is-frozen')].map((e) => getComputedStyle(e).backgroundImage.startsWith('repeating-linear-gradient')),
    );
    expect(hatch).toEqual([true, true]);
  });

  it('toasts sit above the footer; an import refreshes the row\'s count; opening a text file logs no error', async () => {
    const { projectId } = await openFileWith(ctx, '导入计数', segments(3));
    await page().getByRole('button', { name: '保存', exact: true }).click();
    await page().locator('.toast').waitFor();
    await page().waitForTimeout(500);
    const edges = await page().evaluate(() => ({
      toast: document.querySelector('.toast')!.getBoundingClientRect().bottom,
      footer: document.querySelector('.editor-footer')!.getBoundingClientRect().top,
    }));
    expect(edges.toast).toBeLessThan(edges.footer);

    queueDialog(ctx, toneRecording(join(ctx.fixtures, 'second.wav'), 2));
    await page().getByRole('button', { name: '导入', exact: true }).click();
    await page().getByRole('menuitem', { name: '导入音频' }).click();
    await expect.poll(() => sql(ctx, `SELECT COUNT(*) FROM files WHERE project_id = '${projectId}'`)).toBe('2');
    await page().getByRole('button', { name: '返回项目文件列表' }).click();
    await expect.poll(() => page().locator(`.library-projects [data-library-project-id="${projectId}"] .library-project__meta`).textContent()).toContain('2 个文件');
    expect(consoleErrors).toEqual([]);
  });
});
