// The failure diagnosis of a run, built from the back end's timeline.
import type { TranscribeTimelineSnapshot } from '../ipc/types/transcribe';

export const TRANSCRIBE_EMPTY_OUTPUT_CODES = new Set(['transcribe_stub_no_output', 'transcribe_empty_output']);
const ENV_ACTION_CODES = new Set(['preflight_not_ready', 'sidecar_connect', 'sidecar_crash', 'transcribe_stub_no_output']);

const STAGE_LABELS: Readonly<Record<string, string>> = { preflight: '准备', upload: '上传', transcribe: '转写', save: '保存' };

export function transcribeStageLabel(stage: string | null | undefined): string {
  if (!stage) return '未知阶段';
  return STAGE_LABELS[stage] ?? stage;
}

export function formatTranscribeDiagSummary(s: TranscribeTimelineSnapshot): string[] {
  const lines: string[] = [];
  const code = s.errorCode ?? '';
  if (TRANSCRIBE_EMPTY_OUTPUT_CODES.has(code)) {
    lines.push('任务已结束，但未写入任何可用语段。', `错误码：${code}`);
  } else if (s.outcome === 'failed') {
    lines.push(`转写失败于「${transcribeStageLabel(s.failedStage)}」阶段`);
    if (code) lines.push(`错误码：${code}`);
  } else if (s.outcome === 'success' && (s.warnings?.length ?? 0) > 0) {
    lines.push('转写已完成，但有提示需要留意');
  }
  const count = s.windowCount ?? 0;
  if (count > 0) lines.push(`分窗进度：第 ${s.windowIndex ?? count}/${count} 窗`);
  if (s.suggestedAction) lines.push(s.suggestedAction);
  return lines;
}

export function transcribeFailureBannerTitle(s: TranscribeTimelineSnapshot): string {
  if (TRANSCRIBE_EMPTY_OUTPUT_CODES.has(s.errorCode ?? '')) return '转写未产出结果';
  if (s.outcome === 'failed') return `转写失败（${transcribeStageLabel(s.failedStage)}）`;
  return '转写提示';
}

export function shouldShowTranscribeEnvAction(s: TranscribeTimelineSnapshot): boolean {
  return s.failedStage === 'preflight' || ENV_ACTION_CODES.has(s.errorCode ?? '');
}

export function buildTranscribeEmptyOutcomeDiag(
  last: TranscribeTimelineSnapshot | null,
  o: { fileId: string; engine: string; primaryHint?: string | null },
): TranscribeTimelineSnapshot {
  const stub = o.engine.toLowerCase().includes('stub');
  const now = Date.now();
  return {
    schemaVersion: last?.schemaVersion ?? 1,
    fileId: o.fileId,
    source: last?.source ?? 'local',
    jobId: last?.jobId ?? null,
    startedAtMs: last?.startedAtMs ?? now,
    endedAtMs: last?.endedAtMs ?? now,
    outcome: 'failed',
    failedStage: 'transcribe',
    errorCode: stub ? 'transcribe_stub_no_output' : 'transcribe_empty_output',
    errorMessage: '转写未产出可用语段',
    suggestedAction: stub
      ? '请在「环境 → 本机 ASR」完成模型准备并「应用并重启侧车」后重试。'
      : '请确认音频含清晰人声，或查看应用数据目录下的 desktop.log 后重试。',
    warnings: last?.warnings ?? [],
    windowIndex: last?.windowIndex ?? null,
    windowCount: last?.windowCount ?? null,
    transcribe_timeline: last?.transcribe_timeline ?? [],
  };
}
