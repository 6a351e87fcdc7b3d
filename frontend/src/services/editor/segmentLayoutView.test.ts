import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { makeSegment } from '../../testing/rows';
import { createSegmentLayoutView } from './segmentLayoutView';

const list = (n: number): SegmentDto[] => Array.from({ length: n }, (_, i) => makeSegment({ uid: `u${i}`, idx: i, start_sec: i, end_sec: i + 1, text: `t${i}` }));
const withRow = (l: SegmentDto[], i: number, over: Partial<SegmentDto>) => l.map((s, k) => (k === i ? { ...s, ...over } : s));

describe('segment layout view', () => {
  it.each([
    ['a typed character', { text: 't1改' }, true],
    ['the stage typing sets', { text: 't1改', text_stage: 'manual_transcribe' as const, finalize_via: null }, true],
    ['new bounds', { end_sec: 1.5 }, false],
    ['a freeze', { frozen: true }, false],
    ['a note', { annotation: '核对' }, false],
    ['a low-confidence mark', { low_confidence: true }, false],
  ])('%s keeps the previous list: %s', (_what, over, kept) => {
    const view = createSegmentLayoutView();
    const first = list(4);
    expect(view(first)).toBe(first);
    const next = withRow(first, 1, over);
    expect(view(next)).toBe(kept ? first : next);
  });

  it('gives a list of another length, and compares later lists with the last one given', () => {
    const view = createSegmentLayoutView();
    const a = list(3);
    view(a);
    const b = list(4);
    expect(view(b)).toBe(b);
    expect(view(withRow(b, 0, { text: 'x' }))).toBe(b);
    const moved = withRow(b, 3, { start_sec: 3.5 });
    expect(view(moved)).toBe(moved);
  });
});
