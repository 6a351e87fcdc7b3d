// The local ASR engine as the workspace sees it: health and supervisor,
// catalog and language, preparation, the model cache, the one-click set-up,
// and the presentation every chip and banner reads. Built first in the
// workspace; its state lives in stores of its own.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { ASR_BASE_URL, isBundledAsrTarget, isShellRuntime } from '../../../config/env';
import {
  clearAsrModelCacheCommand,
  clearOrphanWaveformPeaksCacheCommand,
  fetchAsrModelCacheInfo,
  fetchAsrSupervisorSnapshot,
  fetchWaveformPeaksCacheInfo,
  installFunasrDepsInteractiveCommand,
  getLocalAsrHubModelPref,
  getLocalAsrRecognitionLanguagePref,
  retryBundledAsrSidecarCommand,
  setLocalAsrHubModelPref,
  setLocalAsrRecognitionLanguagePref,
  tryStartBundledAsrSidecar,
} from '../ipc/asrApi';
import { fetchAsrAppManagesBundledSidecar } from '../../../ipc/asrShellApi';
import { buildAsrEnvPresentation, type AsrEnvPresentation } from '../services/asrEnvPresentation';
import { isIdleStopped } from '../services/asrLaunchReport';
import { asrPrepareActivityGate } from '../services/asrPrepareActivityGate';
import { bundledSeedGateStore } from '../services/bundledAsrModelsSeedGate';
import { computeLocalAsrTranscribeReady } from '../services/asrReadiness';
import { localAsrEngineName } from '../services/localAsrReadiness';
import { companionUrl, loopbackFetch, readJsonBody } from '../services/loopbackFetch';
import {
  buildLocalAsrCatalogView,
  parseCatalogStatusItems,
  readStoredHubModelId,
  resolveLocalAsrHubModelId,
  storeHubModelId,
} from '../services/localAsrModelCatalog';
import {
  languageForModel,
  modelLanguageNote,
  normalizeLocalAsrRecognitionLanguage,
  readStoredRecognitionLanguage,
  storeRecognitionLanguage,
} from '../services/localAsrRecognitionLanguage';
import { buildPrepareJobPresentation } from '../services/prepareJobPresentation';
import type { SettingsProfileSectionAdapter } from '../../../services/profile/settingsProfile';
import { fillPageSlot } from '../../../services/pageSlots';
import type { SettingsProfileLocalAsr } from '../../../ipc/types/profile';
import type { AsrCudaController, LocalAsrSetupSelectionContext, LocalAsrController } from '../contracts/asr';
import { activeAsrPresentationStore, type AsrPresentationState } from '../stores/asrPresentationStore';
import { formatCacheBytes } from '../../../utils/formatCacheBytes';
import { followEnvironmentPresentation, getEnvironmentCapabilityBlockReason } from '../../../services/environment/environmentCapability';
import { logDesktopUi } from '../../../services/desktopUiLog';
import { toast } from '../../../services/ui/toast';
import { createAsrCacheStore } from '../stores/asrCacheStore';
import { createAsrCatalogStore, type AsrCatalogStore } from '../stores/asrCatalogStore';
import { createAsrHealthStore } from '../stores/asrHealthStore';
import { createPrepareModelStore } from '../stores/prepareModelStore';
import { createHealthRefresher, fetchAsrHealthCaps } from './asrHealthRefresh';
import { createOneClickPrepare } from './asrOneClickPrepare';
import { createLocalRuntimeController } from './asrLocalRuntime';
import { createSetupDiagnose } from './asrSetupDiagnose';
import { createAsrRuntimeInstallStore } from '../stores/asrRuntimeInstallStore';
import { applyHubModelToSidecar } from './localAsrSidecarSwitch';
import { createPrepareModelController } from './prepareModelController';
import { createAsrCudaController } from './asrCudaController';
import { afterNextPaint } from '../../../utils/afterNextPaint';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import { sleep } from '../../../utils/sleep';

export const ASR_MODEL_UNLOAD_IDLE_DELAY_MS = 3_000;
const APPLY_TIMEOUT_MS = 120_000;
const SOFT_WAKE_WAIT_MS = 60_000;
const SOFT_WAKE_POLL_MS = 800;


function formatCleanupBytes(bytes: number): string {
  if (bytes <= 0) return '0 B';
  const mb = bytes / (1024 * 1024);
  return mb >= 0.1 ? `${mb.toFixed(1)} MiB` : `${(bytes / 1024).toFixed(1)} KiB`;
}

