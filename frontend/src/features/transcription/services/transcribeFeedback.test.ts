import { describe, expect, it } from 'vitest';
import { busyOverlayCopy } from '../../../components/projectStatusFeedbackCopy';
import type { TranscribeTimelineSnapshot } from '../ipc/types/transcribe';
import { makeSegment } from '../../../testing/rows';
import { estimateTranscribeRemainingSecs, formatApproxRemainingMinutes, transcribeDeterminateFraction } from '../../../utils/estimateTranscribeRemainingSecs';
import { deriveTranscribeHints } from './asrTranscribeHints';
import { formatTranscribeElapsedLabel, resolveTranscribeResultPresentation } from './transcribeResultToast';
import { formatTranscribeDiagSummary, shouldShowTranscribeEnvAction, transcribeFailureBannerTitle } from './transcribeDiag';

describe('remaining time', () => {
  it.each([
    [3, 10, 120, 280, '约剩余 3–6 分钟'],
    [1, 10, 30, 270, '约剩余 3–6 分钟'],
    [1, 30, 30, null, null],
    [9, 10, 100, 100 / 9, '约剩余不到 1 分钟'],
    [10, 10, 100, null, null],
    [2, 1, 100, null, null],
  ])('window %i of %i after %i s', (windowIndex, windowCount, elapsedSec, secs, text) => {
    const r = estimateTranscribeRemainingSecs({ windowIndex, windowCount, elapsedSec });
    if (secs === null) expect(r).toBeNull();
    else expect(r).toBeCloseTo(secs, 6);
    expect(formatApproxRemainingMinutes(r)).toBe(text);
  });

  it('the local banner shows the window, the rows and the estimate; the bar is the share of windows', () => {
    const copy = busyOverlayCopy('transcribe', { windowIndex: 3, windowCount: 10, segmentsTotal: 42 }, { transcribeSource: 'local', elapsedSec: 120 });
    expect(copy).toEqual({ title: '本机转写中', lead: '第 3/10 段', detail: '已出 42 条语段 · 约剩余 3–6 分钟', progressValue: 0.3 });
    expect(transcribeDeterminateFraction(0, 4)).toBe(0);
    expect(busyOverlayCopy('transcribe', null, { transcribeSource: 'online', onlineProviderShortLabel: '百炼' }).lead).toBe('百炼 云端识别');
    expect(busyOverlayCopy('export_polish', null, { exportPolishProgress: { batch: 2, total: 5 } }).lead).toBe('第 2/5 批');
    expect(busyOverlayCopy(null, null).title).toBe('处理中');
  });

  it.each([
    [75_000, '1 分 15 秒'],
    [120_000, '2 分钟'],
    [4_400, '4 秒'],
  ])('elapsed %i ms reads %s', (ms, label) => {
    expect(formatTranscribeElapsedLabel(ms)).toBe(label);
  });

  it('result summary groups thousands; an empty result is a warning', () => {
    expect(resolveTranscribeResultPresentation({ segmentCount: 12, charCount: 12345, elapsedMs: 61_000 }).summary).toBe(
      '转写完成：用时 1 分 1 秒，12 条语段，12,345 字',
    );
    expect(resolveTranscribeResultPresentation({ segmentCount: 3, charCount: 0, elapsedMs: 5_000 })).toMatchObject({
      summary: '转写结束：语段正文均为空（用时 5 秒）',
      variant: 'warning',
    });
  });
});

describe('hints', () => {
  const seg = makeSegment({ idx: 0, start_sec: 0, end_sec: 1, text: '好' });
  it.each([
    [['transcribe_windowed', 'funasr_whole_track_fallback'], ['识别完成，但模型未返回分句时间戳：已用整轨单语段承载全文。']],
    [['transcribe_windowed'], ['长音频已按固定时间窗在侧车内分段识别并合并时间轴']],
    // What the companion sends with every run: progress details, no note.
    [['transcribe_windowed:windows=4', 'segmentation_mode:transcribe_windowed'], []],
    [['online_vocabulary_truncated_deepgram_keywords', 'online_vocabulary_truncated_custom'], ['术语表传入 Deepgram 时超过 50 个 keywords 已截断']],
    [['segments_dominant_span_filtered:0', 'segments_dominant_span_filtered:2'], ['已自动移除 2 条整轨占位语段']],
    [['correction_rule_hint:在现->再现', 'correction_rule_hint:->x'], ['检测到历史错词：建议将“在现”修正为“再现”。']],
  ])('%j', (warnings, starts) => {
    const hints = deriveTranscribeHints('funasr', warnings, [seg]);
    expect(hints).toHaveLength(starts.length);
    starts.forEach((s, i) => expect(hints[i]).toContain(s));
  });

  it('a stub engine and an empty result each get their hint', () => {
    expect(deriveTranscribeHints('funasr-stub', [], [])[0]).toMatch(/^当前识别引擎为 stub/);
    expect(deriveTranscribeHints('funasr', [], [])).toEqual([
      '拉取已完成，但未生成任何语段。请查看桌面日志（应用数据目录下的 desktop.log）或重试；请确认环境页已选用 Paraformer 并完成模型准备。',
    ]);
  });
});

describe('failure diagnosis', () => {
  const snap = (over: Partial<TranscribeTimelineSnapshot>): TranscribeTimelineSnapshot => ({
    schemaVersion: 1,
    fileId: 'f',
    source: 'local',
    startedAtMs: 1,
    outcome: 'failed',
    ...over,
  });
  it('a failed upload names its stage and code and offers the environment', () => {
    const s = snap({ failedStage: 'upload', errorCode: 'sidecar_connect', windowIndex: null, windowCount: 4, suggestedAction: '请重试。' });
    expect(transcribeFailureBannerTitle(s)).toBe('转写失败（上传）');
    expect(formatTranscribeDiagSummary(s)).toEqual(['转写失败于「上传」阶段', '错误码：sidecar_connect', '分窗进度：第 4/4 窗', '请重试。']);
    expect(shouldShowTranscribeEnvAction(s)).toBe(true);
    expect(shouldShowTranscribeEnvAction(snap({ failedStage: 'save', errorCode: 'db' }))).toBe(false);
    expect(transcribeFailureBannerTitle(snap({ errorCode: 'transcribe_empty_output' }))).toBe('转写未产出结果');
  });
});
