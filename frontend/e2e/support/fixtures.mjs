// Shared by the browser tests: segment records as the back end's
// file_save_segments takes them, projects prepared through the page's bridge
// and opened from the library as a user would, recordings, and small readers
// of the database, the dialog script, the toast and the activity feed.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invokeIn } from './velto.mjs';

/** "段07：好的。": row texts the editor tests find their lines by. */
export const rowText = (i) => `段${String(i).padStart(2, '0')}：好的。`;

/** The editor line of the row holding rowText(i). */
export const rowLine = (page, i) => page.locator('.cm-line').filter({ hasText: new RegExp(`^段${String(i).padStart(2, '0')}`) });

/** A stable uid of row `i`, for tests that send the same rows twice or read uids back. */
export const fixedUid = (i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;

/** Row `i` as the editor saves it: at i·2 s for 1.5 s, auto-transcribed, with `over` laid on top. */
export function segment(i, over = {}) {
  return {
    uid: '',
    idx: i,
    start_sec: i * 2,
    end_sec: i * 2 + 1.5,
    text: rowText(i),
    confidence: null,
    low_confidence: false,
    detail: null,
    kind: 'speech',
    text_stage: 'auto_transcribe',
    finalize_via: null,
    annotation: null,
    frozen: false,
    ...over,
  };
}

/** `n` rows; `over(i)` changes row `i`. */
export function segments(n, over = () => ({})) {
  return Array.from({ length: n }, (_, i) => segment(i, over(i)));
}

/** Stores `segs` as the file's segments, as a plain save does (no hits counted, nothing learnt). */
export function saveSegments(page, fileId, segs) {
  return invokeIn(page, 'file_save_segments', { fileId, segments: segs, countHits: false, explicitPairs: [], learnBaselineTexts: [] });
}

/**
 * A new project in the served page `ctx` with one file: the recording at
 * `audio`, else a one-line text file written into `ctx.fixtures`; `segs`,
 * when any, are saved into it.
 */
export async function projectWithFile(ctx, name, segs = [], { audio } = {}) {
  const { page } = ctx;
  let project;
  if (audio !== undefined) {
    project = await invokeIn(page, 'project_create_from_audio', { name, srcPath: audio });
  } else {
    const src = join(ctx.fixtures, `${name}.txt`);
    writeFileSync(src, '占位。\n');
    project = await invokeIn(page, 'create_project_from_text', { name, srcPath: src });
  }
  const fileId = project.files[0].id;
  if (segs.length > 0) await saveSegments(page, fileId, segs);
  return { projectId: project.id, fileId };
}

export async function reloadHome(page) {
  await page.reload();
  await page.waitForSelector('[data-app-frame]');
}

/**
 * Waits for the engine's first health check of this page life. Its verdict
 * can bring the environment banner, which moves everything below it down:
 * a press aimed before that lands on another row.
 */
export async function afterFirstHealthCheck(page) {
  await page.locator('.status-chip', { hasText: 'ASR 检测中' }).waitFor({ state: 'detached', timeout: 30_000 });
}

/**
 * Opens a file of a project through the library after a reload, as a user
 * would; with `segmentCount`, also waits for the transcript editor to show
 * that many segments.
 */
export async function openLibraryFile(page, projectId, fileId, segmentCount) {
  await reloadHome(page);
  await page.getByRole('tab', { name: '所有' }).click();
  await page.locator(`.library-projects [data-library-project-id="${projectId}"] .library-project__toggle`).click();
  await page.locator(`.library-file[data-file-id="${fileId}"] .library-file__open`).click();
  await page.locator('.editor-screen').waitFor();
  if (segmentCount === undefined) return;
  await page.locator('.cm-editor[data-transcript-editor-core="1"]').waitFor();
  await page.locator('.editor-footer__end', { hasText: new RegExp(`(^|\\D)${segmentCount} 条语段`) }).waitFor({ timeout: 10_000 });
}

/** A project whose file holds `segs` (see projectWithFile), opened in the editor. */
export async function openFileWith(ctx, name, segs, options) {
  const ids = await projectWithFile(ctx, name, segs, options);
  await openLibraryFile(ctx.page, ids.projectId, ids.fileId, segs.length);
  return ids;
}

/** Waits until the editor's footer says the autosave is done. */
export async function autosaved(page) {
  await page.locator('.editor-footer__autosave', { hasText: /^已自动保存$/ }).waitFor({ timeout: 8000 });
}

/** A mono sine tone of `seconds` at 16 kHz. */
export function toneRecording(path, seconds, frequency = 440) {
  execFileSync('ffmpeg', ['-loglevel', 'error', '-y', '-nostdin', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`, '-ar', '16000', '-ac', '1', path]);
  return path;
}

/** A mono recording whose loudness swells every few seconds, so its peaks are not flat. */
export function swellingRecording(path, seconds, rate = 16000) {
  execFileSync('ffmpeg', [
    '-v', 'error', '-y', '-nostdin', '-f', 'lavfi',
    '-i', `aevalsrc='0.8*sin(2*PI*220*t)*(0.15+0.85*abs(sin(t/3)))':s=${rate}:d=${seconds}`,
    '-ac', '1', path,
  ]);
  return path;
}

/** Runs `query` on the database at `db`, or on a served page's own. */
export function sql(db, query) {
  return execFileSync('sqlite3', [typeof db === 'string' ? db : db.db, query], { encoding: 'utf8' }).trim();
}

/** The file's segment texts in order, joined with "|". */
export const savedTexts = (db, fileId) => sql(db, `SELECT group_concat(text, '|') FROM (SELECT text FROM segments WHERE file_id = '${fileId}' ORDER BY idx)`);

/** Queues the answers the native dialogs give next, into the script file or a served page's own. */
export function queueDialog(script, ...answers) {
  const path = typeof script === 'string' ? script : script.script;
  if (path === undefined) throw new Error('no dialog script: open the served page with dialogScript');
  writeFileSync(path, answers.map((a) => `${a}\n`).join(''));
}

/** The message of the toast on show. */
export async function toastText(page) {
  return (await page.locator('.toast__message').textContent()) ?? '';
}

/** Warning, error and success notices stay in the activity feed after their toast is gone. */
export function activityFeed(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('velto.activity-feed.v1') ?? '[]'));
}
