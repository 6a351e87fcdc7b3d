// Hints derived from a run's engine, warnings and segments.
import type { SegmentDto } from '../../../ipc/types/project';

const ONLINE_TRUNCATION_HINTS: ReadonlyArray<readonly [string, string]> = [
  ['online_vocabulary_truncated_openai_prompt', '术语表已写入 OpenAI prompt，但超过 224 字已截断；最近更新的词条优先保留。可在「热词与记忆」减少条目或合并别名。'],
  ['online_vocabulary_truncated_assemblyai_keyterms', '术语表传入 AssemblyAI 时超过 100 条 keyterms 已截断；最近更新的词条优先。专名仍可能需手改。'],
  ['online_vocabulary_truncated_deepgram_keywords', '术语表传入 Deepgram 时超过 50 个 keywords 已截断；最近更新的词条优先。'],
  ['online_vocabulary_truncated_dashscope_terms', '部分术语不符合百炼热词长度规则（非 ASCII 单条 ≤15 字；纯英文 ≤7 个词），已跳过；其余词条已同步为热词表 ID。'],
  ['online_vocabulary_truncated_xunfei_speed_asr_hotword', '部分术语超过讯飞热词长度或数量上限（单条 ≤16 字、≤200 条），已截断；其余词条已写入 business.dhw。'],
  ['online_vocabulary_sync_failed', '百炼热词表同步失败，本次转写未携带热词表 ID；请检查 API 密钥权限与网络。'],
];

const EXACT_HINTS: ReadonlyArray<readonly [string, string]> = [
  ['stub_no_placeholder_segment', 'FunASR 未产出语段（未安装、模型未准备或运行失败）；可在波形上手动新建语段，或先完成本机 ASR 准备。'],
  ['hotword_param_unsupported', '当前 FunASR 未接受热词参数，已自动回退；可升级 velto-asr 依赖或忽略。'],
  ['funasr_use_itn_unsupported', '当前 FunASR 模型不支持 ITN（数字/符号归一化）参数，已跳过；专名数字格式可能需手改。'],
  ['funasr_rich_postprocess_unsupported', '当前 FunASR 不支持 rich postprocess 参数，已跳过；标点/分段质量可能略低于预期。'],
  ['sentence_timestamp_param_unsupported', '当前 FunASR 不接受 sentence_timestamp 参数，已降级重试；语段时间戳可能缺失或需整轨 fallback。'],
  ['return_time_stamps_param_unsupported', '当前 FunASR 不接受 return_time_stamps 参数，已降级重试；时间戳输出可能不完整。'],
  ['funasr_generate_minimal_sentence_timestamp', 'FunASR 已用最小参数集重试以获取分句时间戳；若语段边界异常，请检查侧车日志或换用 Paraformer 长音频模型。'],
  ['hotwords_truncated_12k', '术语热词超过 12,000 字符上限，已截断后提交；部分术语未进入识别。可在「热词与记忆」查看「本次转写将携带」摘要。'],
];

function firstSegmentationHint(warnings: readonly string[]): string | null {
  const has = (pred: (w: string) => boolean) => warnings.some(pred);
  if (has((w) => w.includes('funasr_whole_track_fallback')))
    return '识别完成，但模型未返回分句时间戳：已用整轨单语段承载全文。可在波形上拖选拆分，或换用带分句时间戳的 FunASR 模型后重新拉取。';
  if (has((w) => w === 'online_segmentation_proportional'))
    return '在线识别已按标点拆成多段，但分段时间为按字数比例估算，不可用于精确剪辑；如需可靠时间轴请换用支持词级/句级时间戳的在线引擎或本机 Paraformer。';
  if (has((w) => w.includes('funasr_long_audio_no_segments')))
    return '长音频未得到分句时间戳，未生成整轨占位语段。建议换用「Paraformer 长音频（推荐转写）」并确认 VAD/标点权重已缓存，然后重新拉取。';
  // Only the code itself is a note: "transcribe_windowed:windows=N" carries the
  // companion's window count for the progress, and its segments are cut at
  // pauses, never at a window's edge.
  if (has((w) => w === 'transcribe_windowed'))
    return '长音频已按固定时间窗在侧车内分段识别并合并时间轴；若语段在窗边界被切断，可在波形上微调段界。';
  if (has((w) => w === 'funasr_no_timestamps'))
    return '识别有全文输出，但无分句时间戳且无法估算时长，未写入语段。请在波形空白处拖选新建语段，或检查 ASR 日志后重试。';
  if (has((w) => w === 'funasr_no_sentence_segments'))
    return '本次未识别到可写入的文本（语段列表为空）。请确认音频有清晰人声，并查看「环境 → 本机 ASR」中 FunASR 是否就绪。';
  return null;
}

