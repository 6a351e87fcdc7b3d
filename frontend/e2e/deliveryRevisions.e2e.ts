// The polish as a client's reviewer meets it in the delivered Word document,
// in the served application and Chromium with a fake language model on
// loopback: through the page's 干净稿 and 讲稿 with polish, rejecting every
// tracked change gives the transcript and accepting every change gives the
// polish, paragraph by paragraph, as python-docx reads the Word XML and as
// LibreOffice itself accepts and rejects, also for a subtitle line holding a
// control character; each change is shown once, by word in English and by
// character in Chinese; and the revision appendix joins Chinese text without
// spaces and names the segment of each change.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { joinRunningText } from '../src/services/text/runningText';
import { lastUserMessage, polishRequestLines, startFakeLlm, useFakeLlm } from './support/fakeLlm.mjs';
import type { FakeServer } from './support/fakePeers.mjs';
import { fixedUid, openLibraryFile, projectWithFile, segment, sql, type SegmentDto } from './support/fixtures.mjs';
import { closeServedPage, invokeIn as invoke, openServedPage, servedAvailable, type ServedPage } from './support/velto.mjs';

const available = await servedAvailable('delivery revision tests');

const HEADLESS_ENV = { DISPLAY: '', WAYLAND_DISPLAY: '', VELTO_DIALOG_SCRIPT: '' };
const LO_REVISIONS = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tests', 'export', 'lo_revisions.py');

type Revision = ['del' | 'ins', string];

/**
 * Segment text, the fake model's polish of it, and the revisions Word shows
 * for it. The model breaks after every line; the page keeps the breaks of
 * paragraphs of 40 graphemes or more, so the Chinese lines share paragraphs.
 */
const PAIRS: Array<{ segment: string; polished: string; revisions: Revision[] }> = [
  {
    segment: 'And Mr John guess would have been very glad to do more for his sisters and their mother',
    polished: 'And Mr John Dashwood would have been very glad to do more for his sisters and their mother.',
    revisions: [['del', 'guess'], ['ins', 'Dashwood'], ['ins', '.']],
  },
  {
    segment: 'Well I I think we should go to the market',
    polished: 'Well I think we should all go to the market.',
    revisions: [['del', ' I'], ['ins', ' all'], ['ins', '.']],
  },
  {
    segment: 'the estate was large and their residence was at norland park',
    polished: 'The estate was large, and their residence was at Norland Park.',
    revisions: [['del', 'the'], ['ins', 'The'], ['ins', ','], ['del', 'norland'], ['ins', 'Norland'], ['del', 'park'], ['ins', 'Park.']],
  },
  {
    segment: '首先我们回顾一下上节课的内容',
    polished: '首先请大家回顾一下上节课的内容',
    revisions: [['del', '我们'], ['ins', '请大家']],
  },
  {
    segment: '传讨文化这门课程一共分为三个部分',
    polished: '传统文化这门课程一共分为三个部分。',
    revisions: [['del', '讨'], ['ins', '统'], ['ins', '。']],
  },
  {
    segment: '今天我们用Word写成2019年的报告',
    polished: '今天我们用word写成2020年的报告。',
    revisions: [['del', 'Word'], ['ins', 'word'], ['del', '2019'], ['ins', '2020'], ['ins', '。']],
  },
  {
    segment: '大家都很开心👍真的很棒',
    polished: '大家都很开心👍🏽，真的很棒。',
    revisions: [['del', '👍'], ['ins', '👍🏽，'], ['ins', '。']],
  },
  { segment: '这一句保持原样', polished: '这一句保持原样', revisions: [] },
  {
    segment: '嗯嗯嗯我们今天讲一讲村里的历史',
    polished: '嗯我们今天讲一讲村里的历史。',
    revisions: [['del', '嗯嗯'], ['ins', '。']],
  },
];

