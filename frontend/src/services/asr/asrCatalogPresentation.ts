// The model card's state line: cached, ready, partly cached, or how far a
// preparation got.
import type { AsrHealthCapabilities } from './asrHealthCapabilities';
import type { LocalAsrCatalogStatusItem } from './localAsrModelCatalog';

export interface AsrCatalogPresentationInput {
  view: readonly LocalAsrCatalogStatusItem[];
  selectedHubModelId: string;
  matchesSelection: boolean;
  caps: AsrHealthCapabilities | null;
  jobRunning: boolean;
  /** The running job's label ("下载中… 40%"). */
  jobLabel: string;
  jobProgress: number;
  lastJobProgress: number;
  defaultTarget: boolean;
}

export interface AsrCatalogPresentation {
  modelsCached: boolean;
  modelsReady: boolean;
  partialCache: boolean;
  progress: number;
  progressLabel: string;
  labelReady: boolean;
}

export function buildAsrCatalogPresentation(i: AsrCatalogPresentationInput): AsrCatalogPresentation {
  const item = i.view.find((v) => v.hubModelId === i.selectedHubModelId);
  const modelsCached = item?.cached ?? false;
  const modelsReady = modelsCached && i.matchesSelection && (item?.readyForTranscribe ?? false);
  const partialCache =
    !modelsCached && i.matchesSelection && (i.caps?.funasr_active_model_cached === true || i.caps?.funasr_default_model_cached === true);
  const progress = i.jobRunning ? i.jobProgress : modelsCached ? 100 : i.lastJobProgress;
  const p = Math.round(progress);
  let progressLabel: string;
  if (i.jobRunning) progressLabel = i.jobLabel;
  else if (partialCache) progressLabel = '主模型已缓存 · 辅助模型待补齐';
  else if (i.defaultTarget) {
    if (modelsReady) progressLabel = '已就绪 · 100%';
    else if (modelsCached) progressLabel = '已复制 · 100%';
    else if (p > 0) progressLabel = `复制暂停 · ${p}%`;
    else progressLabel = '待从安装包复制';
  } else if (modelsCached) progressLabel = '已缓存 · 100%';
  else if (p > 0) progressLabel = `已暂停 · ${p}%（可续传）`;
  else progressLabel = '未准备';
  return { modelsCached, modelsReady, partialCache, progress, progressLabel, labelReady: modelsReady && !i.jobRunning };
}
