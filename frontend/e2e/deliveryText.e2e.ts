// What a client reads in the delivered Word document, and what the correction
// memory says it learned, in the served application and Chromium with a fake
// language model on loopback: English paragraphs keep one space between
// sentences while a Chinese document stays exactly as stored in
// e2e/expected/, the revision appendix shows each edit once with a visible
// change, and a replace all announces only the pairs the memory kept.
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { lastUserMessage, polishRequestLines, startFakeLlm, useFakeLlm } from './support/fakeLlm.mjs';
import type { FakeServer } from './support/fakePeers.mjs';
import { fixedUid, openLibraryFile, projectWithFile, segment, sql as sqlAt, toastText, type SegmentDto } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('delivery text tests');

const HEADLESS_ENV = { DISPLAY: '', WAYLAND_DISPLAY: '', VELTO_DIALOG_SCRIPT: '' };
const EXPECTED_ZH = join(dirname(fileURLToPath(import.meta.url)), 'expected', 'clean-zh.document.xml');

let ctx: ServedPage;
let page: Page;
let llm: FakeServer;

const sql = (query: string) => sqlAt(ctx, query);
const lines = () => page.locator('.cm-line');
const seg = (i: number, text: string, extra: Partial<SegmentDto> = {}) => segment(i, { uid: fixedUid(i), text, ...extra });
const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`);

/**
 * The fake model's polish: "teh" becomes "the", a line that ends in a Latin
 * letter gets ".", one that ends in an ideograph gets "。", 在坐 becomes 在座;
 * a paragraph break is proposed after the second line.
 */
function polishLine(line: string): string {
  const fixed = line.replace(/\bteh\b/g, 'the').replace('在坐', '在座');
  if (/[A-Za-z]$/.test(fixed)) return `${fixed}.`;
  if (/\p{Script=Han}$/u.test(fixed)) return `${fixed}。`;
  return fixed;
}

function answerChat(body: Buffer): string {
  const lines = polishRequestLines(lastUserMessage(body)) ?? [];
  return JSON.stringify({ lines: lines.map(polishLine), break_after_line: [1] });
}

async function openFileWith(name: string, segs: SegmentDto[]): Promise<{ projectId: string; fileId: string }> {
  const ids = await projectWithFile(ctx, name, segs);
  await openLibraryFile(page, ids.projectId, ids.fileId, segs.length);
  return ids;
}

/** Exports the open file as a Word document through the delivery dialog; the saved file's path. */
async function exportDocx(layout: RegExp, appendix: boolean): Promise<string> {
  await page.getByRole('button', { name: '导出', exact: true }).click();
  await page.getByRole('menuitem', { name: '交付导出 Word…' }).click();
  const dialog = panel('delivery-export-word-v2');
  await dialog.getByRole('radio', { name: layout }).check();
  const box = dialog.getByRole('checkbox', { name: /附加「修订摘要」附录/ });
  if ((await box.isChecked()) !== appendix) await box.click();
  const download = page.waitForEvent('download', { timeout: 60_000 });
  await dialog.getByRole('button', { name: '导出 DOCX…' }).click();
  const d = await download;
  return (await d.path())!;
}

/** Keeps a copy of an exported document in the temporary folder, to be looked at. */
function keep(path: string, name: string): string {
  copyFileSync(path, join(tmpdir(), name));
  return path;
}

/** The document's paragraphs as read with every revision accepted (inserted text kept, deleted text dropped). */
function acceptedParagraphs(path: string): string[] {
  const script = [
    'import docx, json, sys',
    'from docx.oxml.ns import qn',
    'body = docx.Document(sys.argv[1]).element.body',
    "print(json.dumps([''.join(t.text or '' for t in p.iter(qn('w:t'))) for p in body.iter(qn('w:p'))]))",
  ].join('\n');
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' })) as string[];
}

/** The appendix lines: what follows the heading, up to the footer. */
function appendixLines(path: string): string[] {
  const paras = acceptedParagraphs(path);
  const from = paras.indexOf('附录：修订摘要');
  expect(from).toBeGreaterThan(0);
  const rest = paras.slice(from + 1);
  const end = rest.findIndex((p) => p.startsWith('录音文件名称：'));
  return rest.slice(0, end).filter((p) => p.trim() !== '');
}

/** document.xml with what changes from one export to the next (revision dates, the export day) fixed. */
function stableDocumentXml(path: string): string {
  return execFileSync('unzip', ['-p', path, 'word/document.xml'], { encoding: 'utf8' })
    .replace(/w:date="[^"]*"/g, 'w:date="D"')
    .replace(/转录时间：\d{4}-\d{2}-\d{2}/g, '转录时间：D');
}

/** Waits until the file's edit log holds `n` save rows more than `base`. */
async function savesReach(projectId: string, n: number): Promise<void> {
  await expect.poll(() => Number(sql(`SELECT count(*) FROM edit_log WHERE project_id = '${projectId}' AND kind = 'save_segments'`))).toBe(n);
}

describe.skipIf(!available)('delivered text and what the memory learned', () => {
  beforeAll(async () => {
    llm = await startFakeLlm(answerChat);
    ctx = await openServedPage({ prefix: 'velto-e2e-delivery-text-', env: HEADLESS_ENV, viewport: { width: 1400, height: 860 } });
    page = ctx.page;
    await useFakeLlm(page, llm.port);
  });
  afterAll(async () => {
    await closeServedPage(ctx);
    await llm?.close();
  });

  it('joins polished English lines with one space and leaves a Chinese document exactly as it was', async () => {
    const english = [
      'The family of Dashwood had long been settled in Sussex',
      'Their estate was large and their residence was at Norland Park',
      'in the centre of their property where for many generations they had lived',
      'in so respectable a manner as to engage teh general good opinion',
      'of their surrounding acquaintance',
    ];
    await openFileWith('Sense and Sensibility', english.map((t, i) => seg(i, t)));
    const en = keep(await exportDocx(/干净稿/, false), 'velto-e2e-clean-en.docx');
    const body = acceptedParagraphs(en).filter((p) => /[A-Za-z]/.test(p) && !p.includes('：'));
    expect(body.length).toBeGreaterThan(0);
    const text = body.join('\n');
    // No sentence runs into the next, no boundary has two spaces, and every
    // segment boundary inside a paragraph reads "…word word…" or "…. Word…".
    expect(text).not.toMatch(/[.!?][A-Za-z]/);
    expect(text).not.toMatch(/ {2}/);
    expect(text).toContain('settled in Sussex. Their estate');
    expect(text).toContain('they had lived. in so respectable');
    expect(text).toContain('engage the general good opinion');
    expect(text).toContain('good opinion. of their surrounding acquaintance.');
    const xml = execFileSync('unzip', ['-p', en, 'word/document.xml'], { encoding: 'utf8' });
    expect(xml).toContain('<w:ins');

    await openFileWith('中文交付', [
      seg(0, '各位在坐的朋友大家好'),
      seg(1, '今天我们讲一讲2019'),
      seg(2, '2020年的变化', { annotation: '数字相连' }),
      seg(3, '他说：“我来了。”'),
      seg(4, '“好的。”大家都笑了'),
      seg(5, '冻结的一句', { frozen: true }),
      seg(6, '第二块的内容用Word'),
      seg(7, '写成的稿子在坐的人都看过'),
    ]);
    const zh = stableDocumentXml(keep(await exportDocx(/干净稿/, false), 'velto-e2e-clean-zh.docx'));
    if (process.env.VELTO_WRITE_EXPECTED === '1') writeFileSync(EXPECTED_ZH, zh);
    expect(zh).toBe(readFileSync(EXPECTED_ZH, 'utf8'));
  });

  it('lists each edit once in the appendix, every change visible on both sides of its arrow', async () => {
    const texts = [
      'It is not my wish to do more than is necessary for the comfort of my mother in law',
      'Their estate was large and their residence was at Norland Park in the centre of their property',
      'where for many generations they had lived in so respectable a manner as to engage teh general good opinion',
      'The late owner of this estate was a single man who lived to a very advanced age',
      'and who for many years of his life had a constant companion and housekeeper in his sister',
    ];
    const { projectId } = await openFileWith('Norland', texts.map((t, i) => seg(i, t)));
    const saves = async (n: number) => savesReach(projectId, n);
    const base = Number(sql(`SELECT count(*) FROM edit_log WHERE project_id = '${projectId}' AND kind = 'save_segments'`));
    await lines().nth(1).click();
    await page.getByRole('button', { name: '拆分', exact: true }).click();
    await saves(base + 1);
    await lines().nth(3).click();
    await page.getByRole('button', { name: '合并', exact: true }).click();
    await saves(base + 2);
    await page.keyboard.press('Control+z');
    await saves(base + 3);
    await page.keyboard.press('Control+z');
    await saves(base + 4);
    const path = keep(await exportDocx(/干净稿/, true), 'velto-e2e-clean-appendix.docx');
    const appendix = appendixLines(path);
    expect(appendix.length).toBeGreaterThan(8);
    expect(new Set(appendix).size).toBe(appendix.length);
    const arrowLines = appendix.filter((l) => l.includes('→「'));
    expect(arrowLines.length).toBeGreaterThan(4);
    for (const line of arrowLines) {
      for (const m of line.matchAll(/「([^」]*)」→「([^」]*)」/g)) expect(m[1], line).not.toBe(m[2]);
    }
    // The polish summary counts the paragraphs the document holds.
    const summary = appendix.find((l) => l.startsWith('语段 5 条 → 润色后'));
    const bodyParagraphs = acceptedParagraphs(path).filter((p) => p.startsWith('It is not') || p.startsWith('where for') || p.startsWith('The late'));
    expect(summary).toBe(`语段 5 条 → 润色后 ${bodyParagraphs.length} 个自然段。`);
  });

  it('announces a replace all of Latin words as not learned, and counts a Chinese one once', async () => {
    const { projectId, fileId } = await openFileWith('Barton', [
      seg(0, 'I guess the family had long been settled'),
      seg(1, 'prickly'),
      seg(2, '智控系统已经上线'),
    ]);
    await lines().first().click();
    await page.keyboard.press('Control+f');
    await page.locator('#find-replace-find-input').fill('guess');
    await expect.poll(() => page.locator('.find-replace__status').textContent()).toBe('第 1/1 处 · 点击行定位语段');
    await page.locator('#find-replace-replace-input').fill('dashwood');
    await page.getByRole('button', { name: '全部替换…' }).click();
    await expect.poll(() => page.locator('.find-replace__intro').textContent()).toBe(
      '将替换 1 处「guess」→「dashwood」。确认后将自动保存；「guess」只由拉丁字母组成，这类词对不纳入纠错记忆。',
    );
    await page.getByRole('button', { name: '确认替换并保存' }).click();
    await expect.poll(() => toastText(page)).toBe('已替换 1 处并已保存；「guess」只由拉丁字母组成，这类词对不纳入纠错记忆。');
    await expect.poll(() => sql(`SELECT text FROM segments WHERE file_id = '${fileId}' AND idx = 0`)).toBe('I dashwood the family had long been settled');
    expect(sql('SELECT count(*) FROM correction_memory')).toBe('0');
    await page.getByRole('button', { name: '编辑历史' }).click();
    const history = page.locator('.edit-history__row').first();
    await history.waitFor();
    expect(await history.textContent()).not.toContain('记忆');
    await page.getByRole('button', { name: '编辑历史' }).click();
    expect(sql(`SELECT detail FROM edit_log WHERE project_id = '${projectId}' ORDER BY id DESC LIMIT 1`)).not.toContain('correction_pairs');

    // The explicit add names the rule that refuses it.
    await lines().nth(1).dblclick();
    await page.keyboard.press('Control+Shift+L');
    const dialog = panel('manual-correction-memory-v2');
    await dialog.locator('#manual-memory-right').fill('prudently');
    await dialog.getByRole('button', { name: '纳入记忆' }).click();
    await expect.poll(() => dialog.locator('.glossary-error').textContent()).toBe('「prickly」只由拉丁字母组成，这类词对不纳入纠错记忆。');
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-memory-refusal.png') });
    await dialog.getByRole('button', { name: '取消' }).click();
    expect(sql('SELECT count(*) FROM correction_memory')).toBe('0');

    // A Chinese pair: learned, announced, and counted once.
    await lines().nth(2).click();
    await page.keyboard.press('Control+f');
    await page.locator('#find-replace-find-input').fill('智控');
    await expect.poll(() => page.locator('.find-replace__status').textContent()).toBe('第 1/1 处 · 点击行定位语段');
    await page.locator('#find-replace-replace-input').fill('制控');
    await page.getByRole('button', { name: '全部替换…' }).click();
    await page.getByRole('button', { name: '确认替换并保存' }).click();
    await expect.poll(() => toastText(page)).toBe('已替换 1 处并已保存；已纳入纠错记忆：「智控」→「制控」');
    await expect.poll(() => sql("SELECT hit_count FROM correction_memory WHERE before_text = '智控' AND after_text = '制控'")).toBe('1');
    await page.waitForTimeout(1500);
    expect(sql('SELECT before_text || \'→\' || after_text || \':\' || hit_count FROM correction_memory')).toBe('智控→制控:1');

    const appendix = appendixLines(await exportDocx(/^逐字稿/, true));
    expect(appendix.filter((l) => l.includes('记忆'))).toEqual([expect.stringMatching(/纠错记忆：「智控」→「制控」$/)]);
  });
});
