// Moving through a file as a transcriber does, in Chromium against the served
// application: find leaves the caret at the match it located (the caret from
// before only when nothing was found); a click on an underline in another row
// opens the popover even though the waveform scrolls to follow; a dialog
// gives the transcript's caret the focus back; a notice lets the rows under
// it take their clicks; messages quote texts as typed; 规则纠错 keeps an
// English full stop.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openFileWith, rowLine, rowText, savedTexts, segments, sql, toneRecording } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('editor navigation');

describe.skipIf(!available)('editor: find, popover, dialogs and notices', () => {
  let ctx: ServedPage;
  const page = () => ctx.page;
  // By its text: the editor leaves rows far outside the view out of the page.
  const line = (i: number) => rowLine(ctx.page, i);
  const findPanel = () => ctx.page.locator('[data-panel-id="find-replace-v2"]');
  const status = () => ctx.page.locator('.find-replace__status').textContent();
  /** Whether row i lies inside the transcript's visible area. */
  const inView = (l: ReturnType<typeof line>) =>
    // All at once: a row the editor redraws meanwhile is not waited for.
    l.evaluateAll((els) =>
      els.slice(0, 1).some((el) => {
        const scroller = el.closest('.cm-scroller')?.getBoundingClientRect();
        const r = el.getBoundingClientRect();
        return scroller !== undefined && r.top >= scroller.top - 1 && r.bottom <= scroller.bottom + 1;
      }),
    );
  const rowInView = (i: number) => inView(line(i));
  const scroller = () => ctx.page.locator('.cm-editor[data-transcript-editor-core="1"] .cm-scroller');
  const focusInTranscript = () => page().evaluate(() => !!document.activeElement?.closest('.cm-editor[data-transcript-editor-core="1"]'));

  beforeAll(async () => {
    ctx = await openServedPage({ prefix: 'velto-e2e-nav-', viewport: { width: 1280, height: 800 } });
  });
  afterAll(() => closeServedPage(ctx));

  it('closing find after a match leaves the caret at its end with the view on it; with nothing found the caret comes back', async () => {
    const { fileId } = await openFileWith(ctx, '查找定位', segments(40));
    const expected = segments(40).map((s) => s.text);
    // Each way of leaving the panel once a match is located; the next key lands at the match.
    const ways: Array<[string, () => Promise<void>]> = [
      ['Escape', () => page().keyboard.press('Escape')],
      ['the close button', () => findPanel().getByRole('button', { name: '关闭' }).click()],
      ['a click on the match in the list', () => page().locator('#find-replace-match-0').click()],
      [
        'a click in the transcript',
        async () => {
          const box = (await scroller().boundingBox())!;
          await page().mouse.click(box.x + box.width / 2, box.y + box.height - 20);
        },
      ],
    ];
    /** The caret at the end of row 2, scrolled back to the top. */
    const caretAtRow2End = async () => {
      await scroller().evaluate((el) => (el.scrollTop = 0));
      await line(2).click();
      await page().keyboard.press('End');
    };
    for (const [n, [way, leave]] of ways.entries()) {
      await caretAtRow2End();
      await page().keyboard.press('Control+f');
      await page().keyboard.type('段30');
      await expect.poll(status).toContain('第 1/1 处');
      await leave();
      if (way === 'a click on the match in the list') {
        // The transcript has the keyboard at once; the panel stays until Escape.
        await expect.poll(focusInTranscript).toBe(true);
        await page().keyboard.type('Z');
        await page().keyboard.press('Escape');
      } else {
        await expect.poll(() => findPanel().count()).toBe(0);
        await expect.poll(focusInTranscript).toBe(true);
        await page().keyboard.type('Z');
      }
      await expect.poll(() => findPanel().count()).toBe(0);
      expected[30] = `段30${'Z'.repeat(n + 1)}：好的。`;
      await expect.poll(() => line(30).textContent(), { timeout: 5000 }).toBe(expected[30]);
      expect(await rowInView(30), way).toBe(true);
    }

    // Nothing found: the caret from before the search comes back.
    await caretAtRow2End();
    await page().keyboard.press('Control+f');
    await page().keyboard.type('没有这句');
    await expect.poll(status).toBe('无匹配');
    await page().keyboard.press('Escape');
    await page().keyboard.type('Y');
    await expect.poll(() => line(2).textContent()).toBe(`${rowText(2)}Y`);
    expected[2] = `${rowText(2)}Y`;
    await expect.poll(() => savedTexts(ctx, fileId), { timeout: 10_000 }).toBe(expected.join('|'));
  }, 180_000);

  it('closing find on a match in a row the list filter hides gives the caret back where it was, not to the next row shown', async () => {
    // Rows 0, 2, 4 … hand-edited; row 3, machine text, holds the word and is hidden by the filter.
    await openFileWith(ctx, '隐藏行查找', segments(8, (i) => (i % 2 === 0 ? { text_stage: 'manual_transcribe' } : i === 3 ? { text: '段03：隐藏词' } : {})));
    /** 「筛选」: machine text (机转) shown or not. */
    const showMachineText = async (shown: boolean) => {
      await page().getByRole('button', { name: '语段列表筛选' }).click();
      const box = page().getByRole('group', { name: '语段筛选选项' }).getByLabel('机转');
      await (shown ? box.check() : box.uncheck());
      await page().keyboard.press('Escape');
    };
    await showMachineText(false);
    try {
      await expect.poll(() => page().locator('.cm-line', { hasText: '隐藏词' }).isVisible()).toBe(false);
      await line(2).click();
      await page().keyboard.press('End');
      await page().keyboard.press('Control+f');
      await page().keyboard.type('隐藏词');
      await expect.poll(status).toContain('第 1/1 处');
      await page().keyboard.press('Escape');
      await expect.poll(() => findPanel().count()).toBe(0);
      await page().keyboard.type('Z');
      await expect.poll(() => line(2).textContent()).toBe(`${rowText(2)}Z`);
      expect(await line(4).textContent()).toBe(rowText(4));
    } finally {
      await showMachineText(true);
    }
  });

  it('one click on an underlined word 25 rows down opens the popover while the waveform follows the new row, 3 of 3', async () => {
    for (let i = 0; i < 3; i += 1) await invoke(page(), 'correction_memory_save', { payload: { wrong: '在坐', right: '在座', acceptedAsRule: false } });
    const audio = toneRecording(join(ctx.fixtures, 'long.wav'), 120);
    // Rows 3 s apart over two minutes: row 25 lies outside the waveform's view of row 0.
    await openFileWith(ctx, '下方改正', segments(40, (i) => ({ start_sec: i * 3, end_sec: i * 3 + 2.5, ...(i === 25 ? { text: '大家在坐的各位' } : {}) })), { audio });
    const tier = page().locator('[data-waveform-tier="1"]');
    await tier.waitFor();
    const popover = page().locator('[data-inline-correction]');
    const wrongLine = page().locator('.cm-line', { hasText: '大家在坐的各位' });
    const mark = wrongLine.locator('.cm-inline-correction');
    const opened: boolean[] = [];
    for (let n = 0; n < 3; n += 1) {
      await line(0).click();
      // The transcript scrolled by the user until the row is in view; the selection stays on row 0.
      const box = (await line(0).boundingBox())!;
      await page().mouse.move(box.x + 40, box.y + box.height / 2);
      for (let k = 0; k < 40 && !(await inView(mark)); k += 1) await page().mouse.wheel(0, 120);
      await page().waitForTimeout(300);
      const before = await tier.evaluate((el) => el.scrollLeft);
      await mark.click();
      await popover.waitFor();
      // The waveform has scrolled to the row; the popover is still there.
      await expect.poll(() => tier.evaluate((el) => el.scrollLeft)).not.toBe(before);
      await page().waitForTimeout(300);
      opened.push((await popover.count()) === 1);
      await page().keyboard.press('Escape');
      await expect.poll(() => popover.count()).toBe(0);
      await scroller().evaluate((el) => (el.scrollTop = 0));
    }
    expect(opened).toEqual([true, true, true]);

    // WebKit reports a scroll of the transcript that leaves every row where it
    // was right after the click: the word has not moved, the popover stays.
    for (let k = 0; k < 40 && !(await inView(mark)); k += 1) await page().mouse.wheel(0, 120);
    await mark.click();
    await popover.waitFor();
    await scroller().evaluate((el) => el.dispatchEvent(new Event('scroll')));
    await page().waitForTimeout(300);
    expect(await popover.count()).toBe(1);
    // The transcript's own scroll still closes it.
    const box = (await wrongLine.boundingBox())!;
    await page().mouse.move(box.x + 40, box.y + box.height / 2);
    await page().mouse.wheel(0, 200);
    await expect.poll(() => popover.count()).toBe(0);
  }, 120_000);

  it('after 添加备注… and 纳入更正记忆 a typed key lands in the row; a notice lets the row under it take its click', async () => {
    const { fileId } = await openFileWith(ctx, '对话框焦点', segments(30, (i) => (i === 4 ? { text: '段04：智控系统' } : {})));
    await line(3).click();
    await page().keyboard.press('End');
    await line(3).click({ button: 'right' });
    await page().locator('.segment-menu [data-menu-key="editAnnotation"]').click();
    const note = page().locator('[data-panel-id="segment-annotation"]');
    await note.getByRole('textbox', { name: '备注内容' }).fill('待核对');
    await note.getByRole('button', { name: '保存' }).click();
    await expect.poll(() => note.count()).toBe(0);
    await expect.poll(() => sql(ctx, `SELECT annotation FROM segments WHERE file_id = '${fileId}' AND idx = 3`)).toBe('待核对');
    await page().keyboard.type('Q');
    await expect.poll(() => line(3).textContent()).toBe(`${rowText(3)}Q`);

    // 纳入更正记忆 from a selection, cancelled: the selection is still there and a key replaces it.
    const l4 = (await line(4).boundingBox())!;
    await page().mouse.dblclick(l4.x + 80, l4.y + l4.height / 2);
    await line(4).click({ button: 'right' });
    await page().locator('.segment-menu [data-menu-key="addCorrectionMemory"]').click();
    const memory = page().locator('[data-panel-id="manual-correction-memory-v2"]');
    await memory.waitFor();
    await memory.getByRole('button', { name: '取消' }).click();
    await expect.poll(() => memory.count()).toBe(0);
    await expect.poll(focusInTranscript).toBe(true);
    await page().keyboard.press('End');
    await page().keyboard.type('W');
    await expect.poll(() => line(4).textContent()).toBe('段04：智控系统W');

    // A notice over the transcript: the row under it takes the click and the caret.
    await page().getByRole('button', { name: '保存', exact: true }).click();
    const toastBox = page().locator('.toast');
    await toastBox.waitFor();
    const t = (await toastBox.boundingBox())!;
    const under = await page().evaluate(([x, y]) => {
      const el = document.elementFromPoint(x!, y!);
      return el?.closest('.toast') ? 'toast' : el?.closest('.cm-editor') ? 'transcript' : (el?.className ?? '');
    }, [t.x + 10, t.y + t.height / 2]);
    expect(under).toBe('transcript');
    // Its own button still takes the click.
    await toastBox.getByRole('button', { name: '关闭' }).click();
    await expect.poll(() => toastBox.count()).toBe(0);
  });

  it('the row menu closed by Escape or by a choice that opens no dialog gives the caret the keys again', async () => {
    await openFileWith(ctx, '菜单焦点', segments(12));
    const menu = page().locator('.segment-menu');
    const ways: Array<[string, () => Promise<void>]> = [
      ['Escape', () => page().keyboard.press('Escape')],
      ['标记一校', () => menu.locator('[data-menu-key="markFirstProof"]').click()],
      ['冻结语段 twice', async () => {
        await menu.locator('[data-menu-key="toggleFreeze"]').click();
        await line(6).click({ button: 'right' });
        await menu.locator('[data-menu-key="toggleFreeze"]').click();
      }],
    ];
    for (const [way, close] of ways) {
      await line(6).click();
      await page().keyboard.press('End');
      await line(6).click({ button: 'right' });
      await menu.waitFor();
      await close();
      await expect.poll(() => menu.count()).toBe(0);
      await expect.poll(focusInTranscript, { message: way }).toBe(true);
      await page().keyboard.type('K');
      await expect.poll(() => line(6).textContent(), { message: way }).toBe(`${rowText(6)}K`);
      await page().keyboard.press('Backspace');
    }
  });

  it('the delete question takes the keyboard: Enter answers it instead of marking the row behind it 一校, and the caret has the keys after', async () => {
    const { fileId } = await openFileWith(ctx, '删除确认键盘', segments(6));
    await line(2).click();
    await page().keyboard.press('End');
    await page().keyboard.press('Control+Backspace');
    const ask = page().locator('[role="alertdialog"]', { hasText: '该语段已有正文，确定删除？' });
    await ask.waitFor();
    await page().keyboard.type('x');
    await page().keyboard.press('Enter');
    await expect.poll(() => ask.count()).toBe(0);
    await expect.poll(() => page().locator('.editor-footer__end').textContent()).toContain('5 条语段');
    expect(await page().locator('.cm-line').allTextContents()).toEqual([0, 1, 3, 4, 5].map(rowText));
    await expect.poll(() => sql(ctx, `SELECT group_concat(text_stage) FROM segments WHERE file_id = '${fileId}'`), { timeout: 10_000 }).toBe(Array(5).fill('auto_transcribe').join(','));
    await expect.poll(focusInTranscript).toBe(true);
  });

  it('the unsaved-changes question takes the keyboard: Enter saves and leaves, it does not mark the row 一校 behind it', async () => {
    const { fileId } = await openFileWith(ctx, '关闭询问键盘', segments(6));
    await line(2).click();
    await page().keyboard.press('End');
    await page().keyboard.type('改');
    // Closing the file before the autosave: the question comes up while the transcript had the keys.
    await page().keyboard.press('Control+Shift+E');
    const ask = page().locator('[role="alertdialog"]', { hasText: '未保存的语段修改' });
    await ask.waitFor();
    await page().keyboard.press('Enter');
    await expect.poll(() => ask.count()).toBe(0);
    await page().locator('.editor-screen').waitFor({ state: 'detached' });
    expect(sql(ctx, `SELECT text || '|' || text_stage FROM segments WHERE file_id = '${fileId}' AND idx = 2`)).toBe(`${rowText(2)}改|manual_transcribe`);
  });

  it('quotes 「how watch」 as typed in the replace preview; 规则纠错 keeps an English full stop and widens a Chinese one', async () => {
    await invoke(page(), 'correction_memory_save', { payload: { wrong: '在坐', right: '在座', acceptedAsRule: true } });
    const rows = ['He was a man.', '你好.', '大家在坐', 'how watch 这个', '结束'];
    const { fileId } = await openFileWith(ctx, '原样引用', segments(rows.length, (i) => ({ text: rows[i] })));
    await page().locator('.cm-line').nth(4).click();
    await page().keyboard.press('Control+f');
    await page().keyboard.type('how watch');
    await expect.poll(status).toContain('第 1/1 处');
    await page().locator('#find-replace-replace-input').fill('好看');
    await page().getByRole('button', { name: '全部替换…' }).click();
    const intro = await page().locator('.find-replace__intro').textContent();
    expect(intro).toContain('「how watch」→「好看」');
    expect(intro).toContain('「how watch」只由拉丁字母组成');
    expect(intro).not.toContain('howwatch');
    await page().locator('[data-panel-id="find-replace-v2-preview"]').getByRole('button', { name: '返回', exact: true }).click();
    await page().keyboard.press('Escape');
    await expect.poll(() => findPanel().count()).toBe(0);

    await page().getByRole('button', { name: '规则纠错' }).click();
    const dialog = page().locator('[data-panel-id="correction-rules-preview-v1"]');
    await dialog.getByText('确认写回').waitFor();
    expect(await dialog.textContent()).not.toContain('He was a man');
    await dialog.getByRole('button', { name: '确认写回' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => savedTexts(ctx, fileId)).toBe(['He was a man.', '你好。', '大家在座', 'how watch 这个', '结束'].join('|'));
  });
});
