// The texts of every busy state: the transcription banner's and the
// blocking overlay's.
import type { BusyReason } from '../services/closeGateDecision';
import type { TranscribeProgress } from '../features/transcription';
import {
  estimateTranscribeRemainingSecs,
  formatApproxRemainingMinutes,
  transcribeDeterminateFraction,
} from '../utils/estimateTranscribeRemainingSecs';

export interface BusyOverlayCopy {
  title: string;
  lead: string;
  detail?: string;
  /** 0–1, or absent for an indeterminate bar. */
  progressValue?: number;
}

export interface BusyOverlayCopyOptions {
  transcribeSource?: 'local' | 'online';
  /** The online provider's short label ("百炼", "OpenAI"). */
  onlineProviderShortLabel?: string;
  exportPolishProgress?: { batch: number; total: number } | null;
  elapsedSec?: number;
}

const OTHER: Partial<Record<BusyReason, BusyOverlayCopy>> = {
  save: { title: '正在保存', lead: '写入本地数据库', detail: '请勿关闭应用' },
  load: { title: '正在加载项目', lead: '读取语段与媒体', detail: '完整识别可能需数分钟' },
  import: { title: '正在导入', lead: '请稍候' },
  delete: { title: '正在删除项目', lead: '请稍候' },
  export: { title: '正在导出内容包', lead: '打包中，请稍候' },
  export_docx: { title: '正在导出 Word', lead: '写入文档' },
  stage_b: { title: '智能改稿处理中', lead: '请求 LLM 生成标点与改字候选', detail: '请勿切换文件或转写' },
  batch_transcribe: { title: '批量转写进行中', lead: '串行处理项目内音频', detail: '请勿切换项目或关闭应用' },
};

function transcribeCopy(progress: TranscribeProgress | null, o: BusyOverlayCopyOptions): BusyOverlayCopy {
  if (o.transcribeSource === 'online') {
    if (progress && progress.segmentsTotal > 0) {
      return { title: '在线转写中', lead: `已识别 ${progress.segmentsTotal} 条语段`, detail: '完成后写入列表' };
    }
    return {
      title: '在线转写中',
      lead: `${o.onlineProviderShortLabel ?? '云端'} 云端识别`,
      detail: '完成后一次性写入语段；长音频可能需等待更久',
    };
  }
  if (progress && progress.windowCount > 1) {
    const remaining = formatApproxRemainingMinutes(
      estimateTranscribeRemainingSecs({
        windowIndex: progress.windowIndex,
        windowCount: progress.windowCount,
        elapsedSec: o.elapsedSec ?? 0,
      }),
    );
    return {
      title: '本机转写中',
      lead: `第 ${progress.windowIndex}/${progress.windowCount} 段`,
      detail: `已出 ${progress.segmentsTotal} 条语段${remaining ? ` · ${remaining}` : ''}`,
      progressValue: transcribeDeterminateFraction(progress.windowIndex, progress.windowCount) ?? 0,
    };
  }
  if (progress && progress.segmentsTotal > 0) {
    return { title: '本机转写预览中', lead: `已出 ${progress.segmentsTotal} 条语段`, detail: '完成后自动保存' };
  }
  return { title: '本机转写中', lead: '语段将逐步出现在列表', detail: '长音频分段识别' };
}

export function busyOverlayCopy(reason: BusyReason | null, progress: TranscribeProgress | null, o: BusyOverlayCopyOptions = {}): BusyOverlayCopy {
  if (reason === 'transcribe') return transcribeCopy(progress, o);
  if (reason === 'export_polish') {
    const p = o.exportPolishProgress;
    if (p && p.total > 1) return { title: '正在导出 Word', lead: `第 ${p.batch}/${p.total} 批`, detail: '大模型润色中' };
    return { title: '正在导出 Word', lead: '大模型润色并写入文档', detail: '处理可能需要数分钟' };
  }
  return (reason && OTHER[reason]) ?? { title: '处理中', lead: '请稍候' };
}

export function transcribeCancelStoppingLabel(source: 'local' | 'online'): string {
  return source === 'online' ? '正在停止…' : '正在停止…（当前段完成后结束）';
}