/** The Chinese file of the appendix test. */
const ZH_POLISH: Record<string, string> = {
  传讨文化: '传统文化',
  这门课程一共分为三个部分: '这门课程一共分为三个部分。',
  首先我们回顾一下上节课的内容: '首先请大家回顾一下上节课的内容',
  今天讲第一部分: '今天讲第一部分。',
};

/**
 * The cues of the subtitle test: cue 6 holds U+001E, which a subtitle import
 * keeps; the page's line drops it, as the Word body does.
 */
const SRT_CUES: Array<{ cue: string; polished: string }> = [
  { cue: '首先我们复习一下上节课', polished: '首先请大家复习一下上节课' },
  { cue: '这门课程一共有三个部分', polished: '这门课程一共有三个部分' },
  { cue: 'and they were all', polished: 'and they were all' },
  { cue: 'very glad', polished: 'very glad.' },
  { cue: '我们今天先讲第一部分', polished: '我们今天先讲第一部分' },
  { cue: '那个时候\u001e大家都很穷', polished: '那个时候大家都很穷。' },
];
const SRT_POLISH: Record<string, string> = Object.fromEntries(SRT_CUES.map((c) => [c.cue.replace('\u001e', ''), c.polished]));

/**
 * The file of the merge test: the model answers its ten lines in nine, lines
 * 2 and 3 as one line with both of them changed.
 */
const MERGED: Array<{ segment: string; polished: string }> = [
  { segment: '首先我们复习一下上节课的内容', polished: '首先，我们复习一下上节课的内容。' },
  { segment: '上节课我们讲了传统手工艺', polished: '上节课我们讲了传统手工艺。' },
  { segment: '今天我们继续讲它的传承', polished: '今天，我们继续讲它的传承。' },
  { segment: '大家都知道这门手艺很难学', polished: '大家都知道，这门手艺很难学。' },
  { segment: '老师傅一般只带一两个徒弟', polished: '老师傅一般只带一两个徒弟。' },
  { segment: '学徒要先从打杂开始', polished: '学徒要先从打杂开始，' },
  { segment: '三年以后才能碰到核心工序', polished: '三年以后才能接触到核心工序。' },
  { segment: '这种方式保证了手艺的质量', polished: '这种方式保证了手艺的质量，' },
  { segment: '但也让传承变得越来越难', polished: '但也让传承变得越来越难。' },
  { segment: '所以我们今天要讨论怎么保护它', polished: '所以，我们今天要讨论怎么保护它。' },
];
const MERGED_REPLY = [MERGED[0]!.polished, '上节课我们讲的是传统手工艺，今天我们接着讲它的传承。', ...MERGED.slice(3).map((l) => l.polished)];

function answerChat(body: Buffer): string {
  const lines = polishRequestLines(lastUserMessage(body)) ?? [];
  if (lines[1] === MERGED[1]!.segment) return JSON.stringify({ lines: MERGED_REPLY, break_after_line: [] });
  const polished = lines.map((l) => PAIRS.find((p) => p.segment === l)?.polished ?? ZH_POLISH[l] ?? SRT_POLISH[l] ?? l);
  return JSON.stringify({ lines: polished, break_after_line: lines.map((_, i) => i) });
}

let ctx: ServedPage;
let page: Page;
let llm: FakeServer;
const panel = (id: string) => page.locator(`[data-panel-id="${id}"]`);

/** Exports the open file through the delivery dialog with polish; the saved file's path. */
async function exportPolished(layout: RegExp, name: string, appendix: boolean): Promise<string> {
  await page.getByRole('button', { name: '导出', exact: true }).click();
  await page.getByRole('menuitem', { name: '交付导出 Word…' }).click();
  const dialog = panel('delivery-export-word-v2');
  await dialog.getByRole('radio', { name: layout }).check();
  const polish = dialog.getByRole('checkbox', { name: /大模型润色/ });
  if (!(await polish.isChecked())) await polish.click();
  const box = dialog.getByRole('checkbox', { name: /附加「修订摘要」附录/ });
  if ((await box.isChecked()) !== appendix) await box.click();
  const download = page.waitForEvent('download', { timeout: 60_000 });
  await dialog.getByRole('button', { name: '导出 DOCX…' }).click();
  const path = (await (await download).path())!;
  // A copy to look at, under a name LibreOffice takes for Word.
  const copy = join(tmpdir(), `velto-e2e-revisions-${name}.docx`);
  copyFileSync(path, copy);
  return copy;
}

