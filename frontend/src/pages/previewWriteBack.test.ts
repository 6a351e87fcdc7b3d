import { describe, expect, it } from 'vitest';
import type { SegmentDto } from '../ipc/types/project';
import { applyPreviewTexts } from './previewWriteBack';

const seg = (uid: string, text: string, extra: Partial<SegmentDto> = {}): SegmentDto => ({
  uid,
  idx: 0,
  start_sec: 0,
  end_sec: 1,
  text,
  confidence: null,
  low_confidence: false,
  detail: null,
  ...extra,
});

describe('preview write-back', () => {
  it('finds segments by uid after they moved, skips frozen and vanished ones, and marks AI revisions', () => {
    const current = [seg('new', '插入'), seg('a', '甲'), seg('f', '冻', { frozen: true }), seg('', '无号')];
    const r = applyPreviewTexts(
      current,
      [
        { segmentIdx: 0, uid: 'a', afterText: '甲。' },
        { segmentIdx: 1, uid: 'f', afterText: '冻。' },
        { segmentIdx: 2, uid: 'gone', afterText: 'x' },
        { segmentIdx: 3, uid: '', afterText: '无号。' },
      ],
      true,
    );
    expect(r.applied).toBe(2);
    expect(r.list.map((s) => s.text)).toEqual(['插入', '甲。', '冻', '无号。']);
    expect(r.list[1]!.text_stage).toBe('ai_revised');
    expect([...r.changedUids]).toEqual(['a']);
    expect(r.firstIdx).toBe(1);
    expect(current[1]!.text).toBe('甲');
  });

  it('applies nothing when every chosen segment is gone', () => {
    expect(applyPreviewTexts([seg('a', '甲')], [{ segmentIdx: 5, uid: 'b', afterText: 'x' }], false).applied).toBe(0);
  });
});
