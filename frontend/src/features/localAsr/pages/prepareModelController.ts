// Prepares the model chosen in the page: nothing when it is ready already,
// the installation's pack at the default address when there is one, else
// the companion's download (runPrepareModelSidecarJob).
import { ASR_BASE_URL, isBundledAsrTarget } from '../../../config/env';
import { setAsrPrepareActive } from '../services/asrPrepareActivityGate';
import { computeLocalAsrTranscribeReady } from '../services/asrReadiness';
import { ensureBundledAsrModelsSeededForPrepare } from '../services/bundledAsrModelsSeedPrepare';
import { companionUrl, loopbackFetch, readJsonBody } from '../services/loopbackFetch';
import { catalogLabelFor, resolveLocalAsrHubModelId } from '../services/localAsrModelCatalog';
import { toast } from '../../../services/ui/toast';
import type { AsrCatalogStore } from '../stores/asrCatalogStore';
import type { PrepareModelStore } from '../stores/prepareModelStore';
import { fetchAsrHealthCaps } from './asrHealthRefresh';
import { runPrepareModelSidecarJob } from './runPrepareModelSidecarJob';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import type { PrepareModelController } from '../contracts/asr';

export function createPrepareModelController(deps: {
  store: PrepareModelStore;
  catalog: AsrCatalogStore;
  isSeedingActive(): boolean;
  lightRefresh(): Promise<void>;
  /** The bytes in the model cache as last read (null when unknown). */
  modelCacheBytes?: () => number | null;
  base?: string;
}): PrepareModelController {
  const { store, catalog } = deps;
  const base = deps.base ?? ASR_BASE_URL;
  let job: AbortController | null = null;
  let stopRequested = false;

  const toastKind = (kind: 'info' | 'success' | 'warning' | 'error', message: string) => {
    toast[kind](message);
  };

  const selectionReady = async (): Promise<boolean> => {
    const c = catalog.getState();
    const r = await fetchAsrHealthCaps(base);
    if (!r?.caps) return false;
    const v = computeLocalAsrTranscribeReady('ok', r.caps, c.selectedHubModelId, c.catalogStatus);
    return (v.ready && v.matchesSelection) || (v.matchesSelection && r.caps.funasr_required_models_cached);
  };

  const endJob = async () => {
    setAsrPrepareActive(false);
    stopRequested = false;
    store.setState({ prepareModelBusy: false, prepareModelCancelling: false, copyingPack: false, jobLabel: '' });
    await deps.lightRefresh();
  };

  const controller: PrepareModelController = {
    async prepareDefaultFunasrModel(o = {}) {
      if (deps.isSeedingActive()) {
        toast.warning('内置语音模型正在准备中，请等待完成。');
        return;
      }
      job?.abort();
      const mine = new AbortController();
      job = mine;
      stopRequested = false;
      store.setState({
        prepareModelBusy: true,
        prepareModelCancelling: false,
        prepareModelFailure: null,
        prepareModelProgress: 0,
        jobLabel: '下载中… 0%',
      });
      setAsrPrepareActive(true);
      const c = catalog.getState();
      const hub = resolveLocalAsrHubModelId(c.selectedHubModelId, c.catalogStatus ?? []);
      const label = catalogLabelFor(hub, c.catalogStatus) ?? hub;
      try {
        if (!o.force) {
          if (await selectionReadyStrict()) {
            store.setState({ prepareModelProgress: 100, funasrInstallMessage: `${label} 与必需辅助模型已就绪，无需重复复制。` });
            return;
          }
        } else store.setState({ funasrInstallMessage: '' });
        if (job !== mine) return;
        const packTarget = isBundledAsrTarget(base) && !store.getState().bundledPackAbsent;
        if (packTarget) {
          store.setState({ funasrInstallMessage: '正在从安装包复制内置语音模型…', copyingPack: true, jobLabel: '准备中…' });
          const out = await ensureBundledAsrModelsSeededForPrepare({
            onProgress: (p, message) => store.setState({ prepareModelProgress: Math.min(99, p), funasrInstallMessage: message, jobLabel: `复制中… ${p}%` }),
            presentationSync: { begin: () => undefined, setProgress: () => undefined, end: () => undefined },
            selectionReady,
          });
          store.setState({ copyingPack: false });
          if (out.ok) {
            store.setState({ prepareModelProgress: 100, funasrInstallMessage: out.message });
            return;
          }
          if (!out.noBundle) {
            store.setState({
              prepareModelFailure: {
                headline: out.message,
                tips: ['可尝试重启应用，或环境页点「重试内置侧车」。', '若仍失败，请清除模型缓存后重启（会重新从安装包复制）。'],
              },
            });
            return;
          }
          store.setState({ bundledPackAbsent: true, funasrInstallMessage: '安装包无内置模型，改为从 ModelScope 下载…' });
        }
        if (!o.force) store.setState({ funasrInstallMessage: '将校验并拉取当前所选模型（若已在磁盘缓存，侧车会快速完成，不会重复下载大文件）。' });
        if (job !== mine) return;
        await runPrepareModelSidecarJob({
          store,
          base,
          hubModelId: hub,
          label,
          force: o.force === true,
          allowResume: o.skipAutoResume !== true,
          pack: false,
          signal: mine.signal,
          stopRequested: () => stopRequested,
          clearStopRequest: () => {
            stopRequested = false;
          },
          lightRefresh: deps.lightRefresh,
          toast: toastKind,
          modelCacheBytes: deps.modelCacheBytes,
        });
      } catch (err) {
        store.setState({ prepareModelFailure: { headline: `模型准备失败：${failureText(err)}`, tips: [] } });
      } finally {
        if (job === mine) {
          job = null;
          await endJob();
        }
      }

      async function selectionReadyStrict(): Promise<boolean> {
        const cc = catalog.getState();
        const r = await fetchAsrHealthCaps(base);
        if (!r?.caps) return false;
        const v = computeLocalAsrTranscribeReady('ok', r.caps, cc.selectedHubModelId, cc.catalogStatus);
        return v.ready && v.matchesSelection;
      }
    },

    async cancelPrepareModel() {
      const s = store.getState();
      if (s.copyingPack) {
        toast.info('内置模型复制进行中，请等待完成；也可重启应用从头复制。');
        return;
      }
      if (!s.prepareModelBusy || s.prepareModelCancelling) return;
      const stopWaiting = async () => {
        const j = job;
        job = null;
        j?.abort();
        store.setState({ prepareModelProgress: 0 });
        await endJob();
      };
      store.setState({ prepareModelFailure: null, prepareModelCancelling: true, funasrInstallMessage: '正在请求停止后台下载…' });
      stopRequested = true;
      try {
        const res = await loopbackFetch(companionUrl('/v1/models/prepare-cancel', base), { method: 'POST', loopbackTimeoutMs: 900_000 });
        const body = await readJsonBody(res);
        if (body.cancelled === true) {
          store.setState({ funasrInstallMessage: '正在取消下载，等待侧车结束当前传输…' });
          toast.info('已请求取消下载，侧车将在当前文件传完后停止。');
          return;
        }
        store.setState({ funasrInstallMessage: '侧车无进行中的下载；已结束等待。' });
        toast.info('侧车无进行中的下载，已停止等待。');
      } catch {
        store.setState({ funasrInstallMessage: '无法联系 ASR 取消下载；可点「刷新状态」或重启侧车后再试。' });
        toast.error('无法联系侧车取消下载；已停止等待。');
      }
      await stopWaiting();
    },

    abort() {
      job?.abort();
    },
  };
  return controller;
}
