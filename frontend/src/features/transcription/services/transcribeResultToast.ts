// The summary of a finished run.
import type { SegmentDto } from '../../../ipc/types/project';
import { countTranscriptBodyCharacters } from '../../../services/text/transcriptCharCount';

export interface TranscribeResultPresentation {
  summary: string;
  variant: 'success' | 'warning';
  showDeliveryModeAction: boolean;
}

export function countTranscribeCharacters(segments: readonly SegmentDto[]): number {
  let n = 0;
  for (const s of segments) n += countTranscriptBodyCharacters(s.text ?? '');
  return n;
}

export function formatTranscribeElapsedLabel(ms: number): string {
  const total = Math.max(0, Math.round(ms / 1000));
  if (total < 60) return `${total} 秒`;
  const m = Math.floor(total / 60);
  const s = total % 60;
  return s === 0 ? `${m} 分钟` : `${m} 分 ${s} 秒`;
}

const grouping = new Intl.NumberFormat('zh-CN');

export function resolveTranscribeResultPresentation(o: { segmentCount: number; charCount: number; elapsedMs: number }): TranscribeResultPresentation {
  const elapsed = formatTranscribeElapsedLabel(o.elapsedMs);
  if (o.segmentCount > 0 && o.charCount > 0) {
    return {
      summary: `转写完成：用时 ${elapsed}，${o.segmentCount} 条语段，${grouping.format(o.charCount)} 字`,
      variant: 'success',
      showDeliveryModeAction: true,
    };
  }
  return {
    summary: o.segmentCount === 0 ? `转写结束：未生成语段（用时 ${elapsed}）` : `转写结束：语段正文均为空（用时 ${elapsed}）`,
    variant: 'warning',
    showDeliveryModeAction: false,
  };
}
