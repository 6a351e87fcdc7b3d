import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../ipc/types/project';
import type { PostprocessRuntimeBridge } from '../ipc/types/llm';
import type { StageBProofreadResponse } from '../ipc/postprocessApi';
import { describeStageBProgress } from '../services/postprocess/stageBProgress';
import { describeStageBDropSummary, runStageBBatches, stageBStepErrorText } from './stageBController';

const seg = (i: number, text: string, extra: Partial<SegmentDto> = {}): SegmentDto => ({
  uid: `u${i}`,
  idx: i,
  start_sec: i,
  end_sec: i + 1,
  text,
  confidence: null,
  low_confidence: false,
  detail: null,
  ...extra,
});
const local: PostprocessRuntimeBridge = { provider: 'Ollama', baseUrl: 'http://127.0.0.1:11434/v1', model: 'm' };
const cloud: PostprocessRuntimeBridge = { provider: 'Cloud', baseUrl: 'https://api.example.com/v1', model: 'm' };

function run(segments: SegmentDto[], runtime: PostprocessRuntimeBridge, answer: (batch: number, uids: string[]) => StageBProofreadResponse | Error, cancelAt?: number) {
  const sent: string[][] = [];
  let cancelled = false;
  const p = runStageBBatches(segments, runtime, {
    send: async (_id, chunk) => {
      const b = sent.length;
      sent.push(chunk.map((c) => c.uid));
      if (cancelAt === b) cancelled = true;
      const a = answer(b, chunk.map((c) => c.uid));
      if (a instanceof Error) throw a;
      return a;
    },
    cancelled: () => cancelled,
    onRequest: () => undefined,
    onProgress: () => undefined,
    newRequestId: () => `r${sent.length}`,
  });
  return { p, sent };
}

const twenty = Array.from({ length: 20 }, (_, i) => seg(i, `第${i}句话`));
const none = (): StageBProofreadResponse => ({ items: [] });

describe('stage-B batches', () => {
  it.each([
    ['local', local, [8, 8, 4]],
    ['cloud', cloud, [16, 4]],
  ])('sends 20 short segments in %s batches', async (_n, runtime, sizes) => {
    const { p, sent } = run(twenty, runtime, none);
    await p;
    expect(sent.map((c) => c.length)).toEqual(sizes);
  });

  it('never sends frozen, blank or uid-less segments and never proposes for them', async () => {
    const segs = [seg(0, '好的'), seg(1, '冻结', { frozen: true }), seg(2, '  '), seg(3, '无号', { uid: '' }), seg(4, '其他')];
    const { p, sent } = run(segs, local, () => ({ items: [{ uid: 'u1', text: '改了', evidence: null }, { uid: 'u0', text: '好的。', evidence: { type: 'punctuation', ref: '' } }] }));
    const r = await p;
    expect(sent).toEqual([['u0', 'u4']]);
    expect(r!.changes.map((c) => [c.segmentIdx, c.afterText, c.punctuateTouched, c.evidenceSummary])).toEqual([[0, '好的。', true, '标点']]);
  });

  it('keeps the changes of earlier batches when a later one fails, and stops at a first failure', async () => {
    const later = run(twenty, local, (b, uids) => (b === 1 ? new Error('自动标点失败') : { items: [{ uid: uids[0]!, text: '改', evidence: { type: 'glossary', ref: '术语' } }] }));
    const r = await later.p;
    expect(later.sent).toHaveLength(3);
    expect(r!.changes.map((c) => c.segmentIdx)).toEqual([0, 16]);
    expect(r!.changes[0]!.evidenceSummary).toBe('术语表 · 术语');
    expect(r!.stepError).toBe('智能改稿失败');
    const first = run(twenty, local, () => new Error('boom'));
    const r2 = await first.p;
    expect(first.sent).toHaveLength(1);
    expect(r2).toMatchObject({ changes: [], stepError: 'boom' });
  });

  it('returns nothing when cancelled during a batch', async () => {
    const { p, sent } = run(twenty, local, (_b, uids) => ({ items: [{ uid: uids[0]!, text: 'x', evidence: null }] }), 1);
    expect(await p).toBeNull();
    expect(sent).toHaveLength(2);
  });
});

describe('stage-B texts', () => {
  it.each([
    [{ parseMalformed: 0, unchanged: 0, invalid: 0, ungrounded: 0, evidenceMismatch: 0, llmHomophone: 0 }, null],
    [{ parseMalformed: 0, unchanged: 2, invalid: 0, ungrounded: 0, evidenceMismatch: 0, llmHomophone: 0 }, '2 条 LLM 返回但未改动正文，未计入忽略。'],
    [
      { parseMalformed: 1, unchanged: 3, invalid: 0, ungrounded: 2, evidenceMismatch: 0, llmHomophone: 1 },
      '1 条同音推测已列入候选（无词表依据，请自行核对）；JSON 结构不完整 1 条；改动过大或无法识别 2 条。另有 3 条 LLM 返回但未改动正文。其余已忽略。',
    ],
  ])('drop summary %#', (d, text) => expect(describeStageBDropSummary(d)).toBe(text));

  it.each([
    [0, 3, 0, '批次 1 / 3'],
    [1, 3, 33, '批次 2 / 3'],
    [3, 3, 100, '批次 3 / 3'],
    [0, 0, 0, '批次 1 / 1'],
  ])('progress %i of %i', (done, total, percent, detail) => expect(describeStageBProgress(done, total)).toEqual({ percent, detail }));

  it('renames the step in rejection texts unless it already says 智能改稿', () => {
    expect(stageBStepErrorText('词表校对超时')).toBe('智能改稿超时');
    expect(stageBStepErrorText('智能改稿：自动标点失败')).toBe('智能改稿：自动标点失败');
  });
});
