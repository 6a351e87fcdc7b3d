// Playback of the open recording, wired once per editor: the host choice,
// the visual playhead clock and its frame bus, the ordered seek with the
// follow suppression window, segment playback with its chrome, the scroll
// follow and the toolbar label. Every media operation goes through the
// transport authority.
import { useEffect, useMemo, useRef } from 'react';
import { useStore } from 'zustand';
import type WaveSurfer from 'wavesurfer.js';
import type { SegmentDto } from '../../ipc/types/project';
import { logDesktopUi } from '../../services/desktopUiLog';
import { applyPeaksOrderedSeek, dispatchTransportIntentLogged, type TransportDispatchDeps } from '../../services/playback/dispatchTransportIntent';
import { mediaGateOptionsFor, noteMediaPaused, runGatedMediaPause, runGatedMediaPlay } from '../../services/playback/mediaPlayGate';
import { resolveMediaPlaybackHost } from '../../services/playback/mediaPlaybackHost';
import {
  calculatePlaybackFollowGeometry,
  clearPlaybackFollowDriving,
  commitPlaybackFollowGeometry,
  FOLLOW_MIN_DURATION_SEC,
  shouldSkipInteractiveSeekViewportSnap,
  sinkPlaybackFollowOffset,
  snapPlaybackViewportAfterSeek,
  type WaveformPlaybackScrollFollowMode,
} from '../../services/playback/playbackScrollFollow';
import { SegmentPlaybackController } from '../../services/playback/segmentPlaybackController';
import type { MediaPlaybackHost, TransportIntent } from '../../services/playback/transportTypes';
import {
  PLAYHEAD_FRAME_PRIORITY_PLAYHEAD,
  PLAYHEAD_FRAME_PRIORITY_SCROLL,
  PlayheadLabelClock,
  resolveWaveformPlayheadChromeMode,
  SEEK_SETTLE_WINDOW_MS,
  VisualPlayheadClock,
} from '../../services/playback/visualPlayheadClock';
import { timelinePxToTime } from '../../services/waveform/waveformProjection';
import {
  flushTierScrollFrame,
  readPlaybackFractionalPx,
  schedulePlaybackViewportFrame,
  setPlaybackFractionalPx,
  subscribePlaybackFrame,
} from '../../services/waveform/tierScrollFrameCoordinator';
import { patchPlayhead, playheadStore, registerDisplayPlayheadReader } from '../../stores/playheadStore';
import { waveformPlaybackStore } from '../../stores/waveformPlaybackStore';
import { readStoredWaveformGlobalPlaybackRate, waveformPrefsStore } from '../../stores/waveformPrefs';
import type { TierScrollApi } from './useTierScrollSync';

export interface WaveformPlaybackEngineInputs {
  wsRef: React.RefObject<WaveSurfer | null>;
  tierScrollRef: React.RefObject<HTMLDivElement | null>;
  scroll: TierScrollApi;
  durationRef: { current: number };
  timelineWidthPx: number;
  segments: readonly SegmentDto[];
  /** The effective selected index (the projection's primary, else the editor's). */
  getSelectedIdx(): number;
  followMode: WaveformPlaybackScrollFollowMode;
  followSuppressUntilRef: { current: number };
  /** A viewport fit's view: until then neither the follow nor a seek's snap moves the timeline. */
  viewportHoldUntilRef?: { current: number };
  hasMedia: boolean;
}