export function deriveTranscribeHints(engine: string, warnings: readonly string[], segments: readonly SegmentDto[]): string[] {
  const out: string[] = [];
  const stub = engine === 'stub' || engine.includes('stub');
  if (stub)
    out.push(
      '当前识别引擎为 stub（占位）：不会产生正常中文稿。请按说明安装本地 ASR 的 FunASR 扩展并重启服务；未设置 VELTO_FUNASR_MODEL 时将使用内置 Paraformer 长音频模型，并需先完成当前所选模型准备后再进行正式转写。',
    );
  if (warnings.some((w) => w.includes('hotwords_ignored_stub')))
    out.push('本地术语已作为热词提交，但 stub 不会使用；配置 FunASR 后重新拉取可生效。');
  const skipped = warnings.find((w) => w.startsWith('funasr_skipped:'));
  if (skipped !== undefined)
    out.push(
      skipped.includes('ffmpeg')
        ? 'FunASR 在推理时需要系统 PATH 中的 ffmpeg；安装包侧车未正确注入 PATH 时会失败。请「应用并重启侧车」或重新安装最新版本后再试。'
        : 'FunASR 未参与本次识别（侧车未就绪或模型未配置），已降级为 stub；请完成环境 → 本机 ASR 中的模型准备后重新拉取。',
    );
  for (const [code, hint] of EXACT_HINTS) if (warnings.includes(code)) out.push(hint);
  if (warnings.includes('online_vocabulary_unsupported'))
    out.push('当前在线识别引擎不支持术语偏置，术语表未传入厂商 API；专名依赖手改或换用本机 FunASR / 已支持词表的在线引擎。');
  const trunc = ONLINE_TRUNCATION_HINTS.find(([code]) => warnings.includes(code));
  if (trunc) out.push(trunc[1]);
  else if (warnings.some((w) => w.startsWith('online_vocabulary_truncated_')))
    out.push('术语表已传入在线引擎，但因厂商上限已截断；可在「热词与记忆」减少条目或优先保留关键专名。');
  for (const w of warnings) {
    const m = /^segments_dominant_span_filtered:(\d+)$/.exec(w);
    if (m && Number(m[1]) > 0) {
      out.push(`已自动移除 ${Number(m[1])} 条整轨占位语段（与分句结果重复）；正文保留在分句语段中。`);
      break;
    }
  }
  const seg = firstSegmentationHint(warnings);
  if (seg) out.push(seg);
  if (segments.length > 0 && segments.every((s) => (s.text ?? '').trim() === '')) {
    out.push('本次拉取到的语段正文均为空：常见于 stub 或引擎未输出文本。请查看 ASR 日志，并确认 FunASR 已安装且模型权重已下载。');
  } else if (
    segments.length === 0 &&
    !engine.includes('stub') &&
    !warnings.some((w) => w.includes('funasr_no_timestamps') || w.includes('funasr_no_sentence_segments') || w.includes('funasr_long_audio_no_segments'))
  ) {
    out.push('拉取已完成，但未生成任何语段。请查看桌面日志（应用数据目录下的 desktop.log）或重试；请确认环境页已选用 Paraformer 并完成模型准备。');
  }
  for (const w of warnings) {
    if (!w.startsWith('correction_rule_hint:')) continue;
    const pair = w.slice('correction_rule_hint:'.length);
    const at = pair.indexOf('->');
    if (at < 0) continue;
    const wrong = pair.slice(0, at);
    const right = pair.slice(at + 2);
    if (wrong !== '' && right !== '') out.push(`检测到历史错词：建议将“${wrong}”修正为“${right}”。`);
  }
  return out;
}
