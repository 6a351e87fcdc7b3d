// The page bridge: commands go out as POST /__ipc/<command> (or through the
// shell's native invoker), events and channel messages come back through
// window.__VELTO_BRIDGE__.push, fed by the window shell or, in served mode, by
// one server-sent-events stream.
import { currentShellTransport } from '../config/env';

export type PushMessage =
  | { type: 'event'; event: string; payload: unknown }
  | { type: 'channel'; id: string; message: unknown };

/**
 * The served mode's own messages (its file dialogs and downloads) and
 * "stream-open" each time the push stream (re)connects.
 */
export type ServedShellMessage =
  | { type: 'dialog'; dialog: unknown }
  | { type: 'dialog-done'; id: string }
  | { type: 'download'; id: string; name: string }
  | { type: 'stream-open' };

export interface VeltoPageBridge {
  push(message: unknown): void;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
}

export type Unlisten = () => void;

const CHANNEL_PREFIX = '__CHANNEL__:';

const eventHandlers = new Map<string, Set<(payload: unknown) => void>>();
const channelHandlers = new Map<string, (message: unknown) => void>();
const servedShellHandlers = new Set<(message: ServedShellMessage) => void>();
// This page's link to the back end, installed once: its event stream, the
// name it gives its commands, and the numbering of its channels.
const connection: {
  installed: boolean;
  eventSource: EventSource | null;
  // Every served page names itself on its commands ("X-Velto-Page"): an event
  // a command causes carries that name, so a page tells its own saves from
  // another page's.
  pageId: string | null;
  channelCounter: number;
} = {
  installed: false,
  eventSource: null,
  pageId: null,
  channelCounter: 0,
};

// The served page is opened with ?token=…; the shell also sets a cookie, but
// sending the header keeps commands working where cookies are refused.
const pageToken: string | null =
  typeof window === 'undefined' ? null : new URLSearchParams(window.location.search).get('token');

/** The served run's access token from the page address, when there is one. */
export function servedPageToken(): string | null {
  return pageToken;
}

/** This page's own id in served mode (one per page load); null in the window. */
export function servedPageId(): string | null {
  if (currentShellTransport() !== 'served') return null;
  if (connection.pageId === null) connection.pageId = newChannelId();
  return connection.pageId;
}

/** Defines window.__VELTO_BRIDGE__ and, in served mode, opens the push stream. */
export function installPageBridge(): void {
  if (connection.installed || typeof window === 'undefined') return;
  connection.installed = true;
  window.__VELTO_BRIDGE__ = { push: deliverPush, invoke: invokeCommand };
  if (currentShellTransport() === 'served' && typeof EventSource === 'function') {
    openEventStream();
    // A page that goes away (or into the back-forward cache) closes its
    // stream at once: the application then knows this page shows no dialog.
    window.addEventListener('pagehide', () => {
      connection.eventSource?.close();
      connection.eventSource = null;
    });
    window.addEventListener('pageshow', (e: PageTransitionEvent) => {
      if (e.persisted && !connection.eventSource) openEventStream();
    });
  }
}

