// How each provider carries the glossary's terms into a run.
import { getSttOnlineProviderDefinition, type SttVocabularyChannel } from './sttOnlineProviders';

const CHANNEL_HINTS: Readonly<Record<SttVocabularyChannel, string>> = {
  openAiPrompt: 'OpenAI 转写提示词（最多约 224 字；按词条最近更新优先，超限截断）',
  assemblyAiKeyterms: 'AssemblyAI 识别偏置词表（最多约 100 条；非转写后替换）',
  deepgramKeywords: 'Deepgram 关键词参数（最多约 50 个）',
  dashScopeVocabulary: '百炼语音偏置热词表（热词表 ID；单条非 ASCII ≤15 字或 ASCII ≤7 词；目标模型 fun-asr）',
  xunfeiSpeedAsrHotword: '讯飞极速大模型热词（英文逗号分隔；单条 ≤16 字；≤200 条）',
  genericMultipartHotwords: '代理上传热词字段（须兼容 Velto 契约）',
};

const PREFLIGHT_LINES: Readonly<Record<SttVocabularyChannel, string>> = {
  openAiPrompt: '在线 OpenAI：术语写入转写提示词。',
  assemblyAiKeyterms: '在线 AssemblyAI：术语作为识别偏置提交。',
  deepgramKeywords: '在线 Deepgram：术语作为关键词提交。',
  dashScopeVocabulary: '在线百炼：术语同步为厂商热词表。',
  xunfeiSpeedAsrHotword: '在线讯飞极速大模型：术语将作为转写热词提交。',
  genericMultipartHotwords: '在线代理：术语随转写请求提交。',
};

export function vocabularyChannelForProviderId(id: string): SttVocabularyChannel | null {
  return getSttOnlineProviderDefinition(id)?.vocabularyChannel ?? null;
}

export function glossaryBiasSummaryForProviderId(id: string): string {
  const channel = vocabularyChannelForProviderId(id);
  if (channel) return `术语表 → ${CHANNEL_HINTS[channel]}`;
  return `「${getSttOnlineProviderDefinition(id)?.label ?? id}」不支持术语偏置；可手改专名，或换 OpenAI / 百炼等支持厂商。`;
}

export function glossaryBiasPreflightLineForProviderId(id: string): string {
  const channel = vocabularyChannelForProviderId(id);
  if (channel) return PREFLIGHT_LINES[channel];
  return `「${getSttOnlineProviderDefinition(id)?.label ?? id}」不支持术语表；专名可能听错，可手改或换支持引擎。`;
}
