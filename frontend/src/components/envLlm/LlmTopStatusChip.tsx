// The top bar's language-model chip; a click opens "LLM 配置".
import { useLlmEnvStatus, useLlmSettingsRefreshSeq } from '../../hooks/useLlmEnvStatus';
import { TopBarStatusIndicator } from '../ui/TopBarStatusIndicator';

export function LlmTopStatusChip({ onOpen }: { onOpen: () => void }) {
  const seq = useLlmSettingsRefreshSeq();
  const { presentation: p } = useLlmEnvStatus(seq);
  const title = p.mode === 'local' ? '本机 Ollama LLM 状态 · 打开 LLM 配置' : '云端 LLM 状态 · 打开 LLM 配置';
  return <TopBarStatusIndicator label={p.chipLabel} tone={p.tone} title={title} onClick={onOpen} />;
}

/** The settings navigation dot of "LLM 配置". */
export function useLlmNavStatusTone() {
  const seq = useLlmSettingsRefreshSeq();
  return useLlmEnvStatus(seq).presentation.tone;
}
