import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { makeSegment } from '../../testing/rows';
import { mergeSegmentVersions } from './segmentMerge3';

// Row i spans [2i, 2i + 1.5) with the text "句i".
const seg = (i: number, over: Partial<SegmentDto> = {}) =>
  makeSegment({ uid: `u${i}`, idx: i, start_sec: i * 2, end_sec: i * 2 + 1.5, text: `句${i}`, ...over });
const base = [seg(0), seg(1), seg(2), seg(3)];
const edit = (list: SegmentDto[], i: number, over: Partial<SegmentDto>) => list.map((s, k) => (k === i ? { ...s, ...over } : s));
const texts = (list: SegmentDto[]) => list.map((s) => `${s.uid}:${s.text}`).join(' ');

/** Row i split at its middle on one side: the first half keeps the uid. */
const split = (list: SegmentDto[], i: number, uid: string) =>
  list.flatMap((s, k) =>
    k === i ? [{ ...s, end_sec: s.start_sec + 0.7, text: `${s.text}前` }, { ...s, uid, start_sec: s.start_sec + 0.8, text: '后' }] : [s],
  );
/** Rows i and i + 1 merged into row i. */
const mergeNext = (list: SegmentDto[], i: number) =>
  list.flatMap((s, k) => (k === i ? [{ ...s, end_sec: list[i + 1]!.end_sec, text: `${s.text}${list[i + 1]!.text}` }] : k === i + 1 ? [] : [s]));

describe('the three-way merge of two pages\' versions', () => {
  it.each([
    ['each side edits another row', edit(base, 1, { text: '他们的' }), edit(base, 2, { text: '我的' }), 0, 'u0:句0 u1:他们的 u2:我的 u3:句3'],
    ['only their marks change', edit(base, 1, { text_stage: 'finalized', finalize_via: 'mark_only' }), edit(base, 3, { text: '我的' }), 0, 'u0:句0 u1:句1 u2:句2 u3:我的'],
    ['both make the same edit', edit(base, 1, { text: '同' }), edit(base, 1, { text: '同' }), 0, 'u0:句0 u1:同 u2:句2 u3:句3'],
    ['they delete a row I left alone', base.filter((_, k) => k !== 0), edit(base, 3, { text: '我的' }), 0, 'u1:句1 u2:句2 u3:我的'],
    ['I split a row they left alone', edit(base, 3, { text: '他们的' }), split(base, 1, 'n1'), 0, 'u0:句0 u1:句1前 n1:后 u2:句2 u3:他们的'],
    ['they add a row in a gap', [...base, seg(4, { uid: 't4' })], edit(base, 0, { text: '我的' }), 0, 'u0:我的 u1:句1 u2:句2 u3:句3 t4:句4'],
    ['both edit one row differently', edit(base, 1, { text: '他们的' }), edit(base, 1, { text: '我的' }), 1, null],
    ['they delete the row I edited', base.filter((_, k) => k !== 1), edit(base, 1, { text: '我的' }), 1, null],
    ['they edit the half of a row I split', edit(base, 1, { text: '他们的' }), split(base, 1, 'n1'), 1, null],
    ['they edit the row my merge swallowed', edit(base, 2, { text: '他们的' }), mergeNext(base, 1), 1, null],
  ])('%s', (_name, theirs, mine, conflicts, merged) => {
    const m = mergeSegmentVersions(base, theirs, mine);
    expect(m.conflictCount).toBe(conflicts);
    if (merged !== null) {
      expect(texts(m.resolve('mine'))).toBe(merged);
      expect(texts(m.resolve('theirs'))).toBe(merged);
    }
  });

  it('settles every conflict by the side chosen and keeps the rest merged', () => {
    const theirs = edit(edit(base, 1, { text: '他们的' }), 3, { text: '他们的3' });
    const mine = mergeNext(edit(base, 0, { text: '我的0' }), 1);
    const m = mergeSegmentVersions(base, edit(theirs, 2, { text: '他们的2' }), mine);
    // Row 1 both, rows 1–2 one group (my merge): one conflict, row 3 theirs, row 0 mine.
    expect(m.conflictCount).toBe(1);
    expect(texts(m.resolve('mine'))).toBe('u0:我的0 u1:句1句2 u3:他们的3');
    expect(texts(m.resolve('theirs'))).toBe('u0:我的0 u1:他们的 u2:他们的2 u3:他们的3');
    expect(m.theirConflictUids).toEqual(['u1', 'u2']);
    expect(m.myConflictUids).toEqual(['u1']);
    expect(m.resolve('theirs').map((s) => s.idx)).toEqual([0, 1, 2, 3]);
    // My learning sees my rows at their base texts, theirs as they are.
    expect(texts(m.learnBaseline('mine'))).toBe('u0:句0 u1:句1 u2:句2 u3:他们的3');
  });

  it('keeps a row new on my side that has no uid yet', () => {
    const mine = [...base, seg(4, { uid: '' })];
    const m = mergeSegmentVersions(base, edit(base, 2, { text: '他们的' }), mine);
    expect(m.conflictCount).toBe(0);
    expect(m.takesTheirs).toBe(true);
    expect(texts(m.resolve('mine'))).toBe('u0:句0 u1:句1 u2:他们的 u3:句3 :句4');
  });
});
