import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, convertFileSrc, deliverPush, invokeCommand, listen, resetPageBridgeForTests } from './bridge';

function reply(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

beforeEach(() => resetPageBridgeForTests());
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__VELTO_NATIVE_INVOKE__;
});

describe('invokeCommand over fetch', () => {
  it('posts the arguments as JSON to /__ipc/<command>', async () => {
    const fetchMock = vi.fn(async () => reply(200, '"1.0.0"'));
    vi.stubGlobal('fetch', fetchMock);
    await expect(invokeCommand('app_version')).resolves.toBe('1.0.0');
    await invokeCommand('ui_desktop_log', { level: 'INFO', message: '你好' });
    expect(fetchMock).toHaveBeenCalledTimes(2);
    const [url, init] = fetchMock.mock.calls[1] as unknown as [string, RequestInit];
    expect(url).toBe('/__ipc/ui_desktop_log');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/json');
    expect(JSON.parse(init.body as string)).toEqual({ level: 'INFO', message: '你好' });
    expect(JSON.parse((fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1].body as string)).toEqual({});
  });

  it('keeps framework names literal in the path', async () => {
    const fetchMock = vi.fn(async () => reply(403, '"Command plugin:window|set_title not allowed by ACL"'));
    vi.stubGlobal('fetch', fetchMock);
    await expect(invokeCommand('plugin:window|set_title')).rejects.toBe(
      'Command plugin:window|set_title not allowed by ACL',
    );
    expect((fetchMock.mock.calls[0] as unknown as [string])[0]).toBe('/__ipc/plugin:window|set_title');
  });

  it.each<[string, number, string, 'resolves' | 'rejects', unknown]>([
    ['an object reply', 200, '{"id":"p1","files":[]}', 'resolves', { id: 'p1', files: [] }],
    ['null', 200, 'null', 'resolves', null],
    ['nothing', 200, '', 'resolves', undefined],
    ['a text rejection', 400, '"文件不存在。"', 'rejects', '文件不存在。'],
    ['a structured rejection', 400, '{"code":"db","message":"数据库错误"}', 'rejects', { code: 'db', message: '数据库错误' }],
    ['an unknown command', 404, '"Command nope not found"', 'rejects', 'Command nope not found'],
    ['a body that is no JSON', 500, 'Internal error', 'rejects', 'Internal error'],
    ['an empty error body', 502, '', 'rejects', ''],
    ['a success status other than 200', 204, '', 'rejects', ''],
  ])('%s', async (_name, status, body, outcome, value) => {
    vi.stubGlobal('fetch', vi.fn(async () => reply(status, body)));
    if (outcome === 'resolves') await expect(invokeCommand('x')).resolves.toEqual(value);
    else await expect(invokeCommand('x')).rejects.toEqual(value);
  });

  it('sends a request that is to outlive the page as keep-alive only while its body fits the browser\'s limit', async () => {
    const fetchMock = vi.fn(async () => reply(200, 'null'));
    vi.stubGlobal('fetch', fetchMock);
    const keepalive = (i: number) => (fetchMock.mock.calls[i] as unknown as [string, RequestInit])[1].keepalive;
    await invokeCommand('file_save_segments', { text: '字'.repeat(19_000) }, { keepalive: true });
    await invokeCommand('file_save_segments', { text: '字'.repeat(21_000) }, { keepalive: true });
    await invokeCommand('file_save_segments', { text: 'a' });
    expect([keepalive(0), keepalive(1), keepalive(2)]).toEqual([true, undefined, undefined]);
  });

  it('passes a network failure on as the error', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(invokeCommand('app_version')).rejects.toThrow('Failed to fetch');
  });
});

describe('invokeCommand over the native invoker', () => {
  it('is preferred to fetch and gets the same semantics', async () => {
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    const native = vi.fn(async (cmd: string, argsJson: string) =>
      cmd === 'app_version' ? { status: 200, body: '"1.0.0"' } : { status: 400, body: JSON.parse(argsJson).fileId },
    );
    window.__VELTO_NATIVE_INVOKE__ = native;
    await expect(invokeCommand('app_version')).resolves.toBe('1.0.0');
    await expect(invokeCommand('load_file', { fileId: 'f' })).rejects.toBe('f');
    expect(native).toHaveBeenCalledWith('load_file', '{"fileId":"f"}');
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('pushes', () => {
  it('defines window.__VELTO_BRIDGE__ and routes events in order', () => {
    const seen: unknown[] = [];
    const stop = listen<{ batch: number }>('export-polish-progress', (p) => seen.push(p.batch));
    expect(typeof window.__VELTO_BRIDGE__?.push).toBe('function');
    window.__VELTO_BRIDGE__?.push({ type: 'event', event: 'export-polish-progress', payload: { batch: 1, total: 2 } });
    deliverPush('{"type":"event","event":"export-polish-progress","payload":{"batch":2,"total":2}}');
    deliverPush({ type: 'event', event: 'other', payload: 1 });
    deliverPush('not json');
    stop();
    deliverPush({ type: 'event', event: 'export-polish-progress', payload: { batch: 3 } });
    expect(seen).toEqual([1, 2]);
  });

  it('keeps delivering when one listener throws', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const good = vi.fn();
    listen('e', () => {
      throw new Error('bad listener');
    });
    listen('e', good);
    deliverPush({ type: 'event', event: 'e', payload: 7 });
    expect(good).toHaveBeenCalledWith(7);
    spy.mockRestore();
  });

  it('hands channel messages to the channel that was passed as an argument', async () => {
    const messages: unknown[] = [];
    const channel = new Channel<{ kind: string }>((m) => messages.push(m.kind));
    let sentArgs = '';
    window.__VELTO_NATIVE_INVOKE__ = async (_cmd, argsJson) => {
      sentArgs = argsJson;
      return { status: 200, body: 'null' };
    };
    await invokeCommand('native_audio_load', { path: '/a.wav', onEvent: channel });
    const ref = JSON.parse(sentArgs).onEvent as string;
    expect(ref).toBe(`__CHANNEL__:${channel.id}`);
    deliverPush({ type: 'channel', id: channel.id, message: { kind: 'ready' } });
    deliverPush({ type: 'channel', id: 'someone-else', message: { kind: 'lost' } });
    channel.close();
    deliverPush({ type: 'channel', id: channel.id, message: { kind: 'late' } });
    expect(messages).toEqual(['ready']);
  });
});

describe('convertFileSrc', () => {
  it('encodes the whole path under /__asset/ of the page origin', () => {
    expect(convertFileSrc('/data/项目 1/a#b.wav')).toBe(
      `${window.location.origin}/__asset/%2Fdata%2F%E9%A1%B9%E7%9B%AE%201%2Fa%23b.wav`,
    );
  });
});
