import { describe, expect, it } from 'vitest';
import { buildDeliveryFinalChecklist, deliveryFinalChecklistBlockReason, deliveryFinalChecklistReady } from './deliveryModeChecklist';

const seg = (text: string) => ({ text });

describe('delivery final check', () => {
  it.each([
    ['no segments', [], false, '请先完成转写或手动添加语段。', ['has_segments', 'has_text', 'metadata']],
    ['all blank', [seg(' '), seg('')], false, '语段均为空，无法导出交付稿。', ['has_segments', 'has_text', 'empty_segments', 'metadata']],
    ['one blank of three', [seg('a'), seg(''), seg('b')], true, null, ['has_segments', 'has_text', 'empty_segments', 'metadata']],
    ['missing metadata never blocks', [seg('a')], true, null, ['has_segments', 'has_text', 'metadata']],
  ])('%s', (_name, segments, ready, reason, ids) => {
    const items = buildDeliveryFinalChecklist(segments, false);
    expect(items.map((i) => i.id)).toEqual(ids);
    expect(deliveryFinalChecklistReady(items)).toBe(ready);
    expect(deliveryFinalChecklistBlockReason(items)).toBe(reason);
  });

  it('counts the blank segments in the passed advisory row', () => {
    const empty = buildDeliveryFinalChecklist([seg('a'), seg(''), seg('b')], true).find((i) => i.id === 'empty_segments');
    expect(empty).toMatchObject({ label: '空语段 1 条（导出时将跳过或留空）', ok: true });
  });
});
