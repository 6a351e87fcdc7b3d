// The native transport against the engine's own channel messages: a script
// recorded once from `velto-desktop invoke -` (SDL's dummy driver) and
// replayed with its timing under fake timers, plus variants of it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deliverPush } from '../../ipc/bridge';
import type { NativeAudioEvent } from '../../ipc/types/nativeAudio';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell';
import script from './fixtures/nativeAudioChannelScript.json';
import { commandNativeTransportDeps, computeSmoothDisplayStep, createNativeAudioPlaybackTransport } from './nativeAudioPlaybackTransport';
import { registerWaveformPreSwitch, runWaveformPreSwitch, startNativePlaybackRun, type NativePlaybackSinks } from './nativePlaybackController';

interface Step {
  cmd: string;
  reply: { ok?: unknown; err?: unknown };
  replyAfterMs?: number;
  messages: Array<{ afterMs: number; message: NativeAudioEvent }>;
}
const steps = script.steps as Step[];

/** Answers each command from the script in order; its messages follow on the load's channel. */
class ScriptedEngine {
  private cursor = 0;
  channelId: string | null = null;
  readonly overrides = new Map<string, (args: Record<string, unknown>) => unknown>();
  shell: FakeShell;

  constructor(private readonly steps: Step[], private readonly edit: (s: Step) => Step = (s) => s) {
    const answer = (cmd: string) => (args: Record<string, unknown>) => {
      const o = this.overrides.get(cmd);
      if (o) return o(args);
      if (cmd === 'native_audio_load') this.channelId = String(args.onEvent).replace('__CHANNEL__:', '');
      const i = this.steps.findIndex((s, k) => k >= this.cursor && s.cmd === cmd);
      if (i < 0) throw new Error(`no scripted step for ${cmd}`);
      this.cursor = i + 1;
      const step = this.edit(this.steps[i]!);
      for (const m of step.messages) setTimeout(() => this.push(m.message), m.afterMs);
      if ('err' in step.reply) return { status: 500, body: step.reply.err };
      return step.reply.ok ?? null;
    };
    const cmds = ['native_audio_load', 'native_audio_play', 'native_audio_pause', 'native_audio_seek', 'native_audio_snapshot', 'native_audio_stop', 'native_audio_set_rate'];
    this.shell = installFakeShell(Object.fromEntries(cmds.map((c) => [c, answer(c)])));
  }

  push(message: NativeAudioEvent): void {
    deliverPush({ type: 'channel', id: this.channelId, message });
  }

  commands(): string[] {
    return this.shell.calls.map((c) => c.cmd).filter((c) => c !== 'ui_desktop_log');
  }
}

const deps = { ...commandNativeTransportDeps, now: () => Date.now() };

/** Awaits an operation while fake time moves on. */
async function withTime<T>(op: Promise<T>, ms = 200): Promise<T> {
  await vi.advanceTimersByTimeAsync(ms);
  return op;
}