function openEventStream(): void {
  // EventSource sends no headers of its own: the page names itself in the
  // address, so the application knows which page shows which dialog.
  const page = servedPageId();
  connection.eventSource = new EventSource(page ? `/__events?page=${encodeURIComponent(page)}` : '/__events');
  connection.eventSource.onmessage = (e: MessageEvent) => deliverPush(e.data);
  connection.eventSource.onopen = () => notifyServedShell({ type: 'stream-open' });
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Routes one push (an object, or its JSON text) to event listeners or a channel. */
export function deliverPush(raw: unknown): void {
  let msg = raw;
  if (typeof raw === 'string') {
    try {
      msg = JSON.parse(raw);
    } catch {
      return;
    }
  }
  if (!isRecord(msg)) return;
  if (msg.type === 'event' && typeof msg.event === 'string') {
    const handlers = eventHandlers.get(msg.event);
    if (!handlers) return;
    for (const h of [...handlers]) {
      try {
        h(msg.payload);
      } catch (err) {
        console.error(`[bridge] listener of ${msg.event} failed`, err);
      }
    }
  } else if (
    msg.type === 'dialog' ||
    (msg.type === 'dialog-done' && typeof msg.id === 'string') ||
    (msg.type === 'download' && typeof msg.id === 'string' && typeof msg.name === 'string')
  ) {
    notifyServedShell(msg as ServedShellMessage);
  } else if (msg.type === 'channel' && typeof msg.id === 'string') {
    const h = channelHandlers.get(msg.id);
    if (!h) return;
    try {
      h(msg.message);
    } catch (err) {
      console.error('[bridge] channel handler failed', err);
    }
  }
}

function notifyServedShell(message: ServedShellMessage): void {
  for (const h of [...servedShellHandlers]) {
    try {
      h(message);
    } catch (err) {
      console.error('[bridge] served shell handler failed', err);
    }
  }
}

/** Listens to the served mode's own messages; the returned function stops listening. */
export function listenServedShell(handler: (message: ServedShellMessage) => void): Unlisten {
  installPageBridge();
  servedShellHandlers.add(handler);
  return () => {
    servedShellHandlers.delete(handler);
  };
}

/** Listens to a back-end event by name; the returned function stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  installPageBridge();
  let set = eventHandlers.get(event);
  if (!set) {
    set = new Set();
    eventHandlers.set(event, set);
  }
  const h = handler as (payload: unknown) => void;
  set.add(h);
  return () => {
    const s = eventHandlers.get(event);
    if (!s) return;
    s.delete(h);
    if (s.size === 0) eventHandlers.delete(event);
  };
}

function newChannelId(): string {
  connection.channelCounter += 1;
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `ch-${Date.now().toString(36)}-${connection.channelCounter}-${Math.random().toString(36).slice(2)}`;
}

/**
 * A typed channel passed as a command argument: it serialises to
 * "__CHANNEL__:<id>" and receives the messages the back end sends on it.
 */
export class Channel<T> {
  readonly id: string;
  private handler: ((message: T) => void) | null;

  constructor(onmessage?: (message: T) => void) {
    this.id = newChannelId();
    this.handler = onmessage ?? null;
    installPageBridge();
    channelHandlers.set(this.id, (m) => this.handler?.(m as T));
  }

  set onmessage(fn: ((message: T) => void) | null) {
    this.handler = fn;
  }

  close(): void {
    channelHandlers.delete(this.id);
    this.handler = null;
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

function ipcUrl(cmd: string): string {
  // ":" and "|" stay literal so that framework names keep their form.
  return `/__ipc/${encodeURIComponent(cmd).replace(/%3A/gi, ':').replace(/%7C/gi, '|')}`;
}

function decodeBody(body: unknown): unknown {
  if (typeof body !== 'string') return body;
  if (body === '') return undefined;
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}

export const SERVED_APP_UNREACHABLE_TEXT = '无法连接应用：Velto Desktop 已停止运行或不可达。请重新启动应用，再用它打印的地址打开本页。';

/** The served application no longer answers its page. */
export class ServedAppUnreachableError extends Error {
  constructor() {
    super(SERVED_APP_UNREACHABLE_TEXT);
    this.name = 'ServedAppUnreachableError';
  }
}

/**
 * The largest command body sent to outlive its page: the browser carries
 * at most 64 KiB of such requests at a time, and the page's own logging
 * and dialog answers may be among them.
 */
export const KEEPALIVE_BODY_LIMIT_BYTES = 60_000;

function fitsKeepalive(body: string): boolean {
  if (body.length > KEEPALIVE_BODY_LIMIT_BYTES) return false;
  return new TextEncoder().encode(body).length <= KEEPALIVE_BODY_LIMIT_BYTES;
}

export interface InvokeOptions {
  /**
   * The page is going away: the request is to be completed without it
   * (served mode, and only when its body is small enough; else it goes as
   * any other).
   */
  keepalive?: boolean;
}

/**
 * Invokes a command by name. Resolves with the parsed reply (undefined for a
 * command that returns nothing); rejects with the parsed rejection value (a
 * text or a {code, message} object) for any status other than 200.
 */
export async function invokeCommand(cmd: string, args?: Record<string, unknown>, options: InvokeOptions = {}): Promise<unknown> {
  installPageBridge();
  const argsJson = JSON.stringify(args ?? {});
  const native = typeof window !== 'undefined' ? window.__VELTO_NATIVE_INVOKE__ : undefined;
  let status: number;
  let body: unknown;
  if (typeof native === 'function') {
    const r = await native(cmd, argsJson);
    status = r.status;
    body = r.body;
  } else {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (pageToken) headers['X-Velto-Token'] = pageToken;
    const page = servedPageId();
    if (page) headers['X-Velto-Page'] = page;
    let res: Response;
    try {
      res = await fetch(ipcUrl(cmd), {
        method: 'POST',
        headers,
        body: argsJson,
        credentials: 'same-origin',
        ...(options.keepalive && fitsKeepalive(argsJson) ? { keepalive: true } : {}),
      });
      status = res.status;
      body = await res.text();
    } catch (err) {
      // Only this page's own server is asked here: a request that does not
      // arrive means the application is gone, not the network.
      if (currentShellTransport() === 'served') throw new ServedAppUnreachableError();
      throw err;
    }
    if (status === 503 && body === 'shutting down' && currentShellTransport() === 'served') throw new ServedAppUnreachableError();
  }
  const value = decodeBody(body);
  if (status === 200) return value;
  throw value === undefined ? '' : value;
}

/** The same-origin URL under which the shell serves a local file (peaks, audio). */
export function convertFileSrc(path: string): string {
  const loc = window.location;
  const origin = loc.origin && loc.origin !== 'null' ? loc.origin : `${loc.protocol}//${loc.host}`;
  return `${origin}/__asset/${encodeURIComponent(path)}`;
}

/** For tests: forget listeners, channels and the installed bridge. */
export function resetPageBridgeForTests(): void {
  eventHandlers.clear();
  channelHandlers.clear();
  servedShellHandlers.clear();
  connection.eventSource?.close();
  connection.eventSource = null;
  connection.installed = false;
  if (typeof window !== 'undefined') delete window.__VELTO_BRIDGE__;
}
