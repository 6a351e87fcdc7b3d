import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../../../testing/fakeShell';
import { defaultLoopbackTimeoutMs, loopbackFetch, loopbackReplyToResponse } from './loopbackFetch';

let shell: FakeShell | null = null;
afterEach(() => {
  shell?.uninstall();
  shell = null;
  vi.useRealTimers();
});

/** The proxy's reply {status, body}, as the command's result. */
const reply = (status: number, body: unknown) => ({ body: { status, body } });
const sent = () => shell!.calls.filter((c) => c.cmd === 'asr_loopback_request').map((c) => c.args);

describe('loopbackFetch through the back end', () => {
  it('keeps an escaped query as it is and reads status routes with 8 s', async () => {
    shell = installFakeShell({ asr_loopback_request: () => reply(200, { phase: 'running' }) });
    const res = await loopbackFetch('http://127.0.0.1:8741/v1/transcribe/status?job_id=a%2Fb');
    expect(await res.json()).toEqual({ phase: 'running' });
    expect(sent()).toEqual([{ path: '/v1/transcribe/status?job_id=a%2Fb', method: 'GET', body: null, port: 8741, timeoutMs: 8_000 }]);
  });

  it.each([
    ['POST', '/v1/models/prepare-cancel', 900_000],
    ['POST', '/v1/models/prepare/async', 900_000],
    ['GET', '/health', 8_000],
    ['GET', '/', 8_000],
    ['GET', '/v1/models/prepare-status', 8_000],
    ['GET', '/v1/models/catalog', 15_000],
    ['POST', '/v1/transcribe/cancel', 60_000],
  ])('%s %s waits %i ms', (method, path, ms) => {
    expect(defaultLoopbackTimeoutMs(method, path)).toBe(ms);
  });

  it('resolves any companion status, the body as JSON; a text body as its text', async () => {
    shell = installFakeShell({
      asr_loopback_request: (a) =>
        a.path === '/missing' ? reply(404, { detail: 'Not Found' }) : reply(500, 'Internal Server Error'),
    });
    const r404 = await loopbackFetch('http://127.0.0.1:8741/missing', { method: 'post', body: '{"job_id":"j"}' });
    expect([r404.status, await r404.json()]).toEqual([404, { detail: 'Not Found' }]);
    expect(sent()[0]).toMatchObject({ method: 'POST', body: { job_id: 'j' }, timeoutMs: 60_000 });
    const r500 = await loopbackFetch('http://127.0.0.1:8741/boom');
    expect([r500.status, await r500.json()]).toEqual([500, 'Internal Server Error']);
  });

  it('204, 205 and 304 carry no body; a status a Response cannot carry is a clear failure', async () => {
    for (const status of [204, 205, 304]) {
      const r = loopbackReplyToResponse(status, { ignored: true });
      expect([r.status, await r.text()]).toEqual([status, '']);
    }
    for (const status of [101, 199, 600, 0]) {
      expect(() => loopbackReplyToResponse(status, null)).toThrow(`本机 ASR 返回了无法识别的 HTTP 状态（${status}）。`);
    }
  });

  it('refuses a body that is not text, and a port other than the companion reaches the back end unchanged', async () => {
    shell = installFakeShell({ asr_loopback_request: () => ({ status: 400, body: 'loopback_port_not_allowed' }) });  // a rejection
    await expect(loopbackFetch('http://127.0.0.1:8741/x', { method: 'POST', body: new Blob(['x']) })).rejects.toThrow(
      'loopbackFetch only supports string JSON bodies',
    );
    await expect(loopbackFetch('http://localhost:9000/health')).rejects.toThrow('loopback_port_not_allowed');
    expect(sent()[0]).toMatchObject({ port: 9000 });
  });

  it('passes the back end rejection on, with a hint when the shell lacks the command', async () => {
    shell = installFakeShell({});
    await expect(loopbackFetch('http://127.0.0.1:8741/health')).rejects.toThrow(/^Command asr_loopback_request not found。/);
  });

  it('an abort rejects at once; the front-end timer rejects with a time-out', async () => {
    let release!: () => void;
    shell = installFakeShell({ asr_loopback_request: () => new Promise((r) => (release = () => r(reply(200, {})))) });
    const ac = new AbortController();
    const p = loopbackFetch('http://127.0.0.1:8741/health', { signal: ac.signal });
    ac.abort();
    await expect(p).rejects.toMatchObject({ name: 'AbortError', message: 'Aborted' });
    await expect(loopbackFetch('http://127.0.0.1:8741/health', { signal: ac.signal })).rejects.toMatchObject({ name: 'AbortError' });
    const slow = loopbackFetch('http://127.0.0.1:8741/health', { loopbackTimeoutMs: 20 });
    await expect(slow).rejects.toMatchObject({ name: 'TimeoutError', message: 'The operation timed out.' });
    release();
  });
});
