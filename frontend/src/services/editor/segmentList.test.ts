import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { fillMissingFinalizeMarks, normalizeSegmentList, trimAdjacentSegmentOverlaps } from './segmentList';

const seg = (start: number, end: number, over: Partial<SegmentDto> = {}): SegmentDto => ({
  idx: 0,
  start_sec: start,
  end_sec: end,
  text: '',
  confidence: null,
  low_confidence: false,
  detail: null,
  ...over,
});

describe('segment list normalisation', () => {
  it('sorts, renumbers, fills kinds, stages and duplicate uids', () => {
    const out = normalizeSegmentList([
      seg(5, 6, { uid: 'a', text_stage: 'weird' as never }),
      seg(1, 2, { uid: 'a', detail: 'funasr_whole_track_fallback', finalize_via: 'x' as never }),
      seg(3, 4, { uid: '  ' }),
    ]);
    expect(out.map((s) => [s.idx, s.start_sec, s.kind, s.text_stage, s.finalize_via])).toEqual([
      [0, 1, 'placeholder', 'auto_transcribe', null],
      [1, 3, 'speech', 'auto_transcribe', null],
      [2, 5, 'speech', 'auto_transcribe', null],
    ]);
    // the first "a" in the given order keeps its uid; the later one gets a new one
    expect(out[2]?.uid).toBe('a');
    expect(new Set(out.map((s) => s.uid)).size).toBe(3);
  });

  it('keeps a loaded segment whose finalize mark was left out, with the same fields a copy would have', () => {
    const reply = () => [seg(0, 1, { uid: 'a', kind: 'speech', text_stage: 'auto_transcribe', frozen: false }), seg(1, 2, { idx: 1, uid: 'b', kind: 'speech', text_stage: 'first_proof', finalize_via: 'mark_only' })];
    const copied = normalizeSegmentList(reply());
    const loaded = reply();
    const kept = normalizeSegmentList(fillMissingFinalizeMarks(loaded));
    expect(kept[0]).toBe(loaded[0]);
    expect(kept[1]).toBe(loaded[1]);
    expect(JSON.stringify(kept)).toBe(JSON.stringify(copied));
  });

  it('a file as stored: a blank uid still gets one, a segment in shape is kept as it is', () => {
    const stored = fillMissingFinalizeMarks([seg(0, 1, { uid: 'a', kind: 'speech', text_stage: 'auto_transcribe' }), seg(1, 2, { idx: 1, uid: ' ', kind: 'speech', text_stage: 'auto_transcribe' })]);
    const out = normalizeSegmentList(stored, { storedUids: true });
    expect(out[0]).toBe(stored[0]);
    expect(out[1]?.uid).toMatch(/^[0-9a-f-]{36}$/);
    // Two stored uids that trimming makes one still end up apart.
    const padded = normalizeSegmentList(fillMissingFinalizeMarks([seg(0, 1, { uid: 'a' }), seg(1, 2, { idx: 1, uid: 'a ' })]), { storedUids: true });
    expect(new Set(padded.map((s) => s.uid)).size).toBe(2);
  });

  it('trims overlaps forward and keeps the minimum span', () => {
    expect(trimAdjacentSegmentOverlaps([seg(0, 2), seg(1.5, 3)]).map((s) => [s.start_sec, s.end_sec])).toEqual([
      [0, 1.5],
      [1.5, 3],
    ]);
    expect(trimAdjacentSegmentOverlaps([seg(1, 2), seg(1.01, 1.03)]).map((s) => [s.start_sec, s.end_sec])).toEqual([
      [1, 1.05],
      [1.05, 1.1],
    ]);
  });
});
