// Repair hints that differ between the installed application, which manages
// its own ASR companion, and development set-ups. The choice follows the
// shell's answer read at start-up, not the build mode.
import { readShellManagesBundledSidecarSync } from './shellCapabilities';

/** The managed variant when the shell manages the companion, else the development one. */
export function packagedOrDev<T>(dev: T, managed: T): T {
  return readShellManagesBundledSidecarSync() ? managed : dev;
}

export function packagedOrDevArray<T>(dev: readonly T[], managed: readonly T[]): readonly T[] {
  return packagedOrDev(dev, managed);
}

export const SIDEcarRestartFailedPackaged =
  '侧车重启失败。请在「环境 → 本机 ASR」点「重试内置侧车」或「一键准备本机 ASR」；仍失败请完全退出应用后重新打开。';
export const SIDEcarRestartFailedDev =
  '侧车重启失败。请用开发脚本重新启动本机 ASR 侧车，并查看侧车的开发日志定位原因。';

export const modelsPathMismatchPackaged =
  '磁盘上已有模型，但当前侧车未指向应用缓存目录。请点「一键准备本机 ASR」或「重试内置侧车」，再点「刷新状态」。';
export const modelsPathMismatchDev =
  '磁盘上已有模型，但当前侧车未指向应用缓存目录。请检查侧车开发环境的模型缓存变量后重启侧车，再点「刷新状态」。';

export const ffmpegMissingPackaged =
  '未检测到 FFmpeg。FFmpeg 随侧车一并分发——请点「一键准备本机 ASR」修复侧车；仍失败请重装应用。';
export const ffmpegMissingDev = '未检测到 FFmpeg。请在侧车的脚本环境中安装 FFmpeg 并确认其在 PATH 中，然后重启侧车。';

export const ffmpegBannerDetailPackaged = '侧车已连接，但未检测到 FFmpeg。请点「一键准备」下载或修复侧车运行时。';
export const ffmpegBannerDetailDev = '侧车已连接，但未检测到 FFmpeg。请在侧车的脚本环境中安装 FFmpeg 后重启侧车。';

export const ffmpegBlockReasonPackaged =
  '未检测到 FFmpeg：请在「环境 → 本机 ASR」点「一键准备本机 ASR」修复侧车；仍失败请重装应用。';
export const ffmpegBlockReasonDev = '未检测到 FFmpeg：请在侧车的脚本环境中安装 FFmpeg 并重启侧车。';

export const sidecarAsyncTranscribeBlockReasonManaged =
  '侧车版本过旧。请在「环境 → 本机 ASR」应用并重启侧车或一键准备；仍失败请重装应用。';
export const sidecarAsyncTranscribeBlockReasonDev = '侧车版本过旧。请更新侧车源码后用开发脚本重新启动侧车。';

export const sidecarMissingHealthBlockReasonManaged =
  '未检测到可用侧车。请在「环境 → 本机 ASR」完成「一键准备本机 ASR」，或通过「下载 / 修复语音识别组件」安装应用数据侧车。';
export const sidecarMissingHealthBlockReasonDev =
  '未检测到可用侧车。请用开发脚本在 127.0.0.1:8741 启动侧车，并查看侧车的开发日志。';

export const prepareModelFunasrMissingTipsManaged: readonly string[] = [
  '请在「环境 → 本机 ASR」点「一键准备本机 ASR」或「重试内置侧车」。',
  '若模型未就绪，请完全退出应用后重新打开（会重新从安装包复制内置模型）。',
];
export const prepareModelFunasrMissingTipsDev: readonly string[] = [
  '请在侧车的脚本环境中安装 FunASR 依赖后重启侧车。',
  '安装过程与报错请查看侧车的开发日志。',
];

export const prepareModelScopeMissingTipsManaged: readonly string[] = [
  'Release 包不应走 ModelScope 下载；请完全退出应用后重新打开以重新复制内置模型。',
  '若仍出现此错误，请点「清除模型缓存」后重启，或重装最新版本。',
];
export const prepareModelScopeMissingTipsDev: readonly string[] = [
  '请在侧车的脚本环境中安装 ModelScope 依赖，或预先下载模型到缓存目录。',
  '若仍出现此错误，请点「清除模型缓存」后用开发脚本重启侧车。',
];

export const loopbackInvokeMissingCommandManaged = '请完全退出应用后重新打开；若仍出现此错误，请重新安装最新版本。';
export const loopbackInvokeMissingCommandDev = '当前后端缺少回环代理命令，请重新构建并启动开发版应用。';

export const asrStatusFfmpegActionLabelManaged = '打开安装向导';
export const asrStatusFfmpegActionLabelDev = '打开安装向导';

export const bundledModelsMissingTipsManaged: readonly string[] = [
  '请确认使用 v0.1.8 Release DMG / Windows 安装包装载，且安装包体积约 1.4 GB。',
  '若仍出现此错误，请完全退出应用后重新打开，或重新安装最新版本。',
];
export const bundledModelsMissingTipsDev: readonly string[] = [
  '开发构建不含内置模型包，请用开发脚本准备模型或让侧车从网络下载。',
  '模型准备的进度与错误请查看侧车的开发日志。',
];
