// The model card's state line, note and model list, read from the one
// readiness of the selected model: cached, ready, partly cached, or how far
// a preparation got.
import type { AsrHealthCapabilities } from './asrHealthCapabilities';
import type { LocalAsrCatalogStatusItem } from './localAsrModelCatalog';
import { localAsrEngineName, type LocalAsrReadiness } from './localAsrReadiness';

export interface AsrCatalogPresentationInput {
  view: readonly LocalAsrCatalogStatusItem[];
  readiness: LocalAsrReadiness;
  caps: AsrHealthCapabilities | null;
  jobRunning: boolean;
  /** The running job's label ("下载中… 40%"). */
  jobLabel: string;
  jobProgress: number;
  lastJobProgress: number;
  defaultTarget: boolean;
  /** What the presentation blocks a run with (the sleeping text while asleep). */
  blockReason: string | null;
}

export interface AsrCatalogPresentation {
  modelsCached: boolean;
  modelsReady: boolean;
  partialCache: boolean;
  progress: number;
  progressLabel: string;
  labelReady: boolean;
  /** The note under the state line; null where another line of the card or page says it. */
  note: string | null;
  /** One select option per offered model. */
  options: Array<{ value: string; label: string }>;
}

export const MODEL_READY_NOTE = '当前模型已就绪，可直接转写。';
export const MODEL_PACK_NOT_READY_NOTE = '首次使用会自动从安装包复制内置 Paraformer 模型；若未完成，请重启应用。清除缓存后也会自动重新复制。';
export const MODEL_DOWNLOAD_NOT_READY_NOTE = '所选模型尚未就绪：点「一键准备」由侧车下载模型（支持断点续传）。';
/** The built-in English model comes with a system package: nothing to copy or download. */
export const POCKETSPHINX_NOT_READY_NOTE =
  '所选模型尚未就绪：PocketSphinx 英语模型随系统软件包 pocketsphinx-en-us 提供，无需下载；请安装该软件包后点「刷新状态」。';

function noteFor(i: AsrCatalogPresentationInput): string | null {
  switch (i.readiness.state) {
    case 'ready':
      return MODEL_READY_NOTE;
    case 'sleeping':
      return i.blockReason;
    case 'not_ready':
      if (i.readiness.engine === 'PocketSphinx') return POCKETSPHINX_NOT_READY_NOTE;
      return i.defaultTarget ? MODEL_PACK_NOT_READY_NOTE : MODEL_DOWNLOAD_NOT_READY_NOTE;
    default:
      // Checking, unreachable, preparing, another model running: the status
      // section, the job's label or the mismatch line says it.
      return null;
  }
}

export function buildAsrCatalogPresentation(i: AsrCatalogPresentationInput): AsrCatalogPresentation {
  const selected = i.readiness.selectedHubModelId;
  const item = i.view.find((v) => v.hubModelId === selected);
  const matches = i.readiness.runningHubModelId === selected;
  const modelsReady = i.readiness.state === 'ready';
  const modelsCached = modelsReady || (item?.cached ?? false);
  const partialCache =
    !modelsCached && matches && (i.caps?.funasr_active_model_cached === true || i.caps?.funasr_default_model_cached === true);
  const progress = i.jobRunning ? i.jobProgress : modelsCached ? 100 : i.lastJobProgress;
  const p = Math.round(progress);
  // The installation's pack holds FunASR models only: the English model is never copied.
  const packLabels = (id: string) => i.defaultTarget && localAsrEngineName(id) === 'FunASR';
  let progressLabel: string;
  if (i.jobRunning) progressLabel = i.jobLabel;
  else if (partialCache) progressLabel = '主模型已缓存 · 辅助模型待补齐';
  else if (packLabels(selected)) {
    if (modelsReady) progressLabel = '已就绪 · 100%';
    else if (modelsCached) progressLabel = '已复制 · 100%';
    else if (p > 0) progressLabel = `复制暂停 · ${p}%`;
    else progressLabel = '待从安装包复制';
  } else if (modelsCached) progressLabel = '已缓存 · 100%';
  else if (p > 0) progressLabel = `已暂停 · ${p}%（可续传）`;
  else progressLabel = '未准备';
  const options = i.view.map((v) => {
    const ready = v.hubModelId === selected ? modelsReady || v.readyForTranscribe : v.readyForTranscribe;
    const cached = v.hubModelId === selected ? modelsCached : v.cached;
    const state = packLabels(v.hubModelId) ? (ready ? ' · 已就绪' : ' · 待复制') : cached ? ' · 已缓存' : ' · 未就绪';
    // Only a companion that answers runs anything, and only a model whose weights are there.
    const running = cached && i.readiness.runningHubModelId === v.hubModelId ? ' · 运行中' : '';
    return { value: v.hubModelId, label: `${v.label}${state}${running}` };
  });
  return {
    modelsCached,
    modelsReady,
    partialCache,
    progress,
    progressLabel,
    labelReady: modelsReady && !i.jobRunning,
    note: noteFor(i),
    options,
  };
}
