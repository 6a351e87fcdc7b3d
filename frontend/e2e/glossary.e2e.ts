// The glossary page in the real application (served mode) and Chromium: bulk
// add, a CSV export that imports back into an empty glossary unchanged, the
// correction memory with a conflict, a lexicon bundle round trip, and tables
// whose Chinese headers name the columns (full-width commas and remarks
// included) or that are not UTF-8. Native dialogs answer from a queued script.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { queueDialog, sql } from './support/fixtures.mjs';
import { closeServedPage, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('glossary tests');

let ctx: ServedPage;
let page: Page;

const status = () => page.locator('.glossary-status').textContent();
const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`);
const ROWS = "SELECT term || '|' || aliases || '|' || domain || '|' || note || '|' || hotword_enabled FROM glossary_terms ORDER BY term";

async function workspace(name: '转写词汇表' | '纠错记忆' | '词表包'): Promise<void> {
  await page.getByRole('group', { name: '词表子工作区' }).getByRole('button', { name }).click();
}

describe.skipIf(!available)('glossary page in Chromium', () => {
  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-glossary-', dialogScript: true });
    page = ctx.page;
    await page.getByRole('navigation', { name: '主工作区' }).getByRole('button', { name: '词表' }).click();
    await page.getByText('转写词汇表为空。').waitFor();
  });
  afterAll(() => closeServedPage(ctx));

  it('bulk-adds a paste and reports the duplicate it skipped', async () => {
    await page.getByRole('button', { name: '更多操作' }).click();
    await page.getByRole('menuitem', { name: '批量添加…' }).click();
    await page.getByLabel('批量粘贴术语').fill('香板、Buddha、buddha');
    expect(await panel('glossary-bulk-add-v1').textContent()).toContain('将添加 2 条');
    await page.getByLabel('批量粘贴术语').press('Control+Enter');
    await expect.poll(status).toBe('批量添加 2 条，1 条重复已跳过。');
    await panel('glossary-bulk-add-v1').waitFor({ state: 'detached' });
    expect(sql(ctx, 'SELECT count(*) FROM glossary_terms')).toBe('2');
  });

  it('exports the glossary as CSV and imports it back unchanged into an empty glossary', async () => {
    // A term whose texts need quoting: a comma, quotes and a line break.
    await page.getByRole('button', { name: '添加词条', exact: true }).first().click();
    await page.locator('#glossary-term').fill('阿弥陀佛');
    await page.locator('#glossary-aliases').fill('Amitabha, 弥陀');
    await page.locator('#glossary-domain').fill('佛学');
    await page.locator('#glossary-note').fill('第一行 "引文"\n第二行');
    await page.getByRole('checkbox', { name: '纳入下次转写（热词）' }).uncheck();
    await page.locator('.glossary-editor').getByRole('button', { name: '添加词条' }).click();
    await expect.poll(status).toBe('已添加词条。');
    const before = sql(ctx, ROWS);
    expect(before).toContain('阿弥陀佛|Amitabha, 弥陀|佛学|第一行 "引文"\n第二行|0');

    const csv = join(ctx.fixtures, 'glossary-export.csv');
    queueDialog(ctx, csv);
    await page.getByRole('button', { name: '更多操作' }).click();
    await page.getByRole('menuitem', { name: '导出 CSV' }).click();
    await expect.poll(status).toBe(`已导出至 ${csv}`);
    const text = readFileSync(csv, 'utf8');
    expect(text.split('\n')[0]).toBe('term,aliases,domain,note,hotword_enabled,created_at_ms,updated_at_ms');
    expect(text).toContain('阿弥陀佛,"Amitabha, 弥陀",佛学,"第一行 ""引文""\n第二行",0,');

    await page.getByRole('checkbox', { name: '全选当前列表' }).check();
    await page.locator('.glossary-batch').getByRole('button', { name: '删除' }).click();
    await page.locator('.glossary-batch').getByRole('button', { name: '确认删除' }).click();
    await expect.poll(status).toBe('已删除 3 条术语。');
    expect(sql(ctx, 'SELECT count(*) FROM glossary_terms')).toBe('0');

    queueDialog(ctx, csv);
    await page.getByRole('button', { name: '更多操作' }).click();
    await page.getByRole('menuitem', { name: '从表格导入…' }).click();
    await expect.poll(status).toBe('已从表格导入 3 条（识别 3 行；含 hotword_enabled 列时按列导入）。');
    expect(sql(ctx, ROWS)).toBe(before);
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-glossary-vocabulary.png') });
  });

  it('lists a wrong form with two right forms as a conflict', async () => {
    await workspace('纠错记忆');
    for (const right of ['在座', '再坐']) {
      await page.getByRole('button', { name: '新建记忆' }).first().click();
      await page.locator('#memory-wrong').fill('在坐');
      await page.locator('#memory-right').fill(right);
      await page.getByRole('button', { name: '添加记忆' }).click();
      await expect.poll(status).toBe('已添加纠错记忆');
    }
    const banner = page.getByRole('region', { name: '同错形、多种正词' });
    await expect.poll(() => banner.textContent()).toContain('「在坐」 → ');
    expect(await page.locator('.glossary-summary__text').textContent()).toBe('2 条纠错记忆 · 0 条已稳定 · 1 组冲突待处理');

    await page.getByRole('checkbox', { name: '选择 在坐 → 在座' }).check();
    await page.getByRole('button', { name: '采纳为规则' }).click();
    await expect.poll(status).toBe('已采纳规则：在坐 → 在座');
    expect(sql(ctx, "SELECT accepted_as_rule FROM correction_memory WHERE before_text = '在坐' AND after_text = '在座'")).toBe('1');
  });

  it('exports a lexicon bundle and imports it without conflicts at once', async () => {
    await workspace('词表包');
    const bundle = join(ctx.fixtures, 'velto_lexicon_bundle.v1.json');
    await page.getByRole('button', { name: '导出词表包…' }).click();
    const dialog = panel('lexicon-bundle-export-v1');
    await expect.poll(() => dialog.locator('.lexicon-export__summary').textContent()).toBe('术语 3 条；纠错规则 1 条（将写入词表包）');
    await dialog.getByRole('checkbox', { name: '仅导出稳定记忆（满 3 次或已采纳）' }).uncheck();
    await expect.poll(() => dialog.textContent()).toContain('将包含 1 条仅命中 1 次且未采纳的记忆（建议导出前清理）');
    await dialog.getByRole('checkbox', { name: '仅导出稳定记忆（满 3 次或已采纳）' }).check();
    queueDialog(ctx, 'cancel');
    await dialog.getByRole('button', { name: '选择保存位置…' }).click();
    await page.waitForTimeout(300);
    expect(await dialog.count()).toBe(1);
    queueDialog(ctx, bundle);
    await dialog.getByRole('button', { name: '选择保存位置…' }).click();
    await expect.poll(status).toBe(`已导出词表包至 ${bundle}`);
    expect(JSON.parse(readFileSync(bundle, 'utf8')).glossary_terms).toHaveLength(3);

    sql(ctx, 'DELETE FROM glossary_terms; DELETE FROM correction_memory;');
    queueDialog(ctx, bundle);
    await page.getByRole('button', { name: '导入词表包…' }).click();
    await expect.poll(status).toBe('词表包已导入：术语 +3，规则 +1，合并 0，替换 0。');
    expect(await panel('lexicon-bundle-import-v2').count()).toBe(0);
    expect(sql(ctx, 'SELECT count(*) FROM glossary_terms')).toBe('3');
  });

  it("finds a term by its domain and by its note, as the search field offers; the counter keeps the glossary's counts", async () => {
    await workspace('转写词汇表');
    await page.getByRole('button', { name: '添加词条', exact: true }).first().click();
    await page.locator('#glossary-term').fill('香积寺');
    await page.locator('#glossary-domain').fill('佛学');
    await page.locator('#glossary-note').fill('长安城南的寺院');
    await page.locator('.glossary-editor').getByRole('button', { name: '添加词条' }).click();
    await expect.poll(status).toBe('已添加词条。');
    await page.locator('.glossary-editor').getByRole('button', { name: '取消' }).click();
    // The answer of the add is gone with the next action.
    await expect.poll(() => page.locator('.glossary-status').count()).toBe(0);
    const counter = () => page.locator('.glossary-summary__count').textContent();
    const whole = await counter();
    expect(whole).toMatch(/^\d+\/4 热词$/);
    const search = page.getByPlaceholder('搜索术语、别名、领域、备注');
    const shown = () => page.getByRole('list', { name: '词条列表' }).locator('.glossary-row__term').allTextContents();
    await search.fill('佛学');
    await expect.poll(shown).toEqual(['香积寺', '阿弥陀佛']);
    await search.fill('寺院');
    await expect.poll(shown).toEqual(['香积寺']);
    // A search narrows the list, never the glossary's counts, not even one that finds nothing.
    await search.fill('没有这个词');
    await expect.poll(shown).toEqual([]);
    expect(await counter()).toBe(whole);
    await page.screenshot({ path: join(tmpdir(), 'velto-e2e-glossary-search.png') });
    await search.fill('');
  });

  it('imports a table whose header names the columns in Chinese by column; the header is no term', async () => {
    await workspace('转写词汇表');
    sql(ctx, 'DELETE FROM glossary_terms;');
    const csv = join(ctx.fixtures, '中文表头.csv');
    writeFileSync(csv, '术语,别名,领域,备注\n机器学习,ML、深度学习,人工智能,常用\n北京,,地名,首都\n香板,"香版, 香班",佛学,\n菩提,,佛学,树名\n');
    queueDialog(ctx, csv);
    await page.getByRole('button', { name: '更多操作' }).click();
    await page.getByRole('menuitem', { name: '从表格导入…' }).click();
    await expect.poll(status).toMatch(/^已从表格导入 4 条/);
    expect(sql(ctx, ROWS)).toBe('北京||地名|首都|1\n机器学习|ML、深度学习|人工智能|常用|1\n菩提||佛学|树名|1\n香板|香版, 香班|佛学||1');
  });

  it('reads a header typed with full-width commas and remarks by column, and refuses a GBK table in Chinese', async () => {
    sql(ctx, 'DELETE FROM glossary_terms;');
    const importFile = async (name: string, bytes: string | Buffer) => {
      const file = join(ctx.fixtures, name);
      writeFileSync(file, bytes);
      queueDialog(ctx, file);
      await page.getByRole('button', { name: '更多操作' }).click();
      await page.getByRole('menuitem', { name: '从表格导入…' }).click();
    };
    await importFile('全角表头.csv', '术语，别名 (可选)，热词（是/否）\n机器学习，ML, 深度学习，是\n北京，，否\n');
    await expect.poll(status).toMatch(/^已从表格导入 2 条/);
    expect(sql(ctx, ROWS)).toBe('北京||||0\n机器学习|ML, 深度学习|||1');

    await importFile('gbk.csv', execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: '术语\n香板\n' }));
    await expect
      .poll(() => page.locator('.glossary-error').allTextContents())
      .toContain('无法读取文件：文件不是 UTF-8 编码（GBK 等编码的表格请先另存为 UTF-8 再导入）');
    expect(sql(ctx, 'SELECT count(*) FROM glossary_terms')).toBe('2');
  });
});
