// The installation's model pack copied on demand, for a preparation: the
// back end's seeding command with its progress events, a restart after a
// fresh copy, then a wait until the companion reports the model.
import { ASR_BASE_URL, isBundledAsrTarget, isShellRuntime } from '../../../config/env';
import { retryBundledAsrSidecarCommand } from '../ipc/asrApi';
import { seedBundledAsrModels } from '../ipc/bundledAsrSeedApi';
import { bundledSeedProgressLabel, computeBundledSeedWeightedPercent, listenBundledAsrModelsSeedProgress } from './bundledAsrModelsSeedProgress';
import { sleep } from '../../../utils/sleep';

export const SEED_READY_POLL_MS = 1_500;
export const SEED_READY_MAX_POLLS = 120;

export type BundledSeedPrepareOutcome = { ok: true; message: string } | { ok: false; message: string; noBundle: boolean };

export interface BundledCopyPresentationSync {
  begin(): void;
  setProgress(percent: number): void;
  end(): void;
}

export async function ensureBundledAsrModelsSeededForPrepare(o: {
  onProgress(percent: number, message: string): void;
  presentationSync: BundledCopyPresentationSync;
  /** Ready when the companion reports the selected model usable. */
  selectionReady(): Promise<boolean>;
  sleep?: (ms: number) => Promise<void>;
}): Promise<BundledSeedPrepareOutcome> {
  if (!isShellRuntime()) return { ok: false, noBundle: false, message: '需在桌面应用中运行才能从安装包复制模型。' };
  if (!isBundledAsrTarget(ASR_BASE_URL)) return { ok: false, noBundle: false, message: '当前未使用内置侧车，无法从安装包复制模型。' };
  const pause = o.sleep ?? sleep;
  let last = 0;
  const stop = listenBundledAsrModelsSeedProgress((e) => {
    last = computeBundledSeedWeightedPercent(String(e.phase), e.percent, last);
    o.presentationSync.setProgress(last);
    o.onProgress(last, bundledSeedProgressLabel(String(e.phase), last));
  });
  let begun = false;
  try {
    o.presentationSync.begin();
    begun = true;
    const r = await seedBundledAsrModels();
    if (r.status === 'skipped_no_bundle') {
      return {
        ok: false,
        noBundle: true,
        message: '未找到内置语音模型。请下载官网「离线安装包」zip 并完整解压后再安装；或联网后使用环境页一键准备。',
      };
    }
    if (r.status === 'seeded') await retryBundledAsrSidecarCommand();
    for (let i = 0; i < SEED_READY_MAX_POLLS; i += 1) {
      if (await o.selectionReady()) return { ok: true, message: '内置 Paraformer 模型已从安装包复制完成，可直接转写。' };
      await pause(SEED_READY_POLL_MS);
    }
    return { ok: false, noBundle: false, message: '内置模型复制已完成或已跳过，但侧车尚未报告模型就绪。请重启应用或点「重试内置侧车」。' };
  } finally {
    stop();
    if (begun) o.presentationSync.end();
  }
}
