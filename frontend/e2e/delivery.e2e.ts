// Delivery in the real application (served mode) and Chromium: TXT and SRT
// downloads without the frozen segment, rule correction with its conflict
// block and write-back, stage-B proofreading against a fake language model
// on loopback (batches, write-back, cancel) and a polished clean Word
// document with tracked changes. Entries are found by role and label only.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { lastUserMessage, polishRequestLines, startFakeLlm, useFakeLlm } from './support/fakeLlm.mjs';
import type { FakeServer } from './support/fakePeers.mjs';
import { fixedUid, openLibraryFile, projectWithFile, savedTexts, segment, sql as sqlAt, type SegmentDto } from './support/fixtures.mjs';
import { closeServedPage, invokeIn, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('delivery tests');

// No display and no dialog script: every save goes to the page as a download.
const HEADLESS_ENV = { DISPLAY: '', WAYLAND_DISPLAY: '', VELTO_DIALOG_SCRIPT: '' };

const seg = (i: number, text: string, extra: Partial<SegmentDto> = {}) => segment(i, { uid: fixedUid(i), text, ...extra });

let ctx: ServedPage;
let page: Page;
let llm: FakeServer;
/** Chat requests seen by the fake, and how long it waits before answering. */
const chat = { requests: 0, delayMs: 0 };

const sql = (query: string) => sqlAt(ctx, query);
const invoke = <T>(cmd: string, args?: Record<string, unknown>) => invokeIn<T>(page, cmd, args);

/** The fake model: stage B adds "。" to every segment it is sent; polish fixes 在坐 and adds "。". */
function answerChat(body: Buffer): string {
  const user = lastUserMessage(body);
  const lines = polishRequestLines(user);
  if (lines) return JSON.stringify({ lines: lines.map((l) => `${l.replace('在坐', '在座')}。`), break_after_line: [] });
  const ops = [...user.matchAll(/^- uid=(\S+) \[[^\]]*\] (.*)$/gmu)].map((m) => ({
    op: 'update_text',
    uid: m[1],
    text: `${m[2]}。`,
    evidence: { type: 'punctuation', ref: '补标点' },
  }));
  return JSON.stringify({ ops });
}

