// Where the page runs and which back end it talks to.

export const DEFAULT_ASR_BASE_URL = 'http://127.0.0.1:8741';

/**
 * How the page reaches the back end: the application window (custom scheme or
 * the injected native invoker), the application's served mode on loopback, or
 * nothing (a plain browser preview of the development server).
 */
export type ShellTransportKind = 'window' | 'served' | 'none';

export interface PageLocationLike {
  protocol: string;
  hostname: string;
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]', '::1']);

export function detectShellTransport(
  loc: PageLocationLike,
  hasNativeInvoke: boolean,
  releaseBuild: boolean,
): ShellTransportKind {
  if (hasNativeInvoke || loc.protocol === 'velto:') return 'window';
  // The development server is plain http on loopback too; only a release
  // build served over http comes from the application itself.
  if (releaseBuild && loc.protocol === 'http:' && LOOPBACK_HOSTS.has(loc.hostname)) return 'served';
  return 'none';
}

export function isReleaseBuild(): boolean {
  return import.meta.env.PROD === true;
}

export function currentShellTransport(): ShellTransportKind {
  if (typeof window === 'undefined') return 'none';
  return detectShellTransport(
    window.location,
    typeof window.__VELTO_NATIVE_INVOKE__ === 'function',
    isReleaseBuild(),
  );
}

/** True when the page runs inside the desktop shell (window or served mode). */
export function isShellRuntime(): boolean {
  return currentShellTransport() !== 'none';
}

/** An http(s) URL without trailing slashes, or the default companion address. */
export function resolveAsrBaseUrl(raw: string | undefined | null): string {
  const text = (raw ?? '').trim();
  if (!/^https?:\/\/[^\s]+$/i.test(text)) return DEFAULT_ASR_BASE_URL;
  try {
    new URL(text);
  } catch {
    return DEFAULT_ASR_BASE_URL;
  }
  const trimmed = text.replace(/\/+$/, '');
  return trimmed === '' ? DEFAULT_ASR_BASE_URL : trimmed;
}

export const ASR_BASE_URL: string = resolveAsrBaseUrl(import.meta.env.VITE_VELTO_ASR_BASE_URL as string | undefined);
export const ASR_HEALTH_URL = `${ASR_BASE_URL}/health`;

/** The companion of the installation is the target only at its default address. */
export function isBundledAsrTarget(baseUrl: string = ASR_BASE_URL): boolean {
  return baseUrl === DEFAULT_ASR_BASE_URL;
}
