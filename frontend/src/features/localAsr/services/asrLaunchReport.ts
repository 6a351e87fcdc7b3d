// The last launch of the installation's companion, read from the supervisor.
import type { AsrSupervisorSnapshot, BundledAsrLaunchReport } from '../ipc/types/asr';

export const LAUNCH_ERROR_TEXTS: Readonly<Record<string, string>> = {
  health_timeout:
    '已尝试启动安装包内的推理侧车，但在等待时间内未收到 /health 成功响应（若同时存在 CUDA 与 CPU 包，可能均已失败）。请确认本机 8741 端口未被其他 velto-asr 占用；可设置 VELTO_SKIP_BUNDLED_ASR=1 后手动启动 ASR，或使用「导出诊断包」查看更多信息。',
  foreign_port: '8741 端口被其他程序占用。',
  port_foreign: '8741 端口被其他程序占用。',
  spawn_failed: '无法启动内置侧车可执行文件。',
  child_exited: '侧车进程在就绪前退出。',
  health_lost: '侧车曾就绪但后续 /health 不可用。',
  asr_warmup_failed: '侧车预热失败（不影响空闲回收后的再次启动）。',
};

export function launchErrorText(code: string | null | undefined): string | null {
  if (!code) return null;
  return LAUNCH_ERROR_TEXTS[code] ?? code;
}

/** Stopped by the idle timer: stopped, no error, and it had run an executable. */
export function isIdleStopped(s: AsrSupervisorSnapshot | null): boolean {
  return !!s && s.phase === 'stopped' && !s.lastErrorCode && s.executableSource !== 'none';
}

const ATTEMPTED = new Set(['spawning', 'warming', 'degraded', 'ready', 'stopping']);

export function launchReportFromSupervisor(s: AsrSupervisorSnapshot): BundledAsrLaunchReport {
  const idle = isIdleStopped(s);
  return {
    attempted: ATTEMPTED.has(s.phase) || idle,
    success: s.phase === 'ready' || idle,
    detail: launchErrorText(s.lastErrorCode),
  };
}
