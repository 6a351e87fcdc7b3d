// Whether a delivery export may be polished now, read with the stored
// language-model settings.
import { isLocalLoopbackLlmConfig, llmConfigHint, readLlmRuntimeConfigFromStorage, tryBuildPostprocessRuntimeBridge } from '../llm/llmRuntimeStorage';
import { resolveExportPolishBlockReason } from './exportPolishPipeline';

/** The polish block reason with the stored language-model settings. */
export function currentExportPolishBlockReason(lines: readonly string[], llmBlockReason?: string | null): string | null {
  const config = readLlmRuntimeConfigFromStorage();
  return resolveExportPolishBlockReason({
    lines,
    localLoopback: isLocalLoopbackLlmConfig(config),
    hasBridge: tryBuildPostprocessRuntimeBridge() !== null,
    llmBlockReason: llmBlockReason ?? null,
    configHint: llmConfigHint(config),
  });
}