/** A project whose file, named `name` (a "/" in it kept), holds `segs`, opened in the editor. */
async function openFileWith(name: string, segs: SegmentDto[]): Promise<{ projectId: string; fileId: string }> {
  const ids = await projectWithFile(ctx, name.replace(/\//g, '_'), segs);
  if (name.includes('/')) await invoke('rename_file', { fileId: ids.fileId, name });
  await openLibraryFile(page, ids.projectId, ids.fileId, segs.length);
  return ids;
}

async function exportEntry(label: string): Promise<void> {
  await page.getByRole('button', { name: '导出', exact: true }).click();
  await page.getByRole('menuitem', { name: label }).click();
}

const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`);
const texts = (fileId: string) => savedTexts(ctx, fileId);

describe.skipIf(!available)('delivery in Chromium', () => {
  beforeAll(async () => {
    llm = await startFakeLlm(async (body) => {
      chat.requests += 1;
      if (chat.delayMs > 0) await new Promise((r) => setTimeout(r, chat.delayMs));
      return answerChat(body);
    });
    ctx = await openServedPage({ prefix: 'velto-e2e-delivery-', env: HEADLESS_ENV, viewport: { width: 1400, height: 860 } });
    page = ctx.page;
    await useFakeLlm(page, llm.port);
  });
  afterAll(async () => {
    await closeServedPage(ctx);
    await llm?.close();
  });

  it('exports TXT and SRT without the frozen segment, notes in parentheses, under a safe name', async () => {
    await openFileWith('第三讲/课堂录音', [
      seg(0, '你好', { annotation: ' 停顿 ' }),
      seg(1, '冻结的句子', { frozen: true }),
      seg(2, '第二句'),
      seg(3, ''),
    ]);
    let download = page.waitForEvent('download');
    await exportEntry('导出 TXT');
    const txt = await download;
    expect(txt.suggestedFilename()).toBe('第三讲_课堂录音.txt');
    expect(readFileSync((await txt.path())!, 'utf8')).toBe('你好（停顿）\n第二句\n');

    download = page.waitForEvent('download');
    await exportEntry('导出 SRT');
    const srt = await download;
    expect(srt.suggestedFilename()).toBe('第三讲_课堂录音.srt');
    const body = readFileSync((await srt.path())!, 'utf8');
    expect(body).not.toContain('冻结');
    const cues = JSON.parse(
      execFileSync('/usr/bin/python3', ['-c', 'import srt,sys,json; print(json.dumps([c.content for c in srt.parse(sys.stdin.read())]))'], { input: body, encoding: 'utf8' }),
    );
    expect(cues).toEqual(['你好（停顿）', '第二句', '']);
  });

  it('blocks the write-back on conflicting stable rules, never lists a frozen segment, and writes back chosen rows', async () => {
    for (const [wrong, right] of [
      ['智控', '制控'],
      ['智控', '治控'],
      ['在坐', '在座'],
    ]) {
      await invoke('correction_memory_save', { payload: { wrong, right, acceptedAsRule: true } });
    }
    const { projectId, fileId } = await openFileWith('纠错稿', [seg(0, '他在坐着听'), seg(1, '在坐的各位', { frozen: true }), seg(2, '智控系统'), seg(3, '无关')]);
    await page.getByRole('button', { name: '规则纠错' }).click();
    const dialog = panel('correction-rules-preview-v1');
    await dialog.getByText('确认写回').waitFor();
    expect(await dialog.getByRole('checkbox').count()).toBe(2);
    expect(await dialog.textContent()).not.toContain('在坐的各位');
    expect(await dialog.getByRole('alert').textContent()).toBe('稳定纠错规则存在冲突，请先在「热词与记忆」中决议后再应用：「智控」对应 「制控」、「治控」');
    expect(await dialog.getByRole('button', { name: '确认写回' }).isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'detached' });

    await invoke('correction_memory_delete', { wrong: '智控', right: '治控' });
    await page.getByRole('button', { name: '规则纠错' }).click();
    await dialog.getByText('确认写回').waitFor();
    await dialog.getByRole('checkbox', { name: '包含语段 3', exact: true }).uncheck();
    expect(await dialog.textContent()).toContain('将写回 1 / 2 条语段');
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-correction-rules.png') });
    const logRows = () => Number(sql(`SELECT count(*) FROM edit_log WHERE project_id = '${projectId}'`));
    const rowsBefore = logRows();
    await dialog.getByRole('button', { name: '确认写回' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => texts(fileId)).toBe('他在座着听|在坐的各位|智控系统|无关');
    // One save, one edit-log record.
    await expect.poll(logRows).toBe(rowsBefore + 1);
    await new Promise((r) => setTimeout(r, 2000));
    expect(logRows()).toBe(rowsBefore + 1);
  });

  it('proofreads in ⌈n/8⌉ local batches and writes the chosen rows back as AI revisions; a cancel changes nothing', async () => {
    const segs = Array.from({ length: 20 }, (_, i) => seg(i, `第${i + 1}句`));
    const { fileId } = await openFileWith('改稿稿件', segs);
    chat.requests = 0;
    // The local model is detected first; until then the button only explains why it waits.
    await expect.poll(() => page.getByRole('button', { name: '智能改稿' }).getAttribute('title')).not.toBe('正在检测本机 Ollama…');
    await page.getByRole('button', { name: '智能改稿' }).click();
    const dialog = panel('post-transcribe-stage-b-v1');
    await dialog.getByRole('button', { name: '我已知晓，继续' }).click();
    await dialog.getByText('共 20 条语段有改稿建议').waitFor();
    expect(chat.requests).toBe(3);
    await dialog.getByRole('checkbox', { name: '包含语段 2', exact: true }).uncheck();
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-stage-b.png') });
    await dialog.getByRole('button', { name: '确认写回' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => sql(`SELECT count(*) FROM segments WHERE file_id = '${fileId}' AND text LIKE '%。' AND text_stage = 'ai_revised'`)).toBe('19');
    expect(sql(`SELECT text || ':' || text_stage FROM segments WHERE file_id = '${fileId}' AND idx = 1`)).toBe('第2句:auto_transcribe');

    const before = texts(fileId);
    chat.requests = 0;
    chat.delayMs = 1500;
    try {
      await page.getByRole('button', { name: '智能改稿' }).click();
      await expect.poll(() => chat.requests).toBe(2);
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'detached' });
      await new Promise((r) => setTimeout(r, 2500));
    } finally {
      chat.delayMs = 0;
    }
    expect(chat.requests).toBe(2);
    expect(texts(fileId)).toBe(before);
    expect(await panel('post-transcribe-stage-b-v1').count()).toBe(0);
  });

  it('delivers a polished clean Word document in two batches with tracked changes and an edit-log record', async () => {
    const segs = Array.from({ length: 131 }, (_, i) => (i === 60 ? seg(i, '冻结', { frozen: true }) : seg(i, `他在坐第${i + 1}句`)));
    const { projectId } = await openFileWith('交付文稿', segs);
    await exportEntry('定稿模式…');
    const wizard = panel('delivery-mode-v1');
    await wizard.waitFor();
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-delivery-mode.png') });
    await wizard.getByRole('button', { name: '继续 → 交付导出 Word' }).click();
    const dialog = panel('delivery-export-word-v2');
    await dialog.getByRole('radio', { name: /干净稿/ }).check();
    expect(await dialog.getByRole('checkbox', { name: /大模型润色（干净稿必选）/ }).isChecked()).toBe(true);
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-delivery-export.png') });
    chat.delayMs = 700;
    const download = page.waitForEvent('download', { timeout: 60_000 });
    try {
      await dialog.getByRole('button', { name: '导出 DOCX…' }).click();
      await page.getByText('第 2/2 批').waitFor({ timeout: 20_000 });
      await page.screenshot({ path: join(tmpdir(), 'velto-e2e-docx-progress.png') });
    } finally {
      chat.delayMs = 0;
    }
    const d = await download;
    expect(d.suggestedFilename()).toBe('交付文稿-干净稿.docx');
    const path = (await d.path())!;
    const xml = execFileSync('unzip', ['-p', path, 'word/document.xml'], { encoding: 'utf8' });
    expect(xml).toContain('<w:ins');
    expect(xml.split('起始时间：').length - 1).toBe(2);
    expect(execFileSync('/usr/bin/python3', ['-c', 'import docx,sys; print(len(docx.Document(sys.argv[1]).paragraphs) > 0)', path], { encoding: 'utf8' }).trim()).toBe('True');
    await expect.poll(() => sql(`SELECT count(*) FROM edit_log WHERE project_id = '${projectId}' AND kind = 'export_llm_polish'`)).toBe('1');
    const progress = await page.evaluate(() => localStorage.getItem('velto.onboarding.v1') ?? '');
    expect(progress).toContain('"export":true');
  });
  it('refuses a clean export while the language model cannot be reached, saying why', async () => {
    // Nothing listens on the discard port.
    await page.evaluate(() => localStorage.setItem('velto.llm.baseUrl', 'http://127.0.0.1:9/v1'));
    await openFileWith('未验证', [seg(0, '一句话')]);
    await exportEntry('交付导出 Word…');
    const dialog = panel('delivery-export-word-v2');
    await dialog.getByRole('radio', { name: /^讲稿/ }).check();
    expect(await dialog.getByRole('checkbox', { name: /大模型润色（可选）/ }).isChecked()).toBe(false);
    expect(await dialog.getByRole('button', { name: '导出 DOCX…' }).isDisabled()).toBe(false);
    await dialog.getByRole('radio', { name: /干净稿/ }).check();
    await expect.poll(() => dialog.getByRole('button', { name: '导出 DOCX…' }).isDisabled()).toBe(true);
    const reason = dialog.locator('.dialog-note--warn').last();
    await expect.poll(async () => ((await reason.textContent()) ?? '').trim().length).toBeGreaterThan(0);
    await dialog.getByRole('radio', { name: /^逐字稿/ }).check();
    expect(await dialog.getByRole('button', { name: '导出 DOCX…' }).isDisabled()).toBe(false);
    expect(await dialog.getByRole('checkbox', { name: /大模型润色/ }).count()).toBe(0);
  });
});
