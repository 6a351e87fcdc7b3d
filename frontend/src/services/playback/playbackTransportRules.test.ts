import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readStoredString, writeStoredString } from '../../utils/safeStorage';
import {
  GLOBAL_PLAYBACK_RATE_KEY,
  LEGACY_SEGMENT_PLAYBACK_RATE_KEY,
  migrateLegacySegmentPlaybackRateToGlobal,
  readStoredWaveformGlobalPlaybackRate,
} from '../../stores/waveformPrefs';
import { applyPeaksOrderedSeek, dispatchTransportIntent, type TransportDispatchDeps } from './dispatchTransportIntent';
import { enqueueMediaOp, noteMediaPaused, runGatedMediaPlay } from './mediaPlayGate';
import { resolveSeekTargetTime, resolveSegmentPlayFrom, resolveSelectTransportSeekTime } from './transportTargetTime';
import { formatWaveformPlaybackRateLabel, formatWaveformPlaybackRatePresetMenuLabel } from './waveformPlaybackRate';

const seg = { start_sec: 10, end_sec: 20 };

describe('segment play-from', () => {
  it.each([
    ['display 15, authority 14.95: resume (clocks agree)', { displaySec: 15, authoritySec: 14.95 }, { kind: 'resumeSkipSeek' }],
    ['display 15, authority 14.6: resume (lag under the cap)', { displaySec: 15, authoritySec: 14.6 }, { kind: 'resumeSkipSeek' }],
    ['display 15, authority 11: seek to the display', { displaySec: 15, authoritySec: 11 }, { kind: 'seek', timeSec: 15 }],
    ['explicit 12, authority 12.3: resume', { fromSec: 12, displaySec: 12, authoritySec: 12.3 }, { kind: 'resumeSkipSeek' }],
    ['explicit 12, authority 12.7: seek 12', { fromSec: 12, displaySec: 12, authoritySec: 12.7 }, { kind: 'seek', timeSec: 12 }],
    ['explicit 25 is clamped to the end', { fromSec: 25, displaySec: 5 }, { kind: 'seek', timeSec: 20 }],
    ['display 22 after the segment: play on from the playhead', { displaySec: 22, authoritySec: 21.5 }, { kind: 'seek', timeSec: 22 }],
    ['display 22 with the authority there: resume', { displaySec: 22, authoritySec: 22.03 }, { kind: 'resumeSkipSeek' }],
    ['display 8 before the segment: its start', { displaySec: 8 }, { kind: 'seek', timeSec: 10 }],
    ['display not finite counts as 0', { displaySec: NaN }, { kind: 'seek', timeSec: 10 }],
  ])('%s', (_label, input, expected) => {
    expect(resolveSegmentPlayFrom({ segment: seg, ...input })).toEqual(expected);
  });

  it('seek targets clamp into the media, and select seeks follow their policy', () => {
    expect(resolveSeekTargetTime({ timeSec: -3, durationSec: 120 })).toBe(0);
    expect(resolveSeekTargetTime({ timeSec: 500, durationSec: 120 })).toBe(120);
    expect(resolveSeekTargetTime({ timeSec: 12, durationSec: 0 })).toBe(12);
    expect(resolveSeekTargetTime({ timeSec: NaN, durationSec: 120 })).toBe(0);
    expect(resolveSelectTransportSeekTime({ seekPolicy: 'pointerTime', segment: seg, pointerTimeSec: 25 })).toBe(20);
    expect(resolveSelectTransportSeekTime({ seekPolicy: 'pointerTime', segment: seg })).toBe(10);
    expect(resolveSelectTransportSeekTime({ seekPolicy: 'segmentStart', segment: { start_sec: 20, end_sec: 10 } })).toBe(10);
    expect(resolveSelectTransportSeekTime({ seekPolicy: 'none', segment: seg })).toBeNull();
  });
});

describe('global playback rate', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['1.3', 1.25],
    ['abc', 1],
    ['', 1],
    ['9', 3],
    ['0.6', 0.5],
    ['0.625', 0.5],
  ])('stored %j reads as %s', (raw, rate) => {
    writeStoredString(GLOBAL_PLAYBACK_RATE_KEY, raw);
    expect(readStoredWaveformGlobalPlaybackRate()).toBe(rate);
  });

  it('migrates a legacy segment rate only over an unset or 1x global rate, and always removes it', () => {
    writeStoredString(LEGACY_SEGMENT_PLAYBACK_RATE_KEY, '2');
    expect(migrateLegacySegmentPlaybackRateToGlobal()).toBe(2);
    expect(readStoredWaveformGlobalPlaybackRate()).toBe(2);
    expect(readStoredString(LEGACY_SEGMENT_PLAYBACK_RATE_KEY)).toBeNull();

    localStorage.clear();
    writeStoredString(LEGACY_SEGMENT_PLAYBACK_RATE_KEY, '2');
    writeStoredString(GLOBAL_PLAYBACK_RATE_KEY, '1.5');
    expect(migrateLegacySegmentPlaybackRateToGlobal()).toBeNull();
    expect(readStoredWaveformGlobalPlaybackRate()).toBe(1.5);
    expect(readStoredString(LEGACY_SEGMENT_PLAYBACK_RATE_KEY)).toBeNull();
  });

  it('labels presets', () => {
    expect([1, 1.5, 0.25, 3].map(formatWaveformPlaybackRateLabel)).toEqual(['1x', '1.5x', '0.25x', '3x']);
    expect([1, 1.25].map(formatWaveformPlaybackRatePresetMenuLabel)).toEqual(['1.0', '1.25']);
  });
});

