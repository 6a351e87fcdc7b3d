// Every HTTP request of the page to the ASR companion. Inside the desktop
// shell the back end performs it on the loopback address with the local
// token (`asr_loopback_request`); the reply comes back as a Response, so
// callers read it as they would a fetch. A browser preview uses fetch.
import { ASR_BASE_URL, isShellRuntime } from '../../../config/env';
import { asrLoopbackRequest } from '../ipc/asrApi';
import { loopbackInvokeMissingCommandDev, loopbackInvokeMissingCommandManaged, packagedOrDev } from '../../../services/packagedUserHints';
import { failureText } from '../../../services/ui/humanizeInvokeError';

export const COMPANION_DEFAULT_PORT = 8741;
export const LOOPBACK_TIMEOUT_TEXT = 'The operation timed out.';
export const LOOPBACK_ABORT_TEXT = 'Aborted';

export interface LoopbackFetchInit {
  method?: string;
  body?: BodyInit | null;
  headers?: HeadersInit;
  signal?: AbortSignal | null;
  /** Overrides the time-out chosen by method and path. */
  loopbackTimeoutMs?: number;
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '::1', '[::1]']);

/** Time-outs by route: long model downloads, short status reads. */
export function defaultLoopbackTimeoutMs(method: string, path: string): number {
  const m = method.toUpperCase();
  const p = path.split('?')[0] ?? path;
  if (m === 'POST' && p.includes('/v1/models/prepare')) return 900_000;
  if (m === 'GET') {
    if (p === '/health' || p === '/' || p.includes('/prepare-status') || p.includes('/transcribe/status')) return 8_000;
    return 15_000;
  }
  return 60_000;
}

function abortError(): DOMException {
  return new DOMException(LOOPBACK_ABORT_TEXT, 'AbortError');
}

function timeoutError(): DOMException {
  return new DOMException(LOOPBACK_TIMEOUT_TEXT, 'TimeoutError');
}

/** The proxy only serves http on a loopback host. */
export function usesLoopbackProxy(url: URL): boolean {
  return url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname.toLowerCase());
}

function proxyPort(url: URL): number {
  if (!usesLoopbackProxy(url)) return COMPANION_DEFAULT_PORT;
  const n = Number(url.port);
  return Number.isInteger(n) && n > 0 ? n : COMPANION_DEFAULT_PORT;
}

function parseBody(body: BodyInit | null | undefined): unknown {
  if (body === null || body === undefined) return null;
  if (typeof body !== 'string') throw new Error('loopbackFetch only supports string JSON bodies');
  return JSON.parse(body) as unknown;
}


/** A shell that lacks the proxy command gets a hint on how to recover. */
function withMissingCommandHint(text: string): string {
  const lower = text.toLowerCase();
  if (!lower.includes('asr_loopback_request')) return text;
  if (!(lower.includes('not found') || lower.includes('unknown command') || lower.includes('invalid args'))) return text;
  return `${text}。${packagedOrDev(loopbackInvokeMissingCommandDev, loopbackInvokeMissingCommandManaged)}`;
}

const NULL_BODY_STATUSES = new Set([204, 205, 304]);

/** The companion's reply as a Response; a status the Response cannot carry is a failure. */
export function loopbackReplyToResponse(status: number, body: unknown): Response {
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    throw new Error(`本机 ASR 返回了无法识别的 HTTP 状态（${String(status)}）。`);
  }
  const headers = { 'Content-Type': 'application/json' };
  if (NULL_BODY_STATUSES.has(status)) return new Response(null, { status, headers });
  return new Response(JSON.stringify(body ?? null), { status, headers });
}

/** Waits for `work`, or rejects first on the abort signal or the time-out. */
function race<T>(work: Promise<T>, timeoutMs: number, signal: AbortSignal | null | undefined): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let done = false;
    const finish = () => {
      done = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
    };
    const onAbort = () => {
      if (done) return;
      finish();
      reject(abortError());
    };
    const timer = setTimeout(() => {
      if (done) return;
      finish();
      reject(timeoutError());
    }, timeoutMs);
    signal?.addEventListener('abort', onAbort, { once: true });
    work.then(
      (v) => {
        if (done) return;
        finish();
        resolve(v);
      },
      (e: unknown) => {
        if (done) return;
        finish();
        reject(e);
      },
    );
  });
}

/**
 * The companion's reply as {status, body}: the body parsed as JSON (a reply
 * that is not JSON as its text). The one client under loopbackFetch; status
 * polls use it directly and skip the Response's serialisation.
 */
export async function loopbackExchange(url: string, init: LoopbackFetchInit = {}): Promise<{ status: number; body: unknown }> {
  const parsed = new URL(url);
  const method = (init.method ?? 'GET').toUpperCase();
  if (!isShellRuntime() || !usesLoopbackProxy(parsed)) {
    const res = await plainFetch(url, init, method);
    const text = await res.text();
    let body: unknown = text;
    try {
      body = text.trim() === '' ? null : (JSON.parse(text) as unknown);
    } catch {
      body = text;
    }
    return { status: res.status, body };
  }
  if (init.signal?.aborted) throw abortError();
  const path = `${parsed.pathname}${parsed.search}`;
  const body = parseBody(init.body);
  const timeoutMs = init.loopbackTimeoutMs ?? defaultLoopbackTimeoutMs(method, path);
  const request = asrLoopbackRequest({ path, method, body, port: proxyPort(parsed), timeoutMs }).catch((err: unknown) => {
    throw new Error(withMissingCommandHint(failureText(err)));
  });
  return race(request, timeoutMs, init.signal);
}

function plainFetch(url: string, init: LoopbackFetchInit, method: string): Promise<Response> {
  const { loopbackTimeoutMs: _t, ...rest } = init;
  return fetch(url, { ...rest, method });
}

export async function loopbackFetch(url: string, init: LoopbackFetchInit = {}): Promise<Response> {
  const parsed = new URL(url);
  const method = (init.method ?? 'GET').toUpperCase();
  if (!isShellRuntime() || !usesLoopbackProxy(parsed)) return plainFetch(url, init, method);
  const reply = await loopbackExchange(url, init);
  return loopbackReplyToResponse(reply.status, reply.body);
}

/** The companion's URL for a path ("/health", "/v1/…"). */
export function companionUrl(path: string, base: string = ASR_BASE_URL): string {
  return `${base.replace(/\/+$/, '')}${path}`;
}

/** A reply body as JSON; a body that is not JSON counts as an empty object. */
export async function readJsonBody(res: Response): Promise<Record<string, unknown>> {
  try {
    const text = await res.text();
    if (text.trim() === '') return {};
    const v = JSON.parse(text) as unknown;
    return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function isAbortError(err: unknown): boolean {
  return err instanceof DOMException ? err.name === 'AbortError' : (err as { name?: unknown })?.name === 'AbortError';
}