export interface WaveformPlaybackEngine {
  clock: VisualPlayheadClock;
  segmentPlayback: SegmentPlaybackController;
  getHost(): MediaPlaybackHost | null;
  isReady(): boolean;
  getDisplayPlayheadTimeSec(): number;
  getAuthorityPlayheadTimeSec(): number;
  /** The display playhead when positive, else the decision clock (for structure operations). */
  getDecisionPlayheadSec(): number;
  dispatchTransportIntent(intent: TransportIntent): Promise<void>;
  seek(t: number): Promise<void>;
  seekBlankToTime(t: number): Promise<void>;
  seekByDelta(d: number): Promise<void>;
  playSegmentAtIndex(idx: number, o?: { loop?: boolean; fromSec?: number }): Promise<void>;
  togglePlay(): Promise<void>;
  toggleGlobalPlay(): Promise<void>;
  handleToggleSelectedWaveformPlay(): Promise<void>;
  handleToggleSelectedWaveformLoop(): void;
  /** Freezes the follow before an asynchronous selection seek. */
  suppressPlaybackFollowForSelectionSeek(): void;
  clientXToTimeSec(clientX: number): number;
  applyGlobalPlaybackRate(): void;
}

export function useWaveformPlaybackEngine(inputs: WaveformPlaybackEngineInputs): WaveformPlaybackEngine {
  const inRef = useRef(inputs);
  inRef.current = inputs;

  const engine = useMemo<WaveformPlaybackEngine>(() => {
    const I = () => inRef.current;
    const store = () => waveformPlaybackStore.getState();
    const getHost = () => resolveMediaPlaybackHost(I().wsRef.current, store().transport, { requireTransport: store().useNativeTransport });
    const isReady = () => store().isReady;
    const durationSec = () => I().durationRef.current;

    const clock = new VisualPlayheadClock({
      getEngineDisplayTimeSec: () => getHost()?.getDisplayTime() ?? 0,
      getRawMediaIsPlaying: () => getHost()?.isPlaying() ?? false,
      // The frame's subscribers (follow, playhead, bands, transcript) run in this animation frame.
      scheduleFrame: (t) => {
        schedulePlaybackViewportFrame(t);
        flushTierScrollFrame();
      },
    });

    const applyGlobalPlaybackRate = () => {
      const host = getHost();
      if (!host) return;
      void Promise.resolve(host.setPlaybackRate(readStoredWaveformGlobalPlaybackRate())).catch(() => undefined);
    };

    // The follow suppression of a seek: frozen from its start until 500 ms after it lands.
    const beginVisualSeek = (t: number, o?: { deferViewportFrame?: boolean }) => {
      I().followSuppressUntilRef.current = Infinity;
      clearPlaybackFollowDriving();
      setPlaybackFractionalPx(0);
      clock.beginVisualSeek(t, o);
    };
    const endVisualSeek = (t: number) => {
      clock.endVisualSeek(t);
      I().followSuppressUntilRef.current = performance.now() + SEEK_SETTLE_WINDOW_MS;
    };
    const commitSeekUi = (t: number) => {
      if (!getHost()?.isPlaying()) waveformPlaybackStore.setState({ currentTime: t });
    };
    const snap = (t: number) => {
      const i = I();
      if (performance.now() < (i.viewportHoldUntilRef?.current ?? 0)) return;
      const tier = i.tierScrollRef.current;
      snapPlaybackViewportAfterSeek({
        timeSec: t,
        followMode: i.followMode,
        timelineWidthPx: i.timelineWidthPx,
        durationSec: durationSec(),
        viewportWidthPx: tier?.clientWidth ?? 0,
        hasTier: !!tier,
        playbackFollowScroll: i.scroll.playbackFollowScroll,
      });
    };

    const orderedSeek = (t: number, o: { suppressFollow?: boolean } = {}) => {
      const host = getHost();
      if (!host) return Promise.resolve();
      const skip = shouldSkipInteractiveSeekViewportSnap({ suppressFollow: o.suppressFollow, followMode: I().followMode });
      return applyPeaksOrderedSeek({
        timeSec: t,
        durationSec: durationSec(),
        beginVisualSeek,
        endVisualSeek,
        snapPlaybackViewportAfterSeek: snap,
        skipViewportSnap: skip,
        setTime: (x) => host.setTime(x),
        commitSeekUi,
        suppressFollow: o.suppressFollow,
        suppressPlaybackFollow: () => (I().followSuppressUntilRef.current = Infinity),
      }).then(() => undefined);
    };

    const segmentPlayback = new SegmentPlaybackController({
      getHost,
      isReady,
      getSegments: () => I().segments,
      getSelectedIdx: () => I().getSelectedIdx(),
      getDisplayPlayhead: () => clock.getDisplayPlayheadTimeSec(),
      getAuthorityPlayhead: () => getHost()?.getCurrentTime() ?? 0,
      applyGlobalPlaybackRate,
      segmentSeek: (t) => orderedSeek(t),
      syncDisplayPlayheadAfterSeek: (t) => clock.syncDisplayPlayheadAfterSeek(t),
      commitSeekUi,
      onChange: () => publishChrome(),
    });

    const publishChrome = () => {
      const s = segmentPlayback.snapshot();
      patchPlayhead({
        isSelectedSegmentPlaying: s.isSelectedSegmentPlaying,
        segmentLoopPlayback: s.segmentLoopPlayback,
        playbackChromeEpoch: s.playbackChromeEpoch,
        session: s.session,
        blankGlobalSpaceArmed: s.blankGlobalSpaceArmed,
        chromeMode: resolveWaveformPlayheadChromeMode({
          session: s.session,
          isPlaying: store().isPlaying,
          isSelectedSegmentPlaying: s.isSelectedSegmentPlaying,
          preferGlobalSpace: s.blankGlobalSpaceArmed,
        }),
      });
    };

    const transportDeps: TransportDispatchDeps = {
      isReady,
      getDurationSec: durationSec,
      syncDisplayPlayheadAfterSeek: (t) => clock.syncDisplayPlayheadAfterSeek(t),
      commitSeekUi,
      suppressPlaybackFollow: () => (I().followSuppressUntilRef.current = Infinity),
      media: {
        setTime: (t) => getHost()?.setTime(t),
        play: async () => {
          const host = getHost();
          if (host) await runGatedMediaPlay(host, () => host.play(), mediaGateOptionsFor(host));
        },
        pause: async () => {
          const host = getHost();
          if (!host) return;
          await runGatedMediaPause(host, () => host.pause(), mediaGateOptionsFor(host));
          noteMediaPaused(host);
        },
        isPlaying: () => getHost()?.isPlaying() ?? false,
      },
      applySeek: async (t, o) => {
        segmentPlayback.clearPausedResumeAnchor();
        if (o.suppressFollow) I().followSuppressUntilRef.current = Infinity;
        // A seek ends a segment's bound; the chrome stays while the media plays on.
        if (getHost()?.isPlaying()) segmentPlayback.clearSegmentPlaybackBound({ preservePlayingChrome: true });
        await orderedSeek(t, o);
      },
      runPlaySegment: (a) => segmentPlayback.runPlaySegmentResolved(a),
      runToggleSegmentPlay: () => segmentPlayback.toggleSelectedWaveformPlayImpl(),
      resolvePlayFromInput: (idx, fromSec) => {
        const seg = I().segments[idx];
        if (!seg) return null;
        return { segment: seg, fromSec, displaySec: clock.getDisplayPlayheadTimeSec(), authoritySec: getHost()?.getCurrentTime() };
      },
      resolveSegmentResumeFromSec: (idx, fromSec) => segmentPlayback.consumeSegmentResumeFromSec(idx, fromSec),
    };

    const dispatch = (intent: TransportIntent) => dispatchTransportIntentLogged(intent, transportDeps);

    return {
      clock,
      segmentPlayback,
      getHost,
      isReady,
      getDisplayPlayheadTimeSec: clock.getDisplayPlayheadTimeSec,
      getAuthorityPlayheadTimeSec: () => getHost()?.getCurrentTime() ?? 0,
      getDecisionPlayheadSec: () => {
        const d = clock.getDisplayPlayheadTimeSec();
        return d > 0 ? d : getHost()?.getCurrentTime() ?? store().currentTime;
      },
      dispatchTransportIntent: dispatch,
      seek: (t) => dispatch({ kind: 'seek', timeSec: t, source: 'segmentSelect', suppressFollow: true }),
      seekBlankToTime: (t) => {
        segmentPlayback.beginGlobalPlayback();
        segmentPlayback.armBlankGlobalSpace();
        return dispatch({ kind: 'seek', timeSec: t, source: 'blankTap', suppressFollow: true });
      },
      seekByDelta: (d) => dispatch({ kind: 'seek', timeSec: clock.getDisplayPlayheadTimeSec() + d, source: 'keyboardFrame' }),
      playSegmentAtIndex: (idx, o = {}) => dispatch({ kind: 'playSegment', idx, fromSec: o.fromSec, loop: o.loop }),
      togglePlay: () => {
        if (!isReady()) {
          logDesktopUi('WARN', '[s4] play ignored: waveform visual not ready');
          return Promise.resolve();
        }
        if (!getHost()) {
          logDesktopUi(
            'WARN',
            store().useNativeTransport ? '[s4] audio engine loading — play ignored until native transport ready' : '[s4] play ignored: no media host',
          );
          return Promise.resolve();
        }
        return segmentPlayback.togglePlay();
      },
      toggleGlobalPlay: () => segmentPlayback.toggleGlobalPlay(),
      handleToggleSelectedWaveformPlay: () => dispatch({ kind: 'toggleSegmentPlay' }),
      handleToggleSelectedWaveformLoop: () => segmentPlayback.handleToggleSelectedWaveformLoop(),
      suppressPlaybackFollowForSelectionSeek: () => (I().followSuppressUntilRef.current = Infinity),
      clientXToTimeSec: (clientX) => {
        const i = I();
        const tier = i.tierScrollRef.current;
        const d = durationSec();
        if (!tier || !(i.timelineWidthPx > 0) || !(d > 0)) return 0;
        const rect = tier.getBoundingClientRect();
        const effectiveScroll = i.scroll.tierScrollLive.scrollLeftRef.current + readPlaybackFractionalPx();
        return timelinePxToTime(clientX - rect.left + effectiveScroll, i.timelineWidthPx, d);
      },
      applyGlobalPlaybackRate,
    };
  }, []);

  // The clock's inputs, the chrome and the paused label follow the store.
  useEffect(() => {
    const label = new PlayheadLabelClock((t) => patchPlayhead({ labelTimeSec: t }));
    let lastPlaying = waveformPlaybackStore.getState().isPlaying;
    const sync = () => {
      const s = waveformPlaybackStore.getState();
      const ready = s.isReady;
      engine.clock.setInputs({ isReady: ready, isPlaying: s.isPlaying, durationSec: inRef.current.durationRef.current || s.duration, currentTimeSec: s.currentTime });
      if (!s.isPlaying) {
        label.reset();
        label.frame(ready ? engine.clock.getDisplayPlayheadTimeSec() : 0, false);
      }
      if (s.isPlaying !== lastPlaying) {
        lastPlaying = s.isPlaying;
        engine.segmentPlayback.onPlaybackTick();
        if (!s.isPlaying) engine.segmentPlayback.onHostPauseOrFinish();
        const c = playheadStore.getState();
        patchPlayhead({
          chromeMode: resolveWaveformPlayheadChromeMode({ session: c.session, isPlaying: s.isPlaying, isSelectedSegmentPlaying: c.isSelectedSegmentPlaying, preferGlobalSpace: c.blankGlobalSpaceArmed }),
        });
      }
    };
    sync();
    const unsubStore = waveformPlaybackStore.subscribe(sync);
    const unsubFrame = subscribePlaybackFrame((t) => {
      engine.segmentPlayback.onPlaybackTick(t);
      label.frame(t, waveformPlaybackStore.getState().isPlaying);
    }, PLAYHEAD_FRAME_PRIORITY_PLAYHEAD);
    const unregister = registerDisplayPlayheadReader(engine.getDisplayPlayheadTimeSec);
    return () => {
      unsubStore();
      unsubFrame();
      unregister();
      engine.clock.dispose();
    };
  }, [engine]);

  // The engine's events re-bind on every transport epoch (native), the renderer's in served mode.
  const epoch = useStore(waveformPlaybackStore, (s) => s.transportEpoch);
  useEffect(() => {
    const t = waveformPlaybackStore.getState().transport;
    if (!t) return undefined;
    engine.applyGlobalPlaybackRate();
    return t.subscribe({
      onTimeUpdate: (sec) => {
        engine.clock.onWsAudioprocess(sec);
        engine.segmentPlayback.onPlaybackTick(sec);
      },
      onPlay: () => engine.segmentPlayback.onPlaybackTick(),
      onPause: () => {
        // Where it stopped is the position every paused view shows.
        waveformPlaybackStore.setState({ currentTime: t.getCurrentTime() });
        engine.segmentPlayback.onPlaybackTick();
        engine.segmentPlayback.onHostPauseOrFinish();
      },
      onFinish: () => engine.segmentPlayback.onHostPauseOrFinish(),
    });
  }, [engine, epoch]);

  // The rate goes to the host once it is ready, and every change (the toolbar
  // menu or the settings panel) reaches a running player.
  useEffect(() => {
    const a = waveformPlaybackStore.subscribe((s, prev) => {
      if (s.isReady && !prev.isReady) engine.applyGlobalPlaybackRate();
    });
    const b = waveformPrefsStore.subscribe((s, prev) => {
      if (s.globalPlaybackRate !== prev.globalPlaybackRate) engine.applyGlobalPlaybackRate();
    });
    return () => {
      a();
      b();
    };
  }, [engine]);

  // The scroll follow: every frame while playing; once when paused and the inputs change.
  const playing = waveformPlaybackStore.getState().isPlaying;
  useEffect(() => {
    const i = inRef.current;
    const tier = i.tierScrollRef.current;
    const d = i.durationRef.current;
    if (!i.hasMedia || !tier || !(i.timelineWidthPx > 0) || d < FOLLOW_MIN_DURATION_SEC) return undefined;
    const run = (t: number, subpixel: boolean) => {
      const cur = inRef.current;
      const el = cur.tierScrollRef.current;
      if (!el) return;
      const now = performance.now();
      if (now < cur.followSuppressUntilRef.current || now < (cur.viewportHoldUntilRef?.current ?? 0)) return;
      const vw = el.clientWidth;
      if (!(vw > 0)) return;
      const g = calculatePlaybackFollowGeometry({
        mode: cur.followMode,
        timeSec: t,
        timelineWidthPx: cur.timelineWidthPx,
        durationSec: cur.durationRef.current,
        viewportWidthPx: vw,
        currentScrollLeftPx: cur.scroll.tierScrollLive.scrollLeftRef.current,
        fractionalPx: readPlaybackFractionalPx(),
        subpixel,
      });
      commitPlaybackFollowGeometry({ geometry: g, playbackFollowScroll: cur.scroll.playbackFollowScroll, writeSnapshot: subpixel });
    };
    if (!waveformPlaybackStore.getState().isPlaying || !waveformPlaybackStore.getState().isReady) {
      if (waveformPlaybackStore.getState().isReady) run(engine.getDisplayPlayheadTimeSec(), false);
      return undefined;
    }
    const unsub = subscribePlaybackFrame((t) => run(t, true), PLAYHEAD_FRAME_PRIORITY_SCROLL);
    return () => {
      unsub();
      const cur = inRef.current;
      sinkPlaybackFollowOffset({ scrollLeftPx: cur.scroll.tierScrollLive.scrollLeftRef.current, playbackFollowScroll: cur.scroll.playbackFollowScroll });
    };
  }, [engine, playing, inputs.followMode, inputs.timelineWidthPx, inputs.hasMedia]);

  return engine;
}