describe('media play gate', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('refuses a second play while one is in flight', async () => {
    const host = { gateHost: {} };
    let release!: () => void;
    const first = runGatedMediaPlay(host, () => new Promise<void>((r) => (release = r)), { pauseToPlayGapMs: 0 });
    await vi.advanceTimersByTimeAsync(0);
    expect(await runGatedMediaPlay(host, () => undefined, { pauseToPlayGapMs: 0 })).toBe('busy');
    release();
    expect(await first).toBe('ok');
    expect(await runGatedMediaPlay(host, () => undefined, { pauseToPlayGapMs: 0 })).toBe('ok');
  });

  it('waits 80 ms after a pause on a media element, not on the native host', async () => {
    for (const [gap, expected] of [
      [undefined, 80],
      [0, 0],
    ] as const) {
      const host = { gateHost: {} };
      const order: string[] = [];
      await enqueueMediaOp(host, 'pause', () => void order.push('pause'));
      const t0 = performance.now();
      let playedAt = -1;
      const play = runGatedMediaPlay(host, () => void (playedAt = performance.now() - t0), gap === undefined ? {} : { pauseToPlayGapMs: gap });
      await vi.advanceTimersByTimeAsync(100);
      await play;
      expect(playedAt).toBe(expected);
    }
  });

  it('keeps the chain alive after a failed operation, in order', async () => {
    const host = { gateHost: {} };
    const order: string[] = [];
    const a = enqueueMediaOp(host, 'seek', () => Promise.reject(new Error('engine stopped')));
    const b = enqueueMediaOp(host, 'seek', () => void order.push('b'));
    await expect(a).rejects.toThrow('engine stopped');
    await b;
    expect(order).toEqual(['b']);
    noteMediaPaused(host);
  });
});

describe('transport dispatch', () => {
  function deps(over: Partial<TransportDispatchDeps> = {}) {
    const calls: string[] = [];
    const d: TransportDispatchDeps = {
      isReady: () => true,
      getDurationSec: () => 120,
      syncDisplayPlayheadAfterSeek: () => undefined,
      media: { setTime: () => undefined, play: () => undefined, pause: () => void calls.push('pause'), isPlaying: () => true },
      applySeek: async (t, o) => void calls.push(`seek ${t} ${o.suppressFollow ? 'quiet' : 'follow'}`),
      runPlaySegment: async (a) => void calls.push(`play ${a.idx} ${JSON.stringify(a.playFrom)}`),
      runToggleSegmentPlay: () => void calls.push('toggle'),
      resolvePlayFromInput: (idx, fromSec) => (idx === 0 ? { segment: seg, fromSec, displaySec: 15, authoritySec: 15 } : null),
      ...over,
    };
    return { d, calls };
  }

  it('routes every intent and ignores all while not ready', async () => {
    const { d, calls } = deps({ resolveSegmentResumeFromSec: () => 10 });
    await dispatchTransportIntent({ kind: 'seek', timeSec: 500, source: 'toolbar' }, d);
    await dispatchTransportIntent({ kind: 'playSegment', idx: 0 }, d);
    await dispatchTransportIntent({ kind: 'playSegment', idx: 3 }, d);
    await dispatchTransportIntent({ kind: 'selectSegmentTransport', idx: 0, source: 'list', seekPolicy: 'segmentStart' }, d);
    await dispatchTransportIntent({ kind: 'selectSegmentTransport', idx: 0, source: 'contextMenu', seekPolicy: 'none' }, d);
    await dispatchTransportIntent({ kind: 'pause' }, d);
    await dispatchTransportIntent({ kind: 'toggleSegmentPlay' }, d);
    expect(calls).toEqual(['seek 120 follow', 'play 0 {"kind":"seek","timeSec":10}', 'seek 10 quiet', 'pause', 'toggle']);
    const off = deps({ isReady: () => false });
    await dispatchTransportIntent({ kind: 'seek', timeSec: 5, source: 'toolbar' }, off.d);
    expect(off.calls).toEqual([]);
  });

  it('a failing seek still releases the visual pin', async () => {
    const order: string[] = [];
    await expect(
      applyPeaksOrderedSeek({
        timeSec: -1,
        durationSec: 60,
        beginVisualSeek: (t, o) => void order.push(`begin ${t} ${o?.deferViewportFrame ? 'deferred' : ''}`),
        snapPlaybackViewportAfterSeek: (t) => void order.push(`snap ${t}`),
        endVisualSeek: (t) => void order.push(`end ${t}`),
        setTime: () => Promise.reject(new Error('未加载音频')),
        commitSeekUi: () => void order.push('commit'),
      }),
    ).rejects.toThrow('未加载音频');
    expect(order).toEqual(['begin 0 deferred', 'snap 0', 'end 0']);
  });
});
