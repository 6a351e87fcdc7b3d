// Delivery mode's final check before the Word export, and the one slot for
// the handler that opens the wizard from a transcription's success notice.
import type { SegmentDto } from '../../ipc/types/project';
import { fillPageSlot, pageSlot } from '../pageSlots';

export interface DeliveryFinalCheckItem {
  id: 'has_segments' | 'has_text' | 'empty_segments' | 'metadata';
  label: string;
  ok: boolean;
  hint?: string;
}

export const DELIVERY_MODE_PREP_STEPS = [
  { id: 'rules', title: '规则纠错', description: '按稳定纠错规则预览并写回（不含 LLM）。', action: '打开规则纠错预览…' },
  { id: 'stage_b', title: '智能改稿', description: 'LLM 标点与改字，预览后写回。', action: '打开智能改稿…' },
] as const;

export function buildDeliveryFinalChecklist(segments: readonly Pick<SegmentDto, 'text'>[], hasMetadata: boolean): DeliveryFinalCheckItem[] {
  const items: DeliveryFinalCheckItem[] = [];
  const hasSegments = segments.length > 0;
  const empty = segments.filter((s) => (s.text ?? '').trim() === '').length;
  items.push({ id: 'has_segments', label: '已有语段', ok: hasSegments, ...(hasSegments ? {} : { hint: '请先完成转写或手动添加语段。' }) });
  const hasText = hasSegments && empty < segments.length;
  items.push({ id: 'has_text', label: '至少一条语段含正文', ok: hasText, ...(hasText ? {} : { hint: '语段均为空，无法导出交付稿。' }) });
  if (hasSegments && empty > 0) items.push({ id: 'empty_segments', label: `空语段 ${empty} 条（导出时将跳过或留空）`, ok: true, hint: '建议在导出前检查空段。' });
  items.push({
    id: 'metadata',
    label: '场次信息已填写（建议）',
    ok: hasMetadata,
    ...(hasMetadata ? {} : { hint: '可在项目信息中填写讲者、录制时间等，交付导出时可附带。' }),
  });
  return items;
}

const advisory = (i: DeliveryFinalCheckItem) => i.id === 'metadata' || i.id === 'empty_segments';

export function deliveryFinalChecklistReady(items: readonly DeliveryFinalCheckItem[]): boolean {
  return items.every((i) => i.ok || advisory(i));
}

export function deliveryFinalChecklistBlockReason(items: readonly DeliveryFinalCheckItem[]): string | null {
  if (deliveryFinalChecklistReady(items)) return null;
  const first = items.find((i) => !i.ok && !advisory(i));
  return first?.hint ?? first?.label ?? '终检未通过';
}

/** The handler that opens delivery mode (marking the checklist's export step), until the release. */
export function registerDeliveryModeTranscribeAction(handler: () => void): () => void {
  return fillPageSlot('deliveryModeTranscribeAction', handler);
}

export function runDeliveryModeTranscribeAction(): void {
  pageSlot('deliveryModeTranscribeAction')?.();
}