interface WordParagraph {
  rejected: string;
  accepted: string;
  revisions: Revision[];
  /** Texts of the runs outside any insertion or deletion. */
  plain: string[];
  author: string[];
}

/** Every paragraph of the document as its Word XML holds it (python-docx's reading, revisions included). */
function wordParagraphs(path: string): WordParagraph[] {
  const script = `
import docx, json, sys
from docx.oxml.ns import qn
out = []
for p in docx.Document(sys.argv[1]).element.body.iter(qn('w:p')):
    par = {'rejected': '', 'accepted': '', 'revisions': [], 'plain': [], 'author': []}
    for n in p:
        if n.tag == qn('w:r'):
            t = ''.join(x.text or '' for x in n.iter(qn('w:t')))
            par['plain'].append(t); par['rejected'] += t; par['accepted'] += t
        elif n.tag == qn('w:ins'):
            t = ''.join(x.text or '' for x in n.iter(qn('w:t')))
            par['revisions'].append(['ins', t]); par['accepted'] += t; par['author'].append(n.get(qn('w:author')))
        elif n.tag == qn('w:del'):
            t = ''.join(x.text or '' for x in n.iter(qn('w:delText')))
            par['revisions'].append(['del', t]); par['rejected'] += t; par['author'].append(n.get(qn('w:author')))
    out.append(par)
print(json.dumps(out))
`;
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' })) as WordParagraph[];
}

/** The body of a one-block delivery: what lies between its start and end time lines, blank paragraphs left out. */
function body<T>(paragraphs: T[], text: (p: T) => string): T[] {
  const from = paragraphs.findIndex((p) => text(p).startsWith('起始时间：'));
  const to = paragraphs.findIndex((p) => text(p).startsWith('结束时间：'));
  expect(from).toBeGreaterThanOrEqual(0);
  expect(to).toBeGreaterThan(from);
  return paragraphs.slice(from + 1, to).filter((p) => text(p) !== '');
}

/**
 * The paragraphs the page formed from the polished lines, and the same
 * paragraphs of the transcript: the segments of each as running text.
 */
function expectedParagraphs(
  accepted: readonly string[],
  pairs: ReadonlyArray<{ segment: string; polished: string; revisions?: Revision[] }> = PAIRS,
): { polished: string[]; transcript: string[]; revisions: Revision[] } {
  const transcript: string[] = [];
  let k = 0;
  for (const p of accepted) {
    let m = k + 1;
    while (m <= pairs.length && joinRunningText(pairs.slice(k, m).map((x) => x.polished)) !== p) m += 1;
    expect(m, `paragraph ${p}`).toBeLessThanOrEqual(pairs.length);
    transcript.push(joinRunningText(pairs.slice(k, m).map((x) => x.segment)));
    k = m;
  }
  expect(k).toBe(pairs.length);
  return { polished: accepted.slice(), transcript, revisions: pairs.flatMap((p) => p.revisions ?? []) };
}

