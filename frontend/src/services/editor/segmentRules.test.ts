import { afterEach, describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { disableGraphemeSegmenterForTests } from '../text/grapheme';
import { trimAdjacentSegmentOverlaps } from './segmentBoundaryTrim';
import { roundSec3 } from '../../utils/mediaSeconds';
import { resolveInsertAfterSpan, resolveResizeEatAgainstNeighbors } from './segmentGapPolicy';
import { buildSplitPair, joinMergedSegmentTexts, mergeTwoSegments } from './segmentListHelpers';
import { applyStagePatchesBeforePersist, mergeSegmentStageFields } from './segmentStagePersist';
import { applySegmentTextHygiene } from './segmentTextHygiene';
import { clampCreateRangeClearOfSegments, describeCreateRangePolicyFailure, resolveCreateRangeForPolicy } from './segmentTimeRange';
import { snapTimeSec } from './segmentTimeSnap';
import { ensureUniqueSegmentUids } from './segmentUid';
import { makeSegment } from '../../testing/rows';

const seg = (start: number, end: number, over: Partial<SegmentDto> = {}): SegmentDto =>
  makeSegment({ uid: `u${start}`, idx: 0, start_sec: start, end_sec: end, ...over });

const hasLoneSurrogate = (s: string) => /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(s);

describe('split rule', () => {
  afterEach(() => disableGraphemeSegmenterForTests(false));

  it.each([
    ['abcdef at 2 s', 'abcdef', 2, ['ab', 'cdef']],
    ['abcdef at 5.99 s (inside the end margin)', 'abcdef', 5.99, null],
    ['abcdef at 0.02 s (on the start margin)', 'abcdef', 0.02, null],
    ['empty text', '', 3, ['', '']],
  ])('%s', (_name, text, cut, want) => {
    const pair = buildSplitPair(seg(0, 6, { text }), cut);
    expect(pair && pair.map((s) => s.text)).toEqual(want);
  });

  it('keeps words whole: every cut of an English sentence lands between words, and a merge gives the text back', () => {
    const text = 'we had to consider how much';
    const words = new Set(text.split(' '));
    for (let cut = 0.05; cut <= 5.95; cut += 0.01) {
      const [left, right] = buildSplitPair(seg(0, 6, { text }), cut)!;
      for (const half of [left.text, right.text]) {
        expect(half).toBe(half.trim());
        for (const w of half.split(' ')) if (half !== '') expect(words.has(w)).toBe(true);
      }
      expect(joinMergedSegmentTexts(left.text, right.text)).toBe(text);
    }
  });

  it.each([
    // "…to consid|er how much": the nearer run is before "consider".
    ['inside a word', 'we had to consider how much', 0, 27, 14, ['we had to', 'consider how much']],
    // Two runs at equal distance: the left one.
    ['a tie', 'ab cd ef', 0, 8, 4, ['ab', 'cd ef']],
    ['white space only at the ends is no boundary', ' consider ', 0, 10, 4, [' con', 'sider ']],
    ['a run of several spaces goes to neither half', 'one   two', 0, 9, 4, ['one', 'two']],
    // Chinese with a Latin word: the cut stays where the time puts it, far from the one space.
    ['Chinese after a Latin word, at the midpoint', 'OK 好的那我们接下来讨论一下这个项目的进度安排', 12, 18, 15, ['OK 好的那我们接下来讨', '论一下这个项目的进度安排']],
    ['inside the Latin word that starts a Chinese text', 'OK 好的那我们接下来讨论一下这个项目的进度安排', 12, 18, 12.3, ['OK', '好的那我们接下来讨论一下这个项目的进度安排']],
    ['inside a Latin word between Chinese', '我们用Python写脚本', 0, 12, 5, ['我们用', 'Python写脚本']],
    ['beside a Latin word nothing moves', '我们用Python写脚本', 0, 12, 10, ['我们用Python写', '脚本']],
    ['digits are one word', '会议定在2024年举行', 0, 11, 5, ['会议定在', '2024年举行']],
    ['Cyrillic', 'да привет мир', 0, 13, 6, ['да', 'привет мир']],
    ['Greek, a tie goes left', 'αβ γδ', 0, 6, 4, ['αβ', 'γδ']],
    ['a combining accent stays with its letter', 'cafe\u0301 noir', 0, 10, 4, ['cafe\u0301', 'noir']],
  ])('%s', (_name, text, start, end, cut, want) => {
    expect(buildSplitPair(seg(start, end, { text }), cut)!.map((s) => s.text)).toEqual(want);
  });

  it.each([
    ['a 0.05 s segment (halves of 0.025 s)', 10.2, 10.25],
    ['a 0.09 s segment', 10.2, 10.29],
  ])('refuses %s: the save would widen a half into its neighbour', (_name, start, end) => {
    expect(buildSplitPair(seg(start, end, { text: 'ab' }), (start + end) / 2)).toBeNull();
  });

  it('splits a 0.1 s segment into two halves of the minimum length', () => {
    expect(buildSplitPair(seg(10.2, 10.3, { text: 'ab' }), 10.25)!.map((s) => [s.start_sec, s.end_sec])).toEqual([
      [10.2, 10.25],
      [10.25, 10.3],
    ]);
  });

  it('left keeps the segment and its finalized stage; right is new machine text', () => {
    const parent = seg(10, 14, { uid: 'p', text: 'abcd', confidence: 0.4, low_confidence: true, annotation: 'note', detail: 'd', text_stage: 'finalized', finalize_via: 'mark_only', kind: null });
    const [left, right] = buildSplitPair(parent, 12)!;
    expect(left).toMatchObject({ uid: 'p', end_sec: 12, kind: 'speech', text_stage: 'finalized', finalize_via: 'mark_only', annotation: 'note', confidence: 0.4, low_confidence: true });
    expect(right).toMatchObject({ start_sec: 12, end_sec: 14, confidence: null, low_confidence: false, detail: null, annotation: null, kind: 'speech', text_stage: 'auto_transcribe', finalize_via: null, frozen: false });
    expect(right.uid).toMatch(/^[0-9a-f-]{36}$/);
    expect(right.uid).not.toBe('p');
  });

  it.each([true, false])('never leaves a lone surrogate (segmenter off: %s)', (off) => {
    disableGraphemeSegmenterForTests(off);
    const text = '𠀀𠀁😀';
    for (let cut = 0.03; cut < 5.98; cut += 0.01) {
      const pair = buildSplitPair(seg(0, 6, { text }), cut);
      if (!pair) continue;
      expect(pair[0].text + pair[1].text).toBe(text);
      expect(hasLoneSurrogate(pair[0].text) || hasLoneSurrogate(pair[1].text)).toBe(false);
    }
  });
});

describe('merge rule', () => {
  it.each([
    ['你好', 'world', '你好world'],
    ['hello ', ' world', 'hello world'],
    ['', ' b', 'b'],
    ['a。', 'b', 'a。b'],
    ['end', '（注）', 'end（注）'],
    ['“好的。”', '“走吧。”', '“好的。”“走吧。”'],
    ['He said “go.”', '“Now.”', 'He said “go.” “Now.”'],
  ])('joins %j + %j', (a, b, want) => {
    expect(joinMergedSegmentTexts(a, b)).toBe(want);
  });

  it('keeps both notes, the lower confidence and either low-confidence mark', () => {
    const a = seg(0, 1, { uid: 'a', annotation: ' first ', confidence: 0.9, detail: 'x' });
    const b = seg(1, 2, { uid: 'b', annotation: 'second', confidence: 0.3, low_confidence: true, detail: 'y', frozen: true });
    expect(mergeTwoSegments(a, b)).toMatchObject({
      uid: 'a',
      start_sec: 0,
      end_sec: 2,
      annotation: 'first\n\n---\n\nsecond',
      confidence: 0.3,
      low_confidence: true,
      detail: 'x / y',
      kind: 'speech',
      frozen: false,
    });
    expect(mergeTwoSegments(seg(0, 1), b).annotation).toBe('second');
  });

  it.each([
    [['finalized', 'mark_only'], ['auto_transcribe', null], ['auto_transcribe', null]],
    [['finalized', 'confirm_edit'], ['finalized', 'mark_only'], ['finalized', 'mark_only']],
    [['finalized', 'confirm_edit'], ['finalized', null], ['finalized', 'confirm_edit']],
    [['first_proof', null], ['manual_transcribe', null], ['manual_transcribe', null]],
  ] as const)('stage of %j + %j is %j', (a, b, want) => {
    const r = mergeSegmentStageFields({ text_stage: a[0], finalize_via: a[1] }, { text_stage: b[0], finalize_via: b[1] });
    expect([r.text_stage, r.finalize_via]).toEqual(want);
  });
});

describe('stage patch before a save', () => {
  const saved = [seg(0, 1, { uid: 'a', text: 'x' }), seg(1, 2, { uid: 'b', text: 'y', text_stage: 'finalized', finalize_via: 'mark_only' })];

  it('changed text becomes manual_transcribe, LLM uids ai_revised, then the intents', () => {
    const live = [seg(0, 1, { uid: 'a', text: 'x2' }), seg(1, 2, { uid: 'b', text: 'y2' }), seg(2, 3, { uid: 'new', text: 'z' })];
    const out = applyStagePatchesBeforePersist(live, saved, { aiRevisedUids: new Set(['b']), finalizeIntent: { segmentIdx: 0, hadUnsavedDraft: true } });
    expect(out.map((s) => [s.text_stage, s.finalize_via])).toEqual([
      ['finalized', 'confirm_edit'],
      ['ai_revised', null],
      ['auto_transcribe', null],
    ]);
  });

  it('leaves an unchanged list as the same object', () => {
    const live = saved.map((s) => ({ ...s }));
    expect(applyStagePatchesBeforePersist(live, saved)).toBe(live);
  });
});

describe('time geometry', () => {
  it.each([
    [10.1, undefined, { ok: false, reason: 'gap-too-small' }],
    [10.2, undefined, { ok: true, startSec: 10, endSec: 10.09 }],
    [20, undefined, { ok: true, startSec: 10, endSec: 12 }],
    [undefined, 10.5, { ok: true, startSec: 10, endSec: 10.5 }],
    [undefined, 10.03, { ok: false, reason: 'invalid-span' }],
  ])('insert after 10.0 with next %s and duration %s', (next, duration, want) => {
    expect(resolveInsertAfterSpan(10, next, duration)).toEqual(want);
  });

  it.each([
    ['range over a segment end trims to the gap', [seg(4, 6)], 1, 5, { startSec: 1, endSec: 4 }],
    ['range over a segment start trims to the gap', [seg(0, 2)], 1.5, 5, { startSec: 2, endSec: 5 }],
    ['touching within 0.02 s is no overlap', [seg(4, 6)], 1, 4.015, { startSec: 1, endSec: 4.015 }],
    ['range inside a segment is refused', [seg(0, 10)], 2, 3, null],
  ])('trim: %s', (_n, segments, lo, hi, want) => {
    expect(clampCreateRangeClearOfSegments(segments, lo, hi)).toEqual(want);
  });

  it('policies and their failure texts', () => {
    const segments = [seg(4, 6)];
    expect(resolveCreateRangeForPolicy(segments, 1, 5, 'reject')).toBeNull();
    expect(resolveCreateRangeForPolicy(segments, 1, 5, 'allow')).toEqual({ startSec: 1, endSec: 5 });
    expect(describeCreateRangePolicyFailure('trim', 4.5, 5.5, segments)).toBe('选区与已有语段重叠，或空隙不足以容纳新语段。');
    expect(describeCreateRangePolicyFailure('reject', 1, 5, segments)).toBe('选区与已有语段重叠。');
    expect(describeCreateRangePolicyFailure('trim', 1, 1.01, segments)).toBe('选区过短。');
  });

  it.each([
    ['0–2 and 1–3', [seg(0, 2), seg(1, 3)], [[0, 1], [1, 3]]],
    ['0–2 and 0.01–3', [seg(0, 2), seg(0.01, 3)], [[0, 0.05], [0.05, 3]]],
    ['a cascade through three', [seg(0, 5), seg(0.01, 0.02), seg(0.04, 1)], [[0, 0.05], [0.05, 0.1], [0.1, 1]]],
  ])('overlap repair %s', (_n, list, want) => {
    expect(trimAdjacentSegmentOverlaps(list).map((s) => [s.start_sec, s.end_sec])).toEqual(want);
  });

  it('an edge dragged over a 0.03 s neighbour eats it and pushes the next', () => {
    const list = [seg(0, 1), seg(1, 1.03), seg(1.03, 3)];
    expect(resolveResizeEatAgainstNeighbors('resize-end', 0, { startSec: 0, endSec: 1.5 }, list, 10)).toEqual({
      startSec: 0,
      endSec: 1.5,
      patches: [{ idx: 2, startSec: 1.5, endSec: 3 }],
      deleteIndices: [1],
    });
  });

  it('snapping is strict at the distance and rounds either way', () => {
    expect(snapTimeSec(1.1, [1], 0.1)).toBe(1.1);
    expect(snapTimeSec(1.09, [1], 0.1)).toBe(1);
    expect(snapTimeSec(2.00049, [1], 0.1)).toBe(2);
    expect(roundSec3(0.0005)).toBe(0.001);
  });

  it('a repeated uid is replaced on the later segment only', () => {
    const out = ensureUniqueSegmentUids([seg(0, 1, { uid: 'x' }), seg(1, 2, { uid: 'x' }), seg(2, 3, { uid: '' })]);
    expect(out[0]!.uid).toBe('x');
    expect(out[1]!.uid).not.toBe('x');
    expect(out[2]!.uid).toBe('');
  });
});

describe('text hygiene', () => {
  it.each([
    ['你好,世界...', '你好，世界…'],
    ['pi 3.14 at 10:30', 'pi 3.14 at 10:30'],
    ['ＡＢＣ１２３', 'ABC123'],
    ['好！！！', '好！'],
    // A full stop becomes 。 only beside a CJK character, at the ends of the text as well.
    ['你好.', '你好。'],
    ['He was a man.', 'He was a man.'],
    ['.NET 很好', '.NET 很好'],
    ['.好', '。好'],
    ['Done. 好的.', 'Done. 好的。'],
    ['a  \t b \n  c', 'a b\nc'],
    ['好(注)', '好（注）'],
    // Compatibility forms beside plain ideographs are still normalised.
    ['今天天气很好㈠', '今天天气很好（一）'],
    ['今天天气很好', '今天天气很好'],
  ])('%j → %j', (input, want) => {
    expect(applySegmentTextHygiene(input)).toBe(want);
  });
});
