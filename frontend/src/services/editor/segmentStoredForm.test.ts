// When a save may skip reading the file back: only when the back end would
// store every value as sent.
import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../../ipc/types/project';
import { makeFileSummary, makeSegment } from '../../testing/rows';
import { fileSummaryAfterSave, isStoredAsSent } from './segmentStoredForm';

const seg = (i: number, over: Partial<SegmentDto> = {}) => makeSegment({ idx: i, start_sec: i * 2, end_sec: i * 2 + 1.5, text: `句${i}`, ...over });
const recording = { durationSec: 100, hasMedia: true };

describe('isStoredAsSent', () => {
  const cases: Array<[string, SegmentDto[], { durationSec: number | null; hasMedia: boolean }, boolean]> = [
    ['whole milliseconds inside the recording', [seg(0), seg(1, { text_stage: 'finalized', finalize_via: 'confirm_edit', annotation: '注' })], recording, true],
    ['a time the back end rounds', [seg(0, { start_sec: 0.0004 }), seg(1)], recording, false],
    ['an end past the recording', [seg(0), seg(1, { end_sec: 100.5 })], recording, false],
    ['shorter than 50 ms', [seg(0, { end_sec: 0.03 })], recording, false],
    ['a placeholder beside speech', [seg(0, { kind: 'placeholder' }), seg(1)], recording, false],
    ['a lone placeholder', [seg(0, { kind: 'placeholder' })], recording, true],
    ['a kindless span over 85 % of the recording', [seg(0, { kind: null, end_sec: 90 }), seg(1, { start_sec: 90, end_sec: 91 })], recording, false],
    ['a short kindless segment', [seg(0, { kind: null }), seg(1)], recording, true],
    ['a note with spaces around it', [seg(0, { annotation: ' 注 ' })], recording, false],
    ['an empty note', [seg(0, { annotation: '' })], recording, false],
    ['an empty detail', [seg(0, { detail: '' })], recording, false],
    ['a uid with a space', [seg(0, { uid: ' u0' })], recording, false],
    ['a lone surrogate', [seg(0, { text: 'a\uD800b' })], recording, false],
    ['a recording of unknown length', [seg(0)], { durationSec: null, hasMedia: true }, false],
    ['a text file: times are stored as given', [seg(0, { start_sec: 0.0004, end_sec: 0.01 })], { durationSec: null, hasMedia: false }, true],
  ];
  it.each(cases)('%s', (_name, list, media, want) => {
    expect(isStoredAsSent(list, media)).toBe(want);
  });
});

describe('fileSummaryAfterSave', () => {
  it('counts the stages as the file list does: no placeholders, no blank texts', () => {
    const list = [
      seg(0, { text_stage: 'first_proof' }),
      seg(1, { text_stage: 'finalized' }),
      seg(2, { text: '  ' }),
      seg(3, { kind: 'placeholder', text_stage: 'finalized' }),
      seg(4, { detail: 'funasr_whole_track_fallback' }),
      seg(5, { text: '\t句' }),
    ];
    const out = fileSummaryAfterSave(makeFileSummary({ id: 'f', segment_count: 99 }), list, 42);
    expect(out).toMatchObject({ updated_at_ms: 42, segment_count: 3, first_proof_count: 1, finalized_count: 1, draft_count: 1 });
  });
});