/** LibreOffice's paragraphs of each document with every change accepted, and with every change rejected. */
function libreOfficeReadings(paths: string[]): Array<{ accepted: string[]; rejected: string[] }> {
  const profile = mkdtempSync(join(tmpdir(), 'velto-e2e-lo-'));
  try {
    const out = execFileSync('/usr/bin/python3', [LO_REVISIONS, join(profile, 'profile'), ...paths], {
      encoding: 'utf8',
      env: { ...process.env, HOME: profile },
      timeout: 180_000,
    });
    return out
      .trim()
      .split('\n')
      .map((l) => JSON.parse(l) as { accepted: string[]; rejected: string[] });
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
}

describe.skipIf(!available)('tracked changes of the polish in the delivered Word document', () => {
  beforeAll(async () => {
    llm = await startFakeLlm(answerChat);
    ctx = await openServedPage({ prefix: 'velto-e2e-delivery-revisions-', env: HEADLESS_ENV, viewport: { width: 1400, height: 860 } });
    page = ctx.page;
    await useFakeLlm(page, llm.port);
  });
  afterAll(async () => {
    await closeServedPage(ctx);
    await llm?.close();
  });

  it('gives the transcript back when every change is rejected and the polish when every change is accepted', async () => {
    const segs: SegmentDto[] = PAIRS.map((p, i) => segment(i, { uid: fixedUid(i), text: p.segment }));
    const ids = await projectWithFile(ctx, '修订对照', segs);
    await openLibraryFile(page, ids.projectId, ids.fileId, segs.length);
    const clean = await exportPolished(/干净稿/, 'clean', true);
    const lecture = await exportPolished(/^讲稿/, 'lecture', false);

    for (const [path, author] of [
      [clean, 'qwen2.5:7b'],
      [lecture, 'Velto'],
    ] as const) {
      const paragraphs = body(wordParagraphs(path), (p) => p.accepted);
      const want = expectedParagraphs(paragraphs.map((p) => p.accepted));
      // The page's paragraphs: the English lines alone, the Chinese ones together.
      expect(want.polished.length, path).toBe(5);
      expect(paragraphs.map((p) => p.rejected), path).toEqual(want.transcript);
      // Each change once, in order: whole words in English, characters in Chinese.
      expect(paragraphs.flatMap((p) => p.revisions), path).toEqual(want.revisions);
      expect(new Set(paragraphs.flatMap((p) => p.author)), path).toEqual(new Set([author]));
      // Nothing outside an insertion that the transcript does not hold.
      paragraphs.forEach((p, i) => {
        for (const t of p.plain) expect(want.transcript[i], `${path}: ${t}`).toContain(t);
      });
    }

    const [cleanLo, lectureLo] = libreOfficeReadings([clean, lecture]);
    for (const lo of [cleanLo!, lectureLo!]) {
      const accepted = body(lo.accepted, (t) => t);
      const want = expectedParagraphs(accepted);
      expect(body(lo.rejected, (t) => t)).toEqual(want.transcript);
      expect(want.polished.length).toBe(5);
    }
    // The appendix's polish lines: the paragraphs against the lines they hold.
    const all = wordParagraphs(clean).map((p) => p.accepted);
    expect(all).toContain(
      '第 4 段：「首先我们回顾一下上节课的内容传讨文化这门课程一共分为三个部分今天我们用Word写成2019年的报告」→「首先请大家回顾一下上节课的内容传统文化这门课程一共分为三个部分。今天我们用word写成2020年的报告。」',
    );
  });

  it('keeps a subtitle line holding U+001E one line, and the appendix names the segment of each change', async () => {
    const srt = join(ctx.fixtures, '字幕润色.srt');
    const time = (i: number) => `00:00:0${i},000 --> 00:00:0${i},900`;
    writeFileSync(srt, SRT_CUES.map((c, i) => `${i + 1}\n${time(i)}\n${c.cue}\n`).join('\n'));
    const project = await invoke<{ id: string; files: Array<{ id: string }> }>(page, 'create_project_from_text', { name: '字幕润色', srcPath: srt });
    const fileId = project.files[0]!.id;
    expect(sql(ctx, `SELECT count(*) FROM segments WHERE file_id = '${fileId}' AND instr(text, char(30)) > 0`)).toBe('1');
    await openLibraryFile(page, project.id, fileId, SRT_CUES.length);

    const first = await exportPolished(/干净稿/, 'srt-first', true);
    const pairs = SRT_CUES.map((c) => ({ segment: c.cue.replace('\u001e', ''), polished: c.polished }));
    const paragraphs = wordParagraphs(first);
    expect(paragraphs.some((p) => p.accepted.includes('未写入 Word 修订轨'))).toBe(false);
    const inBody = body(paragraphs, (p) => p.accepted);
    expect(inBody.flatMap((p) => p.revisions).length).toBeGreaterThan(0);
    expect(inBody.map((p) => p.rejected)).toEqual(expectedParagraphs(inBody.map((p) => p.accepted), pairs).transcript);
    const [lo] = libreOfficeReadings([first]);
    const accepted = body(lo!.accepted, (t) => t);
    expect(joinRunningText(accepted)).toBe(joinRunningText(pairs.map((p) => p.polished)));
    expect(body(lo!.rejected, (t) => t)).toEqual(expectedParagraphs(accepted, pairs).transcript);

    // The second export's appendix lists the first one's changes, each under its own segment.
    const all = wordParagraphs(await exportPolished(/干净稿/, 'srt-appendix', true)).map((p) => p.accepted);
    const appendix = all.slice(all.indexOf('附录：修订摘要') + 1, all.findIndex((p) => p.startsWith('录音文件名称：')));
    expect(appendix).toContain('语段 1：「首先我们复习一下上节课」→「首先请大家复习一下上节课」');
    expect(appendix).toContain('语段 4：「very glad」→「very glad.」');
    expect(appendix).toContain('语段 6：「那个时候大家都很穷」→「那个时候大家都很穷。」');
    for (const line of appendix) {
      for (const m of line.matchAll(/「([^」]*)」→「([^」]*)」/g)) expect(m[1], line).not.toBe(m[2]);
    }
  });

  it('keeps the polish of every line after two lines the model answered as one', async () => {
    const segs = MERGED.map((l, i) => segment(i, { uid: fixedUid(i), text: l.segment }));
    const ids = await projectWithFile(ctx, '合并两行', segs);
    await openLibraryFile(page, ids.projectId, ids.fileId, segs.length);
    const paragraphs = body(wordParagraphs(await exportPolished(/干净稿/, 'merged', false)), (p) => p.accepted);
    // The merged two keep the transcript; every other line, before and after them, its polish.
    const lines = MERGED.map((l, i) => (i === 1 || i === 2 ? l.segment : l.polished));
    expect(paragraphs.map((p) => p.accepted).join('')).toBe(lines.join(''));
    expect(paragraphs.map((p) => p.rejected).join('')).toBe(MERGED.map((l) => l.segment).join(''));
    expect(paragraphs.flatMap((p) => p.revisions)).toContainEqual(['ins', '接触']);
  });

  it('joins Chinese segments in the revision appendix without spaces', async () => {
    const texts = Object.keys(ZH_POLISH);
    const segs = texts.map((t, i) => segment(i, { uid: fixedUid(i), text: t }));
    const ids = await projectWithFile(ctx, '中文附录', segs);
    await openLibraryFile(page, ids.projectId, ids.fileId, segs.length);
    await exportPolished(/干净稿/, 'zh-first', true);
    // The second export lists the first one's record from the edit log too.
    const all = wordParagraphs(await exportPolished(/干净稿/, 'zh-appendix', true)).map((p) => p.accepted);
    const appendix = all.slice(all.indexOf('附录：修订摘要') + 1, all.findIndex((p) => p.startsWith('录音文件名称：')));
    const polishLines = appendix.filter((l) => l.includes('→「') || l.startsWith('全文差异'));
    expect(polishLines.length).toBeGreaterThan(3);
    expect(appendix.some((l) => l.includes('导出大模型润色'))).toBe(true);
    for (const line of appendix) expect(line).not.toMatch(/\p{Script=Han}\s+\p{Script=Han}/u);
    expect(appendix).toContain(
      '全文差异：删「讨文化这门课程一共分为三个部分首先我们回顾一下上节课的内容今天讲第一部分」/ 增「统文化这门课程一共分为三个部分。首先请大家回顾一下上节课的内容今天讲第一部分。」',
    );
  });
});
