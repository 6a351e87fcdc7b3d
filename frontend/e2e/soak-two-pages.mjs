// Two Chromium tabs on one file for a while (120 s unless told otherwise),
// typing and autosaving in turn, sometimes both at once. A word is
// acknowledged when its tab says "已自动保存" with the word on screen. Checks
// throughout: every acknowledged word is in the file, unless a notice told
// the user and the user chose a version without it; after each notice the
// chosen version is what the file holds, and every word it leaves out is in
// the history (sqlite3). Prints a summary; exits 1 on any violation.
//   node frontend/e2e/soak-two-pages.mjs [seconds]
import { openServedPage, closeServedPage } from './support/velto.mjs';
import { join } from 'node:path';
import { openFileWith, openLibraryFile, rowLine, savedTexts, segments, sql, toneRecording } from './support/fixtures.mjs';

const SECONDS = Number(process.argv[2] ?? 120);
const ROWS = 12;

const ctx = await openServedPage({ prefix: 'velto-soak-two-pages-' });
const violations = [];
const stats = { turns: 0, together: 0, acknowledged: 0, notices: 0, keptMine: 0, tookTheirs: 0, byKind: {} };
try {
  // With a recording, as files mostly are: each save also reads the recording's length, so saves overlap more.
  const audio = toneRecording(join(ctx.fixtures, '长测.wav'), 60);
  const { projectId, fileId } = await openFileWith(ctx, '两页长测', segments(ROWS), { audio });
  const a = ctx.page;
  const b = await ctx.browser.context.newPage();
  await b.setViewportSize({ width: 1280, height: 800 });
  await b.goto(ctx.app.url);
  await b.waitForSelector('[data-app-frame]');
  await openLibraryFile(b, projectId, fileId, ROWS);
  const tabs = [
    { name: 'A', page: a },
    { name: 'B', page: b },
  ];

  const stored = () => savedTexts(ctx, fileId) ?? '';
  const label = (p) => p.locator('.editor-footer__autosave').textContent();
  const notice = (p) => p.locator('[data-panel-id="save-conflict-notice"]');
  const screen = async (p) => (await p.locator('.cm-line').allTextContents()).join('|');
  /** word -> true once a notice released it (the user chose a version without it). */
  const acknowledged = new Map();
  let seq = 0;

  async function type(tab) {
    const word = `${tab.name}${String(++seq).padStart(3, '0')}`;
    const row = Math.floor(Math.random() * ROWS);
    await rowLine(tab.page, row).click();
    await tab.page.keyboard.press('End');
    await tab.page.keyboard.type(word);
    return word;
  }

  async function openNotice() {
    for (const t of tabs) if ((await notice(t.page).count()) > 0) return t;
    return null;
  }

  /** Words typed this turn and not yet acknowledged. */
  let typed = [];
  /** Acknowledged: on screen in its tab while that tab says saved. */
  async function noteAcknowledged() {
    const rest = [];
    for (const t of typed) {
      if ((await label(t.tab.page)) === '已自动保存' && (await screen(t.tab.page)).includes(t.word)) {
        acknowledged.set(t.word, false);
        stats.acknowledged += 1;
      } else rest.push(t);
    }
    typed = rest;
  }

  /** Waits until no tab shows a pending save and none shows a notice, or one shows a notice. */
  async function settle() {
    const deadline = Date.now() + 15_000;
    while (Date.now() < deadline) {
      await noteAcknowledged();
      const n = await openNotice();
      if (n) return n;
      const labels = await Promise.all(tabs.map((t) => label(t.page)));
      if (labels.every((l) => l === '已自动保存')) {
        // Both say saved: a save announced just now may still be on its way to the other tab.
        await a.waitForTimeout(300);
        const again = await Promise.all(tabs.map((t) => label(t.page)));
        if (again.every((l) => l === '已自动保存') && !(await openNotice())) return null;
      }
      await a.waitForTimeout(50);
    }
    violations.push(`no settled state within 15 s: ${JSON.stringify(await Promise.all(tabs.map((t) => label(t.page))))}`);
    return null;
  }

  function checkNothingLostSilently(when) {
    const text = stored();
    for (const [word, released] of acknowledged) {
      if (!released && !text.includes(word)) violations.push(`${when}: acknowledged ${word} missing from the file without a notice`);
    }
  }

  const inHistory = (word) =>
    Number(sql(ctx, `SELECT COUNT(*) FROM edit_log_snapshots WHERE file_id = '${fileId}' AND segments_json LIKE '%${word}%'`)) > 0;

  /** The texts of the file's history version `back` rows before the newest (0: the newest). */
  function historyVersion(back) {
    const json = sql(ctx, `SELECT segments_json FROM edit_log_snapshots WHERE file_id = '${fileId}' ORDER BY edit_log_id DESC LIMIT 1 OFFSET ${back}`);
    try {
      return JSON.parse(json).map((s) => s.text).join('|');
    } catch {
      return null;
    }
  }

  async function resolveNotice(tab) {
    stats.notices += 1;
    const lead = (await notice(tab.page).locator('.dialog-body p').first().textContent()) ?? '';
    stats.byKind[lead] = (stats.byKind[lead] ?? 0) + 1;
    const keepMine = Math.random() < 0.5;
    await tab.page.waitForTimeout(100);
    // What each choice must leave in the file: this tab's screen, or the other tab's save.
    const mine = await screen(tab.page);
    const theirs = lead.startsWith('另一个页面刚刚保存') ? stored() : lead.startsWith('此页面刚才的保存') ? historyVersion(1) : null;
    await notice(tab.page).getByRole('button', { name: keepMine ? '保留此页面的版本' : '采用另一页面的版本' }).click();
    await notice(tab.page).waitFor({ state: 'detached', timeout: 15_000 });
    if (keepMine) stats.keptMine += 1;
    else stats.tookTheirs += 1;
    const next = await settle();
    if (next) return next;
    const text = stored();
    const want = keepMine ? mine : theirs;
    if (want !== null && text !== want) violations.push(`${tab.name} chose ${keepMine ? 'its own' : 'the other'} version; the file holds ${text}, not ${want}`);
    // Words the chosen version does not hold were told about; the history must still hold them.
    for (const [word, released] of acknowledged) {
      if (released || text.includes(word)) continue;
      acknowledged.set(word, true);
      if (!inHistory(word)) violations.push(`${word}: chosen away after a notice, and in no version of the history`);
    }
    return null;
  }

  const until = Date.now() + SECONDS * 1000;
  let turn = 0;
  while (Date.now() < until) {
    const tab = tabs[turn % 2];
    const other = tabs[(turn + 1) % 2];
    turn += 1;
    stats.turns += 1;
    if (turn % 5 === 0) {
      // Both at once: their saves run side by side, one lands on the other.
      stats.together += 1;
      const [w1, w2] = await Promise.all([type(tab), type(other)]);
      typed = [
        { tab, word: w1 },
        { tab: other, word: w2 },
      ];
    } else {
      typed = [{ tab, word: await type(tab) }];
      // Every third turn the other tab types before the first one's save has reached it.
      if (turn % 3 === 0) {
        stats.together += 1;
        await tab.page.waitForTimeout(Math.floor(Math.random() * 1200));
        typed.push({ tab: other, word: await type(other) });
      }
    }
    let n = await settle();
    while (n) n = await resolveNotice(n);
    await noteAcknowledged();
    checkNothingLostSilently(`turn ${turn}`);
    // Both tabs show what the file holds once nothing is pending.
    const [sa, sb] = await Promise.all(tabs.map((t) => screen(t.page)));
    const file = stored();
    if (sa !== file || sb !== file) violations.push(`turn ${turn}: a tab shows another text than the file while both say saved`);
  }

  // The history keeps the newest 30 versions of a file: words of older versions may have left it since.
  const missingFromHistory = [...acknowledged.keys()].filter((w) => !inHistory(w));
  const released = [...acknowledged.values()].filter(Boolean).length;
  const rows = sql(ctx, `SELECT COUNT(*) FROM edit_log WHERE json_extract(detail, '$.file_id') = '${fileId}'`);
  console.log(`two pages on one file, ${SECONDS} s: ${stats.turns} turns (${stats.together} with both tabs typing at once)`);
  console.log(`  acknowledged words: ${stats.acknowledged}; in the kept history (newest 30 versions) at the end: ${stats.acknowledged - missingFromHistory.length}; history rows of the file: ${rows}`);
  console.log(`  notices: ${stats.notices} (kept this tab's version ${stats.keptMine}, took the other's ${stats.tookTheirs}); words the user chose away after a notice: ${released}`);
  for (const [lead, n] of Object.entries(stats.byKind)) console.log(`    ${n} × ${lead}`);
  console.log(`  violations: ${violations.length}`);
  for (const v of violations.slice(0, 20)) console.log(`    ${v}`);
} finally {
  await closeServedPage(ctx);
}
process.exit(violations.length === 0 ? 0 : 1);
