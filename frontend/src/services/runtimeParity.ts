// Parity lines: which branch a behaviour took in this build, in the desktop log.
import { isShellRuntime } from '../config/env';
import { fetchAppBuildInfo } from '../ipc/appInfoApi';
import type { AppBuildInfo } from '../ipc/types/app';
import { commandErrorMessage } from '../ipc/commandError';
import { readShellStyleCspNonce, readStyleNonceProbeState } from '../utils/shellStyleCspNonce';
import { logDesktopUi, type DesktopUiLogLevel } from './desktopUiLog';

export const RUNTIME_PARITY_DOMAINS = [
  'asr',
  'asset',
  'bundle',
  'copy',
  'csp',
  'editor',
  'export',
  'network',
  'performance',
  'permissions',
  'project',
  'security',
  'startup',
  'transcribe',
  'waveform',
  'waveform_mount',
] as const;

export type RuntimeParityDomain = (typeof RUNTIME_PARITY_DOMAINS)[number];

export function formatRuntimeParityLine(domain: RuntimeParityDomain, message: string): string {
  return `parity ${domain}: ${message}`;
}

export function logRuntimeParity(domain: RuntimeParityDomain, message: string, level: DesktopUiLogLevel = 'INFO'): void {
  logDesktopUi(level, formatRuntimeParityLine(domain, message));
}

/** The src of the built entry script, or "(dev-inline)" under the development server. */
export function readEntryBundleSrc(doc: Document = document): string {
  for (const s of Array.from(doc.querySelectorAll('script[type="module"]'))) {
    const src = s.getAttribute('src');
    if (src && src.includes('assets/index-')) return src;
  }
  return '(dev-inline)';
}

/** Whether the page got its style nonce, and which entry bundle it runs. */
export function logReleaseFrontendProbe(): void {
  if (!isShellRuntime()) return;
  const nonce = readShellStyleCspNonce() ? 'present' : 'missing';
  logRuntimeParity('csp', `style_nonce=${nonce} probe=${readStyleNonceProbeState()}`);
  logRuntimeParity('startup', `bundle=${readEntryBundleSrc()}`);
}

const present = (v: string | null | undefined) => (v !== null && v !== undefined && v.trim() !== '' ? 'present' : 'missing');

/**
 * Four lines about the build the page runs in; a failure is logged and
 * start-up goes on. Start-up passes the build information it asked for early.
 */
export async function logRuntimeParityBootstrap(buildInfo?: Promise<AppBuildInfo>): Promise<void> {
  if (!isShellRuntime()) return;
  try {
    const info = await (buildInfo ?? fetchAppBuildInfo());
    logRuntimeParity('startup', `profile=${info.shellProfile} platform=${info.platformOs}-${info.platformArch}`);
    const sidecar = present(info.bundledSidecarBuild);
    logRuntimeParity(
      'bundle',
      `asr_shell_managed=${info.asrShellManaged} bundled_sidecar_build=${sidecar}`,
      info.asrShellManaged && sidecar === 'missing' ? 'WARN' : 'INFO',
    );
    const root = present(info.appDataRoot);
    const db = present(info.dbPath);
    logRuntimeParity(
      'project',
      `app_data_root=${root} db_path=${db}`,
      root === 'missing' || db === 'missing' ? 'WARN' : 'INFO',
    );
    logRuntimeParity('asr', `shell_managed=${info.asrShellManaged}`);
  } catch (err) {
    const text = Array.from(commandErrorMessage(err)).slice(0, 120).join('');
    logRuntimeParity('startup', `bootstrap_failed=${text}`, 'WARN');
  }
}
