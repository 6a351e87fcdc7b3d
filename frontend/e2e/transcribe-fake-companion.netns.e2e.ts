// Runs, stops, fallbacks, the batch queue and model preparation against the
// fake companion, which the application starts as its own companion program
// (served mode, a private network namespace).
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import {
  clearCompanionRequests,
  companionRequests,
  fakeCompanionResources,
  hasFakeCompanion,
  PARAFORMER,
  READY_COMPANION_HEALTH,
  inPrivateNetwork,
  scriptCompanion,
  type FakeCompanionResources,
} from './support/companion.mjs';
import { activityFeed, openLibraryFile, projectWithFile, reloadHome, saveSegments, savedTexts, segment, sql, toneRecording, type SegmentDto } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, type ServedPage } from './support/velto.mjs';
const available = inPrivateNetwork() && hasFakeCompanion();
if (!available) console.warn('[e2e] fake companion tests need a private network namespace and the built fake_companion');

const readyHealth = READY_COMPANION_HEALTH;
const preview = (n: number) => Array.from({ length: n }, (_, i) => ({ start_sec: i * 5, end_sec: i * 5 + 4, text: `预览第${i + 1}句` }));
const stored = [
  { start_sec: 0, end_sec: 1.5, text: '你好', confidence: 0.9 },
  { start_sec: 1.5, end_sec: 3, text: '世界', confidence: 0.8 },
];
const done = { json: { phase: 'done', engine: 'funasr', window_index: 3, window_count: 3, segments_total: 2, segments: stored } };
const running = (w: number, rows: number) => ({ json: { phase: 'running', window_index: w, window_count: 3, segments_total: rows, segments_delta: preview(rows) } });

const baseScenario = {
  'GET /health': { json: readyHealth },
  'GET /': {
    json: {
      service: 'velto-asr',
      transcribe: '/v1/transcribe',
      transcribe_async: '/v1/transcribe/async',
      prepare_cancel: '/v1/models/prepare-cancel',
      prepare_model_async: '/v1/models/prepare/async',
      model_catalog: '/v1/models/catalog',
    },
  },
  'GET /v1/models/catalog': { json: { items: [] } },
  'POST /v1/models/warmup': { json: { status: 'ok' } },
  'POST /v1/models/unload': { json: { status: 'ok' } },
  'POST /v1/transcribe': { json: { engine: 'funasr', segments: stored, warnings: [] } },
  'GET /v1/transcribe/status': done,
};

type Ctx = ServedPage & { res: FakeCompanionResources };

/** A row as the user typed it. */
const typed = (i: number, text: string) => segment(i, { end_sec: i * 2 + 1, text, text_stage: 'manual_transcribe' });

async function toast(page: Page): Promise<string> {
  return (await page.locator('.toast').last().textContent().catch(() => '')) ?? '';
}

/** The activity feed's messages. */
async function feed(page: Page): Promise<string[]> {
  return (await activityFeed(page)).map((i) => i.message);
}

/** The top-bar chip says the companion is ready (it is probed once the page starts). */
async function asrReady(page: Page): Promise<void> {
  await page.locator('.status-chip').first().filter({ hasText: /^ASR 就绪$/ }).waitFor({ timeout: 30_000 });
}

function newAudioFile(ctx: Ctx, name: string, seconds: number, segments: SegmentDto[] = []) {
  return projectWithFile(ctx, name, segments, { audio: toneRecording(join(ctx.fixtures, `${name}.wav`), seconds) });
}

async function startRun(page: Page) {
  await page.getByRole('button', { name: '自动转录' }).click();
  await page.getByRole('button', { name: /开始转录$/ }).click();
}