function recorder(t: ReturnType<typeof createNativeAudioPlaybackTransport>) {
  const seen: string[] = [];
  t.subscribe({
    onReady: (d) => seen.push(`ready ${d}`),
    onPlay: () => seen.push('play'),
    onPause: () => seen.push('pause'),
    onSeeked: (s) => seen.push(`seeked ${s}`),
    onFinish: () => seen.push('finish'),
    onError: (m) => seen.push(`error ${m}`),
  });
  return seen;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('native transport on the recorded script', () => {
  it('loads, plays, seeks, pauses and plays to the end as the engine reports', async () => {
    const engine = new ScriptedEngine(steps);
    const t = createNativeAudioPlaybackTransport(deps);
    const seen = recorder(t);
    await t.load({ mediaDiskPath: '/data/tone.wav', durationSec: 0 });
    await vi.advanceTimersByTimeAsync(50);
    expect(seen).toEqual(['ready 2']);
    expect(t.getDuration()).toBe(2);

    const play = t.play();
    await vi.advanceTimersByTimeAsync(40);
    await play;
    expect(t.isPlaying()).toBe(true);
    await vi.advanceTimersByTimeAsync(300);
    expect(t.getCurrentTime()).toBeGreaterThan(0.2);
    // the display never runs backwards between messages
    let last = 0;
    for (let i = 0; i < 5; i += 1) {
      await vi.advanceTimersByTimeAsync(7);
      const d = t.getDisplayTime();
      expect(d).toBeGreaterThanOrEqual(last);
      last = d;
    }

    await withTime(t.seek(1.2), 20);
    expect(seen).toContain('seeked 1.2');
    expect(t.getCurrentTime()).toBeCloseTo(1.2, 6);
    await vi.advanceTimersByTimeAsync(130);
    const pause = t.pause();
    await vi.advanceTimersByTimeAsync(5);
    await pause;
    expect(t.isPlaying()).toBe(false);
    const frozen = t.getDisplayTime();
    await vi.advanceTimersByTimeAsync(200);
    expect(t.getDisplayTime()).toBe(frozen);

    const again = t.play();
    await vi.advanceTimersByTimeAsync(80);
    await again;
    await vi.advanceTimersByTimeAsync(900);
    expect(seen.slice(-2)).toEqual(['pause', 'finish']);
    expect(t.getCurrentTime()).toBe(2);
    await t.dispose();
    expect(engine.commands().at(-1)).toBe('native_audio_stop');
    engine.shell.uninstall();
  });

  it.each([
    ['after the load reply', 30],
    ['before the load reply', -1],
  ])('fires ready once when "ready" arrives %s', async (_name, delay) => {
    const engine = new ScriptedEngine(steps);
    engine.overrides.set('native_audio_load', (args) => {
      engine.channelId = String(args.onEvent).replace('__CHANNEL__:', '');
      const ready: NativeAudioEvent = { event: 'ready', data: { durationSec: 2 } };
      if (delay < 0) engine.push(ready);
      else setTimeout(() => engine.push(ready), delay);
      return steps[0]!.reply.ok;
    });
    const t = createNativeAudioPlaybackTransport(deps);
    const seen = recorder(t);
    await t.load({ mediaDiskPath: '/data/tone.wav', durationSec: 0 });
    await vi.advanceTimersByTimeAsync(100);
    expect(seen.filter((s) => s.startsWith('ready'))).toEqual(['ready 2']);
    engine.shell.uninstall();
  });
});

describe('native transport variants', () => {
  async function loaded() {
    const engine = new ScriptedEngine(steps);
    const t = createNativeAudioPlaybackTransport(deps);
    engine.overrides.set('native_audio_load', (args) => {
      engine.channelId = String(args.onEvent).replace('__CHANNEL__:', '');
      return { playing: false, currentTimeSec: 0, durationSec: 60, rate: 1 };
    });
    await t.load({ mediaDiskPath: '/data/tone.wav', durationSec: 60 });
    engine.overrides.set('native_audio_snapshot', () => ({ playing: false, currentTimeSec: 0, durationSec: 60, rate: 1 }));
    return { engine, t };
  }

  it('drops a stale position 100 ms after a seek; one near the target ends the guard', async () => {
    const { engine, t } = await loaded();
    engine.overrides.set('native_audio_seek', () => null);
    const seen: number[] = [];
    t.subscribe({ onTimeUpdate: (s) => seen.push(s) });
    const seek = t.seek(12);
    await vi.advanceTimersByTimeAsync(100);
    engine.push({ event: 'timeUpdate', data: { sec: 41 } });
    expect(t.getCurrentTime()).toBe(12);
    engine.push({ event: 'timeUpdate', data: { sec: 12.2 } });
    engine.push({ event: 'timeUpdate', data: { sec: 20 } });
    expect(seen.slice(-2)).toEqual([12.2, 20]);
    expect(t.getCurrentTime()).toBe(20);
    await withTime(seek);
    engine.shell.uninstall();
  });

  it('after the settle window no position is dropped', async () => {
    const { engine, t } = await loaded();
    engine.overrides.set('native_audio_seek', () => null);
    await withTime(t.seek(12));
    await vi.advanceTimersByTimeAsync(320);
    engine.push({ event: 'timeUpdate', data: { sec: 41 } });
    expect(t.getCurrentTime()).toBe(41);
    engine.shell.uninstall();
  });

  it('confirms a play whose "playing" was lost by the snapshot', async () => {
    const { engine, t } = await loaded();
    engine.overrides.set('native_audio_play', () => null);
    engine.overrides.set('native_audio_snapshot', () => ({ playing: true, currentTimeSec: 0.5, durationSec: 60, rate: 1 }));
    const seen = recorder(t);
    let done = false;
    void t.play().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(10);
    expect(done).toBe(true);
    expect(t.isPlaying()).toBe(true);
    expect(seen).toEqual(['play']);
    engine.shell.uninstall();
  });

  it('a play that never confirms fails with its time-out text after the polls', async () => {
    const { engine, t } = await loaded();
    engine.overrides.set('native_audio_play', () => null);
    const seen = recorder(t);
    const failure = t.play().catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(2000 + 3 * 250 + 10);
    expect(await failure).toBe('native audio play timed out');
    expect(seen).toEqual(['error native audio play timed out']);
    engine.shell.uninstall();
  });

  it('of two seeks 50 ms apart only the second lands; the first is never released', async () => {
    const { engine, t } = await loaded();
    engine.overrides.set('native_audio_seek', () => null);
    engine.overrides.set('native_audio_snapshot', () => ({ playing: false, currentTimeSec: 30, durationSec: 60, rate: 1 }));
    const seeked: number[] = [];
    t.subscribe({ onSeeked: (s) => seeked.push(s) });
    const first = t.seek(5);
    await vi.advanceTimersByTimeAsync(50);
    const second = t.seek(30);
    await first;
    await withTime(second, 120);
    expect(seeked).toEqual([30]);
    await vi.advanceTimersByTimeAsync(4000);
    expect(seeked.every((s) => s === 30)).toBe(true);
    expect(t.getCurrentTime()).toBe(30);
    engine.shell.uninstall();
  });

  it('a seek without confirmation returns after 120 ms with the target', async () => {
    const { engine, t } = await loaded();
    engine.overrides.set('native_audio_seek', () => null);
    let back = false;
    void t.seek(7).then(() => (back = true));
    await vi.advanceTimersByTimeAsync(119);
    expect(back).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    expect(back).toBe(true);
    engine.shell.uninstall();
  });

  it('pausing freezes at the display time, and play resumes from it', async () => {
    const { engine, t } = await loaded();
    engine.overrides.set('native_audio_play', () => null);
    engine.overrides.set('native_audio_pause', () => null);
    const p = t.play();
    engine.push({ event: 'playing' });
    await p;
    engine.push({ event: 'timeUpdate', data: { sec: 10 } });
    for (let i = 0; i < 3; i += 1) {
      await vi.advanceTimersByTimeAsync(10);
      t.getDisplayTime();
    }
    const pause = t.pause();
    engine.push({ event: 'paused' });
    await pause;
    expect(t.getCurrentTime()).toBeGreaterThan(10.02);
    expect(t.getDisplayTime()).toBe(t.getCurrentTime());
    engine.shell.uninstall();
  });
});

describe('computeSmoothDisplayStep', () => {
  it('converges without going back and jumps forward when far behind', () => {
    expect(computeSmoothDisplayStep({ tvPrev: 10, taProjected: 9.9, deltaSec: 0.016, rate: 1 })).toBe(10);
    expect(computeSmoothDisplayStep({ tvPrev: 10, taProjected: 10.3, deltaSec: 0.016, rate: 1 })).toBe(10.3);
    const step = computeSmoothDisplayStep({ tvPrev: 10, taProjected: 10.04, deltaSec: 0.016, rate: 1 });
    expect(step).toBeGreaterThan(10.016);
    expect(step).toBeLessThan(10.04);
    expect(computeSmoothDisplayStep({ tvPrev: 10, taProjected: 10.3, deltaSec: 0.016, rate: 1, maxDriftSec: Infinity })).toBeLessThan(10.3);
    expect(computeSmoothDisplayStep({ tvPrev: 10, taProjected: 12, deltaSec: 0.5, rate: 1 })).toBe(12);
  });
});

describe('per-file native controller', () => {
  function sinks(): NativePlaybackSinks & { errors: Array<string | null>; published: unknown[] } {
    const errors: Array<string | null> = [];
    const published: unknown[] = [];
    return {
      errors,
      published,
      setIsPlaying: () => undefined,
      setDuration: () => undefined,
      setCurrentTime: () => undefined,
      setLoadError: (e) => errors.push(e),
      publishTransport: (t) => published.push(t),
      log: () => undefined,
    };
  }

  it('opening B stops the engine of A before B loads', async () => {
    const engine = new ScriptedEngine(steps);
    engine.overrides.set('native_audio_load', () => steps[0]!.reply.ok);
    engine.overrides.set('native_audio_stop', () => null);
    const s = sinks();
    let run = startNativePlaybackRun('/data/a.wav', 10, s, deps);
    const unregister = registerWaveformPreSwitch(() => run.release());
    await vi.advanceTimersByTimeAsync(10);
    expect(s.published.at(-1)).toBe(run.transport);
    // the close gate awaits the pre-switch hook, then the next file mounts
    await runWaveformPreSwitch();
    run = startNativePlaybackRun('/data/b.wav', 10, s, deps);
    await vi.advanceTimersByTimeAsync(10);
    const loads = engine.shell.calls.filter((c) => c.cmd !== 'ui_desktop_log');
    expect(loads.map((c) => `${c.cmd} ${String(c.args.path ?? '')}`.trim())).toEqual([
      'native_audio_load /data/a.wav',
      'native_audio_stop',
      'native_audio_load /data/b.wav',
    ]);
    // the old run's own clean-up later sends nothing more
    unregister();
    engine.shell.uninstall();
  });

  it('a play the engine never confirms is a passing notice in Chinese, not the load error; an engine error is the load error', async () => {
    const engine = new ScriptedEngine(steps);
    engine.overrides.set('native_audio_load', (a) => {
      engine.channelId = String(a.onEvent).replace('__CHANNEL__:', '');
      return steps[0]!.reply.ok;
    });
    engine.overrides.set('native_audio_play', () => null);
    engine.overrides.set('native_audio_snapshot', () => ({ playing: false, currentTimeSec: 0, durationSec: 60, rate: 1 }));
    const notices: string[] = [];
    const s = { ...sinks(), notifyStepFailure: (t: string) => notices.push(t) };
    const run = startNativePlaybackRun('/data/a.wav', 10, s, deps);
    await vi.advanceTimersByTimeAsync(10);
    const failed = run.transport.play().catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(2000 + 3 * 250 + 10);
    expect(await failed).toBe('native audio play timed out');
    expect(notices).toEqual(['未能开始播放：音频引擎没有响应，请再试一次']);
    expect(s.errors).toEqual([]);
    engine.push({ event: 'error', data: { message: '输出设备忙且重试失败: busy' } });
    expect(s.errors).toEqual(['输出设备忙且重试失败: busy']);
    expect(notices).toHaveLength(1);
    await run.release();
    engine.shell.uninstall();
  });

  it('a load refused for want of an output device becomes the load error', async () => {
    const engine = new ScriptedEngine(steps);
    engine.overrides.set('native_audio_load', () => ({ status: 500, body: '无可用音频输出设备' }));
    const s = sinks();
    const run = startNativePlaybackRun('/data/a.wav', 10, s, deps);
    await vi.advanceTimersByTimeAsync(10);
    expect(s.errors).toEqual(['无可用音频输出设备']);
    expect(s.published).toEqual([]);
    await run.release();
    await run.release();
    expect(engine.commands().filter((c) => c === 'native_audio_stop')).toHaveLength(1);
    engine.shell.uninstall();
  });
});
