// Switches the companion to the model and language chosen in the page:
// both preferences are stored, the model's with one restart of the managed
// companion, then /health is watched until the companion runs the choice.
import { ASR_BASE_URL, isBundledAsrTarget } from '../../../config/env';
import { setLocalAsrHubModelPref, setLocalAsrRecognitionLanguagePref } from '../ipc/asrApi';
import type { AsrHealthCapabilities } from '../services/asrHealthCapabilities';
import { computeLocalAsrTranscribeReady } from '../services/asrReadiness';
import { catalogLabelFor, resolveLocalAsrHubModelId, type LocalAsrCatalogStatusItem } from '../services/localAsrModelCatalog';
import { companionLanguageMatches, type LocalAsrRecognitionLanguage } from '../services/localAsrRecognitionLanguage';
import { packagedOrDev, SIDEcarRestartFailedDev, SIDEcarRestartFailedPackaged } from '../../../services/packagedUserHints';
import { fetchAsrHealthCaps } from './asrHealthRefresh';
import { failureText } from '../../../services/ui/humanizeInvokeError';
import type { LocalAsrSetupSelectionContext } from '../contracts/asr';
import { sleep } from '../../../utils/sleep';

export type ApplyHubModelResult =
  | { ok: true; message: string; transcribeReady: boolean }
  | { ok: false; message: string; needsManualSidecarRestart: boolean };

export const SWITCH_WAIT_MS = 90_000;
const SWITCH_POLL_MS = 1_000;


function same(a: string | null | undefined, b: string, catalog: readonly LocalAsrCatalogStatusItem[]): boolean {
  return !!a && a.trim() !== '' && resolveLocalAsrHubModelId(a, catalog) === b;
}

/** The companion already runs the selection, warm and ready: no restart needed. */
export function shouldSkipSidecarRestartForSelection(caps: AsrHealthCapabilities | null, sel: LocalAsrSetupSelectionContext): boolean {
  if (!caps || !sel.asyncTranscribeCapable || !caps.funasr_ready) return false;
  const catalog = sel.catalogStatus ?? [];
  const hub = resolveLocalAsrHubModelId(sel.selectedHubModelId, catalog);
  if (!companionLanguageMatches(caps.funasr_language_raw, sel.recognitionLanguage)) return false;
  if (caps.funasr_loaded_model_id?.trim() && !same(caps.funasr_loaded_model_id, hub, catalog)) return false;
  if (!same(caps.funasr_model_id, hub, catalog)) return false;
  const v = computeLocalAsrTranscribeReady('ok', caps, hub, sel.catalogStatus);
  return v.ready && v.matchesSelection;
}

async function storePrefs(hub: string, lang: LocalAsrRecognitionLanguage, restart: boolean): Promise<void> {
  await setLocalAsrRecognitionLanguagePref(lang, false);
  await setLocalAsrHubModelPref(hub, restart);
}

export async function applyHubModelToSidecar(
  sel: LocalAsrSetupSelectionContext,
  onProgress: (message: string) => void,
  o: { launchDetail?: () => string | null; sleep?: (ms: number) => Promise<void>; now?: () => number } = {},
): Promise<ApplyHubModelResult> {
  const pause = o.sleep ?? sleep;
  const now = o.now ?? Date.now;
  const catalog = sel.catalogStatus ?? [];
  const hub = resolveLocalAsrHubModelId(sel.selectedHubModelId, catalog);
  const label = catalogLabelFor(hub, sel.catalogStatus) ?? hub;
  const lang = sel.recognitionLanguage;
  const first = await fetchAsrHealthCaps();
  if (shouldSkipSidecarRestartForSelection(first?.caps ?? null, sel)) {
    await storePrefs(hub, lang, false);
    return { ok: true, message: '侧车已在运行所选模型，无需重启。', transcribeReady: true };
  }
  if (!isBundledAsrTarget(ASR_BASE_URL) || !sel.managed) {
    await storePrefs(hub, lang, false);
    return {
      ok: false,
      needsManualSidecarRestart: true,
      message: `已写入模型与语言偏好；当前侧车不由应用管理，请手动重启侧车以加载 ${label}。`,
    };
  }
  onProgress('正在保存模型偏好…');
  await setLocalAsrRecognitionLanguagePref(lang, false);
  onProgress('正在重启侧车（约 10–45 秒）…');
  try {
    // One restart, with the stored model: no separate retry.
    await setLocalAsrHubModelPref(hub, true);
  } catch (err) {
    return {
      ok: false,
      needsManualSidecarRestart: true,
      message: `侧车重启失败：${failureText(err)}。${packagedOrDev(SIDEcarRestartFailedDev, SIDEcarRestartFailedPackaged)}`,
    };
  }
  onProgress(`正在等待侧车加载 ${label}…`);
  const deadline = now() + SWITCH_WAIT_MS;
  let lastCaps: AsrHealthCapabilities | null = null;
  while (now() < deadline) {
    const r = await fetchAsrHealthCaps();
    if (r?.caps) {
      lastCaps = r.caps;
      const c = r.caps;
      const loadedOk = !c.funasr_loaded_model_id?.trim() || same(c.funasr_loaded_model_id, hub, catalog);
      if (same(c.funasr_model_id, hub, catalog) && loadedOk && companionLanguageMatches(c.funasr_language_raw, lang)) {
        const v = computeLocalAsrTranscribeReady('ok', c, hub, sel.catalogStatus);
        if (v.ready && v.matchesSelection) return { ok: true, message: `侧车已切换为 ${label}，可以开始转写。`, transcribeReady: true };
        return {
          ok: true,
          transcribeReady: false,
          message: sel.packTarget
            ? `侧车已切换为 ${label}。若尚未就绪，请重启应用以重新复制内置模型。`
            : `侧车已切换为 ${label}。请先点「一键准备」完成模型准备后再转写。`,
        };
      }
    }
    await pause(SWITCH_POLL_MS);
  }
  if (lastCaps) {
    const id = lastCaps.funasr_loaded_model_id?.trim() || lastCaps.funasr_model_id?.trim() || '';
    // Models are named by their catalogue label wherever one is known.
    const model = id ? (catalogLabelFor(id, sel.catalogStatus) ?? id) : '未知模型';
    return { ok: false, needsManualSidecarRestart: true, message: `侧车已恢复，但仍运行 ${model}。请点「重试内置侧车」后再试。` };
  }
  const detail = o.launchDetail?.() ?? null;
  return {
    ok: false,
    needsManualSidecarRestart: true,
    message: `侧车重启后未响应 /health。请点「重试内置侧车」，或完全退出应用后再打开。${detail ? ` ${detail}` : ''}`,
  };
}

/** Stores both preferences; restarts the companion (once) unless it already runs them. */
export async function syncBundledSidecarToPreferredHub(sel: LocalAsrSetupSelectionContext): Promise<boolean> {
  const catalog = sel.catalogStatus ?? [];
  const hub = resolveLocalAsrHubModelId(sel.selectedHubModelId, catalog);
  const r = await fetchAsrHealthCaps();
  const skip = shouldSkipSidecarRestartForSelection(r?.caps ?? null, sel);
  await storePrefs(hub, sel.recognitionLanguage, !skip && sel.managed);
  return !skip && sel.managed;
}
