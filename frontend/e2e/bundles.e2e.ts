// Content bundles and transcript attaches in the real application (served
// mode) and Chromium: the notice of replaced segments with its way back, a
// project bundle that brings a deleted project back, and an import whose two
// same-named files can only be renamed. Native dialogs answer from a queued
// script; data is prepared through the page's command bridge.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, startServed, type ServedApp } from './support/velto.mjs';

const fixtures = mkdtempSync(join(tmpdir(), 'velto-e2e-bundles-'));
const script = join(fixtures, 'dialog-script.txt');
writeFileSync(script, '');
const served = await startServed({ env: { VELTO_DIALOG_SCRIPT: script } });
if (served.skipped !== undefined) console.warn(`[e2e] bundle tests skipped: ${served.skipped}`);

let app: ServedApp;
let browser: Awaited<ReturnType<typeof launchChromium>>;
let page: Page;
let db: string;

function sql(query: string): string {
  return execFileSync('sqlite3', [db, query], { encoding: 'utf8' }).trim();
}

function queueDialog(...answers: string[]): void {
  writeFileSync(script, answers.map((a) => `${a}\n`).join(''));
}

async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const r = await page.evaluate(
    ([c, a]) => window.__VELTO_BRIDGE__!.invoke(c, a).then((ok) => ({ ok }), (err: unknown) => ({ err })),
    [cmd, args] as const,
  );
  if ('err' in r) throw new Error(`${cmd} rejected: ${JSON.stringify(r.err)}`);
  return r.ok as T;
}

function wav(name: string, freq: number): string {
  const p = join(fixtures, name);
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `sine=frequency=${freq}:duration=1`, '-ar', '16000', p]);
  return p;
}

function srt(name: string, cues: number): string {
  const p = join(fixtures, name);
  const pad = (n: number) => String(n).padStart(2, '0');
  writeFileSync(p, Array.from({ length: cues }, (_, i) => `${i + 1}\n00:00:${pad(i)},000 --> 00:00:${pad(i)},900\n第${i + 1}句\n`).join('\n'));
  return p;
}

const segments = (n: number) =>
  Array.from({ length: n }, (_, i) => ({
    uid: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    idx: i,
    start_sec: i * 0.05,
    end_sec: i * 0.05 + 0.05,
    text: `旧语段${i + 1}`,
    confidence: null,
    low_confidence: false,
    detail: null,
  }));

interface Detail {
  id: string;
  files: Array<{ id: string; name: string }>;
}

async function reloadHome(): Promise<void> {
  await page.reload();
  await page.waitForSelector('[data-app-frame]');
}

async function openProjectInLibrary(projectId: string): Promise<void> {
  await page.getByRole('tab', { name: '所有' }).click();
  const row = page.locator(`.library-projects [data-library-project-id="${projectId}"]`);
  await row.locator('.library-project__toggle').click();
  await page.locator(`.library-projects .library-project--expanded[data-library-project-id="${projectId}"]`).waitFor();
}

const toast = () => page.locator('.toast__message').textContent();
const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`);

describe.skipIf(served.skipped !== undefined)('bundles and attaches in Chromium', () => {
  beforeAll(async () => {
    app = served as ServedApp;
    db = join(app.dataHome, 'studio.tarnowelde.velto', 'velto.sqlite3');
    browser = await launchChromium();
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(app.url);
    await page.waitForSelector('[data-app-frame]');
  });
  afterAll(async () => {
    await browser?.close();
    await app?.stop();
    rmSync(fixtures, { recursive: true, force: true });
  });

  it('says where the segments went when a transcript replaces them, and the edit log brings them back', async () => {
    const project = await invoke<Detail>('project_create_from_audio', { name: '访谈项目', srcPath: wav('interview.wav', 440) });
    const file = project.files[0]!;
    expect(file.name).toBe('interview');
    await invoke('file_save_segments', { fileId: file.id, segments: segments(18), countHits: false, explicitPairs: [], learnBaselineTexts: [] });
    await reloadHome();
    await openProjectInLibrary(project.id);

    queueDialog(srt('interview.srt', 8));
    await page.locator(`[data-library-project-id="${project.id}"]`).getByRole('toolbar', { name: '项目操作' }).getByRole('button', { name: '导入转录文本' }).click();
    const notice = '已用「interview.srt」替换「interview」的 18 条语段；可在「编辑历史」中恢复（「导入转录稿前的语段（18）」）。';
    await expect.poll(toast).toBe(notice);
    expect(sql(`SELECT count(*) FROM segments WHERE file_id = '${file.id}'`)).toBe('8');
    const feed = await page.evaluate(() => localStorage.getItem('velto.activity-feed.v1') ?? '');
    expect(JSON.parse(feed)[0]).toMatchObject({ variant: 'warning', kind: 'edit_history', message: notice, fileId: file.id, actionKind: 'open-file' });

    const row = sql(`SELECT id FROM edit_log WHERE detail LIKE '%导入转录稿前的语段（18）%'`);
    await invoke('file_restore_segments_from_edit_log', { fileId: file.id, editLogId: Number(row) });
    expect(sql(`SELECT count(*) || '|' || min(text) FROM segments WHERE file_id = '${file.id}'`)).toBe('18|旧语段1');
  });

  it('brings a deleted project back from its bundle through "导入内容包"', async () => {
    const project = await invoke<Detail>('project_create_from_audio', { name: '讲座存档', srcPath: wav('lecture.wav', 550) });
    const file = project.files[0]!;
    const zip = join(fixtures, 'lecture.zip');
    queueDialog(zip);
    await invoke('export_project_bundle', { projectId: project.id, fileId: file.id, defaultFilename: 'lecture.zip', segments: segments(3) });
    await invoke('project_delete', { projectId: project.id });
    expect(sql("SELECT count(*) FROM projects WHERE name = '讲座存档'")).toBe('0');

    await reloadHome();
    queueDialog(zip);
    await page.getByRole('button', { name: '导入内容包' }).click();
    await expect.poll(toast).toBe('已导入内容包');
    expect(sql("SELECT count(*) FROM projects WHERE name = '讲座存档'")).toBe('1');
    expect(sql("SELECT count(*) FROM segments s JOIN files f ON f.id = s.file_id JOIN projects p ON p.id = f.project_id WHERE p.name = '讲座存档'")).toBe('3');
  });

  it('offers only renaming for two same-named incoming files', async () => {
    // Two projects whose files share a name, as a library without the unique-name rule would export them.
    const a = await invoke<Detail>('project_create_from_audio', { name: '甲', srcPath: wav('a.wav', 300) });
    const b = await invoke<Detail>('project_create_from_audio', { name: '乙', srcPath: wav('b.wav', 350) });
    sql(`DROP INDEX idx_files_name_unique; UPDATE files SET name = '同名录音' WHERE id IN ('${a.files[0]!.id}', '${b.files[0]!.id}')`);
    const zip = join(fixtures, 'library.zip');
    queueDialog(zip);
    await invoke('export_library_bundle', { defaultFilename: 'library.zip', overrideProjectId: null, overrideFileId: null, overrideSegments: [] });
    for (const p of sql('SELECT id FROM projects').split('\n')) await invoke('project_delete', { projectId: p });
    sql('CREATE UNIQUE INDEX idx_files_name_unique ON files(name)');

    await reloadHome();
    queueDialog(zip);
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
    expect(sql("SELECT count(DISTINCT name) FROM files WHERE name LIKE '同名录音%'")).toBe('2');
  });
});