describe.skipIf(!available)('transcription against the fake companion', () => {
  let ctx: Ctx;
  beforeAll(async () => {
    const res = fakeCompanionResources(baseScenario);
    const served = await openServedPage({
      prefix: 'velto-e2e-fake-companion-',
      env: { VELTO_SKIP_BUNDLED_ASR: '', VELTO_TEST_NO_COMPANION: '', VELTO_RESOURCE_DIR: res.dir, VELTO_FAKE_COMPANION_SCENARIO: res.scenarioPath },
    }).catch((err: unknown) => {
      res.remove();
      throw err;
    });
    ctx = { ...served, res };
    await asrReady(ctx.page);
  });
  afterEach(async (c) => {
    if (c.task.result?.state !== 'fail') return;
    await ctx.page.screenshot({ path: join(tmpdir(), `velto-e2e-fail-${c.task.name.slice(0, 12)}.png`) }).catch(() => undefined);
    // What the user was told and what the application logged, for a failure seen only in CI.
    console.error('[e2e] activity feed:', await feed(ctx.page).catch(() => []));
    console.error('[e2e] log tail:\n' + readFileSync(ctx.app.logPath, 'utf8').split('\n').slice(-60).join('\n'));
  });
  afterAll(async () => {
    await closeServedPage(ctx);
    ctx?.res.remove();
  });

  it('a three-window job shows its window and the preview rows, then stores the companion\'s segments', async () => {
    const { page } = ctx;
    await scriptCompanion({ 'GET /v1/transcribe/status': [running(1, 2), running(1, 2), running(1, 2), running(2, 4), running(2, 4), running(2, 4), running(2, 4), done] });
    const f = await newAudioFile(ctx, '三窗', 60);
    await openLibraryFile(page, f.projectId, f.fileId);
    await startRun(page);
    const card = page.locator('.transcribe-progress-card');
    await expect.poll(() => card.textContent(), { interval: 100 }).toContain('第 2/3 段');
    expect(await card.textContent()).toContain('已出 4 条语段');
    await expect.poll(() => page.locator('.cm-line').allTextContents()).toEqual(expect.arrayContaining(['预览第1句', '预览第4句']));
    await card.waitFor({ state: 'detached', timeout: 20_000 });
    await expect.poll(() => savedTexts(ctx, f.fileId)).toBe('你好|世界');
    expect(readFileSync(ctx.app.logPath, 'utf8')).toMatch(/INFO ui parity transcribe: first_segments_visible_ms=\d+/);
  });

  it('"停止转写" while polling restores the list, unsaved edits included, and cancels the companion job', async () => {
    const { page } = ctx;
    await scriptCompanion({ 'GET /v1/transcribe/status': running(1, 1) });
    const f = await newAudioFile(ctx, '停止', 10, [typed(0, '第一行原文'), typed(1, '第二行原文')]);
    await openLibraryFile(page, f.projectId, f.fileId);
    const line = page.locator('.cm-line').filter({ hasText: '第二行原文' });
    await line.click();
    await page.keyboard.press('End');
    await page.keyboard.type('加字');
    await clearCompanionRequests();
    await page.getByRole('button', { name: '自动转录' }).click();
    await page.getByRole('button', { name: '覆盖并开始转录' }).click();
    await expect.poll(() => page.locator('.cm-line').allTextContents()).toEqual(['预览第1句']);
    await page.getByRole('button', { name: '停止转写' }).click();
    await page.locator('.transcribe-progress-card').waitFor({ state: 'detached' });
    await expect.poll(() => page.locator('.cm-line').allTextContents()).toEqual(['第一行原文', '第二行原文加字']);
    expect(await toast(page)).toContain('已停止转写，语段已恢复。');
    const cancels = (await companionRequests()).filter((r) => r.method === 'POST' && r.path === '/v1/transcribe/cancel');
    expect(cancels.length).toBe(1);
  });

  it('without the asynchronous route the run is synchronous, with the fallback hint', async () => {
    const { page } = ctx;
    await scriptCompanion({ 'POST /v1/transcribe/async': { status: 404, json: { detail: 'Not Found' } } });
    const f = await newAudioFile(ctx, '整段', 5);
    await openLibraryFile(page, f.projectId, f.fileId);
    await startRun(page);
    await expect.poll(() => feed(page)).toEqual(
      expect.arrayContaining([expect.stringContaining('当前侧车不支持增量转写，已回退为整段拉取。')]),
    );
    await expect.poll(() => sql(ctx, `SELECT COUNT(*) FROM segments WHERE file_id = '${f.fileId}'`)).toBe('2');
    await scriptCompanion({ 'POST /v1/transcribe/async': { json: { job_id: 'j2' } } });
  });

  it('phase "unknown" fails with "转写任务不存在（侧车可能已重启）"', async () => {
    const { page } = ctx;
    await scriptCompanion({ 'GET /v1/transcribe/status': { json: { phase: 'unknown' } } });
    const f = await newAudioFile(ctx, '未知', 5);
    await openLibraryFile(page, f.projectId, f.fileId);
    await startRun(page);
    await expect.poll(() => page.locator('.editor-error').textContent().catch(() => '')).toBe('转写任务不存在（侧车可能已重启）');
    await scriptCompanion({ 'GET /v1/transcribe/status': done });
  });

  it('the batch queue takes the two recordings, skips the one with text and reports 1 done, 1 skipped', async () => {
    const { page } = ctx;
    const txt = join(ctx.fixtures, '讲稿.txt');
    writeFileSync(txt, '一段文本。\n');
    const p = await invoke(page, 'create_project_from_text', { name: '批量', srcPath: txt });
    const withText = toneRecording(join(ctx.fixtures, 'a.wav'), 5);
    const empty = toneRecording(join(ctx.fixtures, 'b.wav'), 5);
    let project = await invoke(page, 'import_audio_to_project', { projectId: p.id, name: '有文本', srcPath: withText });
    const textFileId = project.files.find((x: { name: string }) => x.name === '有文本').id;
    await saveSegments(page, textFileId, [typed(0, '已有')]);
    project = await invoke(page, 'import_audio_to_project', { projectId: p.id, name: '待转写', srcPath: empty });
    await reloadHome(page);
    await asrReady(page);
    await page.getByRole('tab', { name: '所有' }).click();
    await page.locator(`.library-projects [data-library-project-id="${p.id}"] .library-project__toggle`).click();
    const batch = page.getByRole('button', { name: '批量转写 (2)' });
    await expect.poll(() => batch.count()).toBe(1);
    expect(await batch.getAttribute('title')).toBe('按顺序转写项目内全部音频');
    await batch.click();
    await expect
      .poll(() => page.locator('[data-batch-status]').textContent({ timeout: 1_000 }).catch(() => null), { timeout: 30_000 })
      .toBe('完成 1 · 跳过 1 · 失败 0');
    expect(await feed(page)).toEqual(expect.arrayContaining(['批量转写完成：1 成功，1 跳过，0 失败']));
    await page.locator('.floating-panel__footer').getByRole('button', { name: '关闭', exact: true }).click();
    await page.locator('.batch-queue').waitFor({ state: 'detached' });
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-after-batch.png') });
  });

  it('a preparation stuck at 40 % for over 120 s resumes exactly once; HTTP 507 shows the disk-full texts', async () => {
    // A model that is not ready yet: every start of the companion reads it.
    const notReady = { ...readyHealth, selected_model_ready: false, funasr_required_models_cached: false, funasr_ready: false };
    const stuck = {
      'GET /health': { json: notReady },
      'POST /v1/models/prepare/async': { json: { started: true, job_id: 'p1' } },
      'GET /v1/models/prepare-status': { json: { phase: 'running', message: 'downloading_recognizer', progress_percent: 40 } },
      'POST /v1/models/prepare-cancel': { json: { cancelled: true } },
    };
    ctx.res.write({ ...baseScenario, ...stuck });
    await scriptCompanion(stuck);
    const page = await ctx.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.clock.install();
    await page.goto(ctx.app.url);
    await page.waitForSelector('[data-app-frame]');
    await page.getByRole('button', { name: /打开本机 ASR 配置/ }).first().click();
    await page.getByRole('button', { name: '一键准备', exact: true }).click();
    const prepares = async () => (await companionRequests()).filter((r) => r.path === '/v1/models/prepare/async');
    await expect.poll(() => page.locator('[data-model-state]').textContent(), { timeout: 60_000, interval: 200 }).toBe('下载中… 40%');
    await page.clock.fastForward(125_000);
    await expect.poll(async () => (await prepares()).length, { timeout: 30_000 }).toBe(2);
    await scriptCompanion({ 'GET /v1/models/prepare-status': { json: { phase: 'done', result: { warnings: [], path: '/m/p', punc_path: '/m/punc' } } } });
    await expect.poll(() => page.locator('[data-setup-message]').textContent().catch(() => ''), { timeout: 60_000 }).not.toBe('');
    const starts = await prepares();
    expect(starts.map((r) => r.body)).toEqual([
      { model_id: PARAFORMER, force: false },
      { model_id: PARAFORMER, force: true },
    ]);
    expect((await companionRequests()).filter((r) => r.path === '/v1/models/prepare-cancel')).toHaveLength(1);

    ctx.res.write({ ...baseScenario, 'GET /health': { json: notReady }, 'POST /v1/models/prepare/async': { status: 507, json: { detail: 'Insufficient Storage' } } });
    await scriptCompanion({ 'POST /v1/models/prepare/async': { status: 507, json: { detail: 'Insufficient Storage' } } });
    await page.getByRole('button', { name: '一键准备', exact: true }).click();
    await expect
      .poll(() => page.locator('.asr-model-card__failure-headline').textContent().catch(() => ''), { timeout: 60_000 })
      .toBe('磁盘剩余空间不足，无法写入模型缓存。');
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-prepare-507.png') });
    await page.close();
  });
});
