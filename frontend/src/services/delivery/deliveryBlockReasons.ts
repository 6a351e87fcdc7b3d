// Why rule correction or stage-B proofreading cannot start on the open file
// now, or null when it can.
import type { SegmentDto } from '../../ipc/types/project';

export function correctionRulesBlockReason(s: { currentFileId: string | null; busy: boolean; segments: readonly unknown[] }): string | null {
  if (!s.currentFileId) return '请先打开一个文件';
  if (s.busy) return '处理中，请稍候';
  if (s.segments.length === 0) return '当前文件没有语段，无法规则纠错';
  return null;
}

export function stageBBlockReasonBase(s: { currentFileId: string | null; segments: readonly SegmentDto[]; transcribePreviewActive: boolean }): string | null {
  if (!s.currentFileId) return '请先打开一个文件';
  if (!s.segments.some((x) => (x.text ?? '').trim() !== '')) return '当前文件没有语段正文，无法智能改稿。';
  if (s.transcribePreviewActive) return '转写预览中，请等待完成或停止转写。';
  return null;
}