export interface LocalAsrControllerDeps {
  /** The workspace is busy with a transcription (single or batch). */
  isTranscribing(): boolean;
  isBusy(): boolean;
  /** Runs a task once the next frame has painted; the returned function cancels it. */
  afterPaint?: (task: () => void) => () => void;
  /** The GPU banner's controller (its own waits and polling). */
  cuda?: AsrCudaController;
  /**
   * While mounted, the supervisor's snapshot is read this often (ms; none
   * when absent): a change of the companion's phase (an idle stop, a start)
   * refreshes health and the diagnosis, so every view shows it.
   */
  supervisorPollMs?: number;
}

/** How often the workspace reads the supervisor's snapshot. */
export const SUPERVISOR_POLL_MS = 5_000;

export function createLocalAsrController(deps: LocalAsrControllerDeps): LocalAsrController {
  const base = ASR_BASE_URL;
  const defaultTarget = isBundledAsrTarget(base);
  const health = createAsrHealthStore();
  const catalog = createAsrCatalogStore({ selectedHubModelId: readStoredHubModelId(), recognitionLanguage: readStoredRecognitionLanguage() });
  const prepare = createPrepareModelStore();
  const cache = createAsrCacheStore();
  const runtimeInstall = createAsrRuntimeInstallStore();
  const cuda = deps.cuda ?? createAsrCudaController();
  const afterPaint = deps.afterPaint ?? afterNextPaint;

  const syncCatalogFromHealth = (healthJson: unknown, rootJson: unknown) => {
    const h = (healthJson ?? {}) as Record<string, unknown>;
    const items = parseCatalogStatusItems(h.local_asr_model_catalog);
    const patch: Partial<ReturnType<AsrCatalogStore['getState']>> = {};
    const root = rootJson && typeof rootJson === 'object' ? (rootJson as Record<string, unknown>) : null;
    if (Array.isArray(h.local_asr_model_catalog) || (root && typeof root.model_catalog === 'string')) patch.sidecarCatalogCapable = true;
    if (root) {
      patch.sidecarPuncPrepareCapable = typeof root.prepare_cancel === 'string' && root.prepare_cancel.includes('/v1/models/prepare-cancel');
      patch.sidecarAsyncTranscribeCapable = typeof root.transcribe_async === 'string' && root.transcribe_async.includes('/v1/transcribe/async');
    }
    if (items) patch.catalogStatus = items;
    catalog.setState(patch);
    if (!Array.isArray(h.local_asr_model_catalog)) void refreshCatalogFromSidecar();
  };

  const refresher = createHealthRefresher({ store: health, syncCatalog: syncCatalogFromHealth, base });

  const refreshCatalogFromSidecar = async () => {
    try {
      const res = await loopbackFetch(companionUrl('/v1/models/catalog', base), { signal: AbortSignal.timeout(8_000) });
      if (res.status < 200 || res.status >= 300) return;
      const items = parseCatalogStatusItems((await readJsonBody(res)).items);
      catalog.setState({ sidecarCatalogCapable: true, ...(items ? { catalogStatus: items } : {}) });
      const root = await loopbackFetch(companionUrl('/', base), { signal: AbortSignal.timeout(5_000) });
      const r = await readJsonBody(root);
      catalog.setState({
        sidecarPuncPrepareCapable: typeof r.prepare_cancel === 'string' && r.prepare_cancel.includes('/v1/models/prepare-cancel'),
        sidecarAsyncTranscribeCapable: typeof r.transcribe_async === 'string' && r.transcribe_async.includes('/v1/transcribe/async'),
      });
    } catch {
      // the catalog stays as it was
    }
  };

  // A background read keeps the section's message: the answer of the user's
  // last clear stays until the user acts again.
  const refreshAsrModelCacheInfo = async (o: { keepMessage?: boolean } = {}) => {
    if (!isShellRuntime()) {
      cache.setState({ asrModelCacheInfo: null, waveformPeaksCacheInfo: null, asrCacheMessage: '浏览器预览无法读取模型缓存，请在桌面应用中操作。' });
      return;
    }
    try {
      const [m, w] = await Promise.all([fetchAsrModelCacheInfo(), fetchWaveformPeaksCacheInfo()]);
      cache.setState({ asrModelCacheInfo: m, waveformPeaksCacheInfo: w, ...(o.keepMessage ? {} : { asrCacheMessage: '' }) });
    } catch (err) {
      cache.setState({
        asrModelCacheInfo: null,
        waveformPeaksCacheInfo: null,
        asrCacheMessage: `读取缓存信息失败：${failureText(err)}。请确认应用在桌面环境中运行。`,
      });
    }
  };

  const refreshAsrHealth = async (o: { touchUi?: boolean } = {}) => {
    await refresher.refreshAsrHealth(o);
  };

  const refreshAsrRuntimeInfo = async (o: { skipModelCacheScan?: boolean; skipSetupDiagnose?: boolean } = {}) => {
    await refresher.refreshAsrHealth({ touchUi: false });
    if (!o.skipModelCacheScan) await refreshAsrModelCacheInfo({ keepMessage: true });
    // The step list keeps what the last run wrote; only an asked-for diagnosis rebuilds it.
    if (!o.skipSetupDiagnose) await controller.refreshSetupDiagnose({ touchUi: false, resetSteps: false });
    await refresher.refreshSupervisor();
  };
  const lightRefresh = () => refreshAsrRuntimeInfo({ skipModelCacheScan: true, skipSetupDiagnose: true });

  const prepareController = createPrepareModelController({
    store: prepare,
    catalog,
    isSeedingActive: () => asrPrepareActivityGate.getState().seedingActive,
    lightRefresh,
    modelCacheBytes: () => cache.getState().asrModelCacheInfo?.total_bytes ?? null,
    base,
  });

  const selectionContext = (): LocalAsrSetupSelectionContext => {
    const c = catalog.getState();
    return {
      selectedHubModelId: c.selectedHubModelId,
      catalogStatus: c.catalogStatus,
      recognitionLanguage: c.recognitionLanguage,
      asyncTranscribeCapable: c.sidecarAsyncTranscribeCapable,
      managed: c.bundledSidecarManaged,
      packTarget: defaultTarget && !prepare.getState().bundledPackAbsent,
    };
  };

  // ---- presentation, recomputed whenever an input changes
  const computePresentation = (): AsrEnvPresentation => {
    const h = health.getState();
    const c = catalog.getState();
    const p = prepare.getState();
    const k = cache.getState();
    const gate = asrPrepareActivityGate.getState();
    return buildAsrEnvPresentation({
      health: h.health,
      healthDetail: h.detail,
      caps: h.caps,
      selectedHubModelId: c.selectedHubModelId,
      catalogStatus: c.catalogStatus,
      desktopModelsRoot: k.asrModelCacheInfo?.models_root ?? null,
      modelCacheBytes: k.asrModelCacheInfo?.total_bytes ?? 0,
      asyncTranscribeCapable: c.sidecarAsyncTranscribeCapable,
      defaultTarget: defaultTarget && !p.bundledPackAbsent,
      seedingActive: gate.seedingActive,
      seedingPercent: gate.seedingPercent,
      runtimeInstalling: h.runtimeInstalling,
      prepareBusy: p.prepareModelBusy,
      prepareCancelling: p.prepareModelCancelling,
      prepareCopyingPack: p.copyingPack,
      prepareProgress: p.prepareModelProgress,
      prepareBannerDetail: buildPrepareJobPresentation(p.prepareModelProgress, p.prepareModelCancelling, p.copyingPack).bannerDetail,
      supervisor: h.supervisor,
    });
  };
  const presentation = createStore<AsrPresentationState>()(() => ({ presentation: computePresentation() }));
  // An input change that leaves what the presentation shows as it was (a
  // diagnosis's busy flag, a read answering the same) renders nothing again.
  const recompute = () => {
    const next = computePresentation();
    if (JSON.stringify(next) !== JSON.stringify(presentation.getState().presentation)) presentation.setState({ presentation: next });
  };

  const softWakeIdleSidecar = async (): Promise<string | null> => {
    let snap;
    try {
      snap = await fetchAsrSupervisorSnapshot();
    } catch {
      return null;
    }
    if (!isIdleStopped(snap)) return null;
    try {
      await tryStartBundledAsrSidecar();
    } catch (err) {
      return failureText(err) || 'try_start_bundled_asr_sidecar failed';
    }
    const deadline = Date.now() + SOFT_WAKE_WAIT_MS;
    while (Date.now() < deadline) {
      if (await fetchAsrHealthCaps(base)) break;
      await sleep(SOFT_WAKE_POLL_MS);
    }
    return null;
  };

  const preparing = () => {
    const p = prepare.getState();
    return p.prepareModelBusy || p.prepareModelCancelling;
  };

  // ---- model unload after a file switch
  let unloadTimer: ReturnType<typeof setTimeout> | null = null;
  let lastFileId: string | null | undefined;
  const idle = () => !deps.isBusy() && !preparing();
  const noteOpenFileChanged = (fileId: string | null) => {
    if (lastFileId === undefined) {
      lastFileId = fileId;
      return;
    }
    if (fileId === lastFileId) return;
    lastFileId = fileId;
    if (!isShellRuntime()) return;
    if (unloadTimer !== null) clearTimeout(unloadTimer);
    unloadTimer = null;
    if (!idle()) return;
    unloadTimer = setTimeout(() => {
      unloadTimer = null;
      if (!idle()) return;
      void loopbackFetch(companionUrl('/v1/models/unload', base), { method: 'POST', body: '{}', loopbackTimeoutMs: 8_000 })
        .catch((err: unknown) => logDesktopUi('WARN', `asr model unload failed: ${failureText(err)}`))
        .finally(() => void refreshAsrHealth({ touchUi: false }));
    }, ASR_MODEL_UNLOAD_IDLE_DELAY_MS);
  };

  const localRuntime = createLocalRuntimeController({
    store: runtimeInstall,
    setup: prepare,
    health,
    refreshRuntimeInfo: () => refreshAsrRuntimeInfo(),
  });

  // The model card's "已缓存" beside a companion that runs another model.
  const selectionCachedNotApplied = () => {
    const h = health.getState();
    const c = catalog.getState();
    if (!h.caps) return false;
    const selected = resolveLocalAsrHubModelId(c.selectedHubModelId, c.catalogStatus ?? []);
    if (computeLocalAsrTranscribeReady(h.health, h.caps, selected, c.catalogStatus).matchesSelection) return false;
    return buildLocalAsrCatalogView(c.catalogStatus, h.caps, selected).find((i) => i.hubModelId === selected)?.cached === true;
  };

  const refreshSetupDiagnose = createSetupDiagnose({
    store: prepare,
    refreshLocalRuntimeDiagnose: () => localRuntime.refreshLocalRuntimeDiagnose(),
    overlay: () => {
      const p = prepare.getState();
      return {
        prepareBusy: p.prepareModelBusy,
        prepareCancelling: p.prepareModelCancelling,
        prepareWizardDetail: buildPrepareJobPresentation(p.prepareModelProgress, p.prepareModelCancelling, p.copyingPack).wizardDetail,
        selectedModelReady: health.getState().caps ? controller.selectionReady() : null,
        packTarget: defaultTarget && !p.bundledPackAbsent,
        engine: localAsrEngineName(catalog.getState().selectedHubModelId),
        selectionCachedNotApplied: selectionCachedNotApplied(),
      };
    },
  });

  const oneClick = createOneClickPrepare({
    store: prepare,
    catalog,
    prepare: prepareController,
    selection: selectionContext,
    isSeedingActive: () => asrPrepareActivityGate.getState().seedingActive,
    lightRefresh,
    refreshHealth: () => refreshAsrHealth({ touchUi: false }),
    diagnose: () => refreshSetupDiagnose({ resetSteps: false, touchUi: false, skipLocalRuntimeDiagnose: true }),
    ensureLocalRuntimeInstalled: (mode) => localRuntime.ensureLocalRuntimeInstalled(mode),
    runtimeInstalled: () => runtimeInstall.getState().localRuntimeDiag?.installed.status === 'installed',
    refreshRuntimeInfo: () => refreshAsrRuntimeInfo(),
  });

  // The companion changes phase by itself (the idle stop): a cheap read of
  // the supervisor notices it, and only then is health asked again.
  const startSupervisorPoll = (ms: number) => {
    let busy = false;
    const tick = async () => {
      if (busy || !isShellRuntime() || (typeof document !== 'undefined' && document.hidden)) return;
      busy = true;
      try {
        const before = health.getState().supervisor;
        await refresher.refreshSupervisor();
        const after = health.getState().supervisor;
        if (!after || (before?.phase === after.phase && before.launchGeneration === after.launchGeneration)) return;
        await refreshAsrHealth({ touchUi: false });
        await controller.refreshSetupDiagnose({ touchUi: false, resetSteps: false, skipLocalRuntimeDiagnose: true, background: true });
      } finally {
        busy = false;
      }
    };
    const timer = setInterval(() => void tick(), ms);
    return () => clearInterval(timer);
  };

  const controller: LocalAsrController = {
    health,
    catalog,
    prepare,
    cache,
    runtimeInstall,
    localRuntime,
    presentation,
    prepareController,
    refreshAsrHealth,
    refreshAsrRuntimeInfo,
    async retryBundledAsrSidecar() {
      if (preparing()) {
        toast.warning('内置模型正在准备中，请稍候后再重启侧车。');
        return;
      }
      try {
        await retryBundledAsrSidecarCommand();
      } catch {
        // the refresh below shows the state
      }
      await refresher.refreshSupervisor();
      await refreshAsrRuntimeInfo();
    },
    async recoverIdleAsrSidecar() {
      if (preparing()) {
        toast.warning('内置模型正在准备中，请稍候后再恢复侧车。');
        return;
      }
      const failed = await softWakeIdleSidecar();
      if (failed) toast.error(`恢复侧车失败：${failed}`);
      await refreshAsrRuntimeInfo();
    },
    softWakeIdleSidecar,
    async softWakeBeforeLocalTranscribe() {
      if (health.getState().runtimeInstalling) return;
      await softWakeIdleSidecar();
      await refreshAsrRuntimeInfo({ skipModelCacheScan: true, skipSetupDiagnose: true });
    },
    localTranscribePreflight() {
      if (health.getState().runtimeInstalling) return '本机 ASR 运行时安装中，暂不可转写。';
      return getEnvironmentCapabilityBlockReason() ?? presentation.getState().presentation.blockReason;
    },
    setSelectedHubModelId(id) {
      const c = catalog.getState();
      const resolved = resolveLocalAsrHubModelId(id, c.catalogStatus ?? []);
      storeHubModelId(resolved);
      catalog.setState({ selectedHubModelId: resolved });
    },
    setRecognitionLanguage(lang) {
      const n = normalizeLocalAsrRecognitionLanguage(lang);
      storeRecognitionLanguage(n);
      catalog.setState({ recognitionLanguage: n });
    },
    async chooseRecognitionLanguage(lang) {
      const n = normalizeLocalAsrRecognitionLanguage(lang);
      controller.setRecognitionLanguage(n);
      // The back end's preference is read again at every start: without it the choice would be undone there.
      if (isShellRuntime()) await setLocalAsrRecognitionLanguagePref(n, false);
    },
    async applySelectedModel() {
      if (!isShellRuntime()) {
        toast.warning('浏览器预览无法切换侧车模型，请在桌面应用中操作。');
        return;
      }
      if (catalog.getState().applyBusy) return;
      catalog.setState({ applyBusy: true, applyMessage: '' });
      try {
        // A model that recognises one language only is run in that language, and the message says so.
        const hub = resolveLocalAsrHubModelId(catalog.getState().selectedHubModelId, catalog.getState().catalogStatus ?? []);
        const chosen = catalog.getState().recognitionLanguage;
        const spoken = languageForModel(hub, chosen);
        const languageNote = spoken === chosen ? '' : `（${modelLanguageNote(spoken)}）`;
        if (spoken !== chosen) await controller.chooseRecognitionLanguage(spoken);
        const timeout = new Promise<{ ok: false; message: string; needsManualSidecarRestart: boolean }>((resolve) =>
          setTimeout(
            () => resolve({ ok: false, needsManualSidecarRestart: true, message: '应用模型超时（120 秒）。请点「重试内置侧车」或「一键准备本机 ASR」。' }),
            APPLY_TIMEOUT_MS,
          ),
        );
        const r = await Promise.race([
          applyHubModelToSidecar(
            selectionContext(),
            (m) => {
              catalog.setState({ applyMessage: m });
              toast.info(m, 4_000);
            },
            { launchDetail: () => health.getState().launchReport?.detail ?? null },
          ),
          timeout,
        ]);
        const message = `${r.message}${languageNote}`;
        catalog.setState({ applyMessage: message });
        if (r.ok && r.transcribeReady) toast.success(message);
        else if (r.ok) toast.info(message, 6_000);
        else toast.error(message);
      } catch (err) {
        const m = `应用模型失败：${failureText(err)}。可尝试「重试内置侧车」。`;
        catalog.setState({ applyMessage: m });
        toast.error(m);
      } finally {
        catalog.setState({ applyBusy: false });
        await refreshAsrRuntimeInfo();
        await refreshCatalogFromSidecar();
      }
    },
    refreshCatalogFromSidecar,
    async bootstrapFromShell() {
      if (!isShellRuntime()) return;
      const [hub, lang, managed] = await Promise.allSettled([
        getLocalAsrHubModelPref(),
        getLocalAsrRecognitionLanguagePref(),
        fetchAsrAppManagesBundledSidecar(),
      ]);
      if (hub.status === 'fulfilled' && typeof hub.value === 'string' && hub.value.trim() !== '') controller.setSelectedHubModelId(hub.value);
      if (lang.status === 'fulfilled') controller.setRecognitionLanguage(normalizeLocalAsrRecognitionLanguage(lang.value));
      catalog.setState({
        // A failed read counts as managed.
        bundledSidecarManaged: managed.status === 'fulfilled' ? managed.value === true : true,
      });
    },
    selectionContext,
    selectionReady() {
      const h = health.getState();
      const c = catalog.getState();
      const v = computeLocalAsrTranscribeReady(h.health, h.caps, c.selectedHubModelId, c.catalogStatus);
      return v.ready && v.matchesSelection;
    },
    refreshAsrModelCacheInfo: () => refreshAsrModelCacheInfo(),
    async clearAsrModelCache() {
      if (preparing()) {
        toast.warning('内置模型正在准备中，请等待完成后再清除缓存。');
        return;
      }
      cache.setState({ asrModelCacheBusy: true, asrCacheMessage: '' });
      try {
        const info = await clearAsrModelCacheCommand();
        cache.setState({ asrModelCacheInfo: info, asrCacheMessage: `已清除模型缓存。当前占用约 ${formatCacheBytes(info.total_bytes)}。可重新下载当前所选模型权重。` });
      } catch (err) {
        cache.setState({ asrCacheMessage: `清除模型缓存失败：${failureText(err)}` });
      } finally {
        cache.setState({ asrModelCacheBusy: false });
        await refreshAsrRuntimeInfo();
      }
    },
    async clearOrphanWaveformPeaksCache() {
      if (!isShellRuntime()) {
        cache.setState({ asrCacheMessage: '浏览器预览无法清理缓存，请在桌面应用中操作。' });
        return;
      }
      cache.setState({ asrModelCacheBusy: true, asrCacheMessage: '' });
      try {
        const r = await clearOrphanWaveformPeaksCacheCommand();
        cache.setState({ waveformPeaksCacheInfo: r.cache });
        const parts: string[] = [];
        if (r.gc.removed_file_sets > 0) parts.push(`${r.gc.removed_file_sets} 组旧波形`);
        if (r.gc.removed_project_dirs > 0) parts.push(`${r.gc.removed_project_dirs} 个孤立项目目录`);
        cache.setState({
          asrCacheMessage:
            parts.length === 0
              ? '未发现可清理的项目音频/波形缓存。'
              : `已清除 ${parts.join('、')}，释放约 ${formatCleanupBytes(r.gc.freed_bytes)}。当前项目中的音频文件不受影响。`,
        });
      } catch (err) {
        cache.setState({ asrCacheMessage: `清除旧波形缓存失败：${failureText(err)}` });
      } finally {
        cache.setState({ asrModelCacheBusy: false });
      }
    },
    runOneClickAsrPrepare: () => oneClick.runOneClickAsrPrepare(),
    acceptForeignPortService: () => oneClick.acceptForeignPortService(),
    async installFunasrDepsInteractive() {
      prepare.setState({ prepareModelFailure: null, funasrInstallMessage: '' });
      try {
        const out = await installFunasrDepsInteractiveCommand();
        if (typeof out === 'string' && out.trim() !== '') {
          const cut = Array.from(out);
          const excerpt = cut.length > 4000 ? `${cut.slice(0, 4000).join('')}…` : out;
          prepare.setState({ funasrInstallMessage: `安装脚本已运行；请查看输出后重启侧车。\n--- 脚本输出（节选）---\n${excerpt}` });
        }
      } catch (err) {
        prepare.setState({ funasrInstallMessage: failureText(err) });
      }
      await refreshAsrHealth({ touchUi: false });
    },
    async copyFunasrManualCommands() {
      const commands = ['cmake --build build --target velto-asr-sidecar', 'ASR_HOST=127.0.0.1 ASR_PORT=8741 build/bin/resources/bundled-asr/velto-asr-sidecar/velto-asr-sidecar'].join('\n');
      try {
        await navigator.clipboard.writeText(commands);
        toast.success('已复制手动安装命令到剪贴板（请在终端粘贴执行）。');
      } catch (err) {
        toast.error(failureText(err));
      }
    },
    refreshSetupDiagnose,
    noteOpenFileChanged,
    capabilityDeps: () => ({
      refreshAsrHealth: ({ touchUi }) => refreshAsrHealth({ touchUi }),
      refreshModelCacheInfo: () => refreshAsrModelCacheInfo({ keepMessage: true }),
      refreshSetupDiagnosis: async ({ touchUi }) => {
        await controller.refreshSetupDiagnose({ touchUi, background: true });
      },
      buildPresentation: () => {
        recompute();
        return presentation.getState().presentation;
      },
      isTranscribing: () => deps.isTranscribing(),
    }),
    cuda,
    openSettingsPage() {
      const stopCuda = cuda.mount();
      // Sending a command costs the page time: none goes out before it has painted.
      const cancel = afterPaint(() => {
        void refreshAsrModelCacheInfo();
        void cuda.refresh();
        // Not the user's diagnosis: the step list keeps what it shows.
        void controller.refreshSetupDiagnose({ touchUi: false, background: true });
      });
      return () => {
        cancel();
        stopCuda();
      };
    },
    mount() {
      const subs = [health, catalog, prepare, cache, asrPrepareActivityGate].map((s) => (s as StoreApi<unknown>).subscribe(recompute));
      subs.push(presentation.subscribe((st) => followEnvironmentPresentation(st.presentation, deps.isTranscribing())));
      // The wizard's steps follow what they report, not only the next diagnosis.
      subs.push(...[health, catalog, prepare].map((s) => (s as StoreApi<unknown>).subscribe(() => refreshSetupDiagnose.restyle())));
      // The start-up gate is the only start-up seeding; its answer tells whether there is a pack at all.
      const notePack = () => {
        if (bundledSeedGateStore.getState().packAbsent && !prepare.getState().bundledPackAbsent) prepare.setState({ bundledPackAbsent: true });
      };
      notePack();
      subs.push(bundledSeedGateStore.subscribe(notePack));
      activeAsrPresentationStore.setState({ presentation });
      // The settings profile's local ASR section is this workspace's selection
      // (App.tsx lists the section; its slot holds the open workspace's).
      const profileSection: SettingsProfileSectionAdapter<SettingsProfileLocalAsr> = {
        read: () => {
          const c = catalog.getState();
          return { hub_model_id: c.selectedHubModelId, recognition_language: c.recognitionLanguage };
        },
        // Stored as the page's controls store them, and in the back end's
        // preferences (which the next start reads), without a restart. The
        // language follows the model as an apply makes it: a model that
        // recognises one language only gets that one, and the note says so.
        apply: async (section) => {
          if (typeof section.hub_model_id === 'string' && section.hub_model_id.trim() !== '') {
            controller.setSelectedHubModelId(section.hub_model_id);
            if (isShellRuntime()) await setLocalAsrHubModelPref(catalog.getState().selectedHubModelId, false);
          }
          const given = typeof section.recognition_language === 'string' && section.recognition_language.trim() !== '';
          const current = catalog.getState().recognitionLanguage;
          const chosen = given ? normalizeLocalAsrRecognitionLanguage(section.recognition_language) : current;
          const spoken = languageForModel(catalog.getState().selectedHubModelId, chosen);
          if (given || spoken !== current) await controller.chooseRecognitionLanguage(spoken);
          return spoken === chosen ? undefined : modelLanguageNote(spoken);
        },
      };
      const releaseProfileSection = fillPageSlot('localAsrProfileSection', profileSection);
      void controller.bootstrapFromShell();
      const stopPoll = deps.supervisorPollMs ? startSupervisorPoll(deps.supervisorPollMs) : () => undefined;
      return () => {
        stopPoll();
        releaseProfileSection();
        if (activeAsrPresentationStore.getState().presentation === presentation) activeAsrPresentationStore.setState({ presentation: null });
        for (const u of subs) u();
        if (unloadTimer !== null) clearTimeout(unloadTimer);
        prepareController.abort();
        localRuntime.dispose();
      };
    },
  };
  return controller;
}
