// The single entry of the transport authority, and the ordered seek every
// seek of the editor runs: clamp, follow suppression, visual pin, viewport
// snap, the host's seek, release of the pin.
import { logDesktopUi } from '../desktopUiLog';
import { resolveSeekTargetTime, resolveSegmentPlayFrom, resolveSelectTransportSeekTime } from './transportTargetTime';
import type { ResolveSegmentPlayFromInput, SegmentPlayFromResolution, TransportIntent } from './transportTypes';

export interface TransportMediaSink {
  setTime(timeSec: number): Promise<void> | void;
  play(): Promise<unknown> | void;
  pause(): Promise<void> | void;
  isPlaying(): boolean;
}

export interface TransportDispatchDeps {
  isReady(): boolean;
  getDurationSec(): number;
  syncDisplayPlayheadAfterSeek(t: number): void;
  commitSeekUi?(t: number): void;
  suppressPlaybackFollow?(): void;
  media: TransportMediaSink;
  applySeek(t: number, o: { suppressFollow?: boolean }): Promise<void>;
  runPlaySegment(a: { idx: number; playFrom: SegmentPlayFromResolution; loop?: boolean }): Promise<void>;
  runToggleSegmentPlay(): Promise<void> | void;
  resolvePlayFromInput(idx: number, fromSec?: number): ResolveSegmentPlayFromInput | null;
  /** The sticky resume of segment playback; may replace the play-from. */
  resolveSegmentResumeFromSec?(idx: number, fromSec?: number): number | undefined | null;
}

export async function dispatchTransportIntent(intent: TransportIntent, deps: TransportDispatchDeps): Promise<void> {
  if (!deps.isReady()) return;
  switch (intent.kind) {
    case 'seek': {
      const t = resolveSeekTargetTime({ timeSec: intent.timeSec, durationSec: deps.getDurationSec() });
      await deps.applySeek(t, { suppressFollow: intent.suppressFollow });
      return;
    }
    case 'pause':
      if (deps.media.isPlaying()) await deps.media.pause();
      return;
    case 'playSegment': {
      const resumed = deps.resolveSegmentResumeFromSec?.(intent.idx, intent.fromSec);
      const fromSec = typeof resumed === 'number' ? resumed : intent.fromSec;
      const input = deps.resolvePlayFromInput(intent.idx, fromSec);
      if (!input) return;
      await deps.runPlaySegment({ idx: intent.idx, playFrom: resolveSegmentPlayFrom(input), loop: intent.loop });
      return;
    }
    case 'toggleSegmentPlay':
      await deps.runToggleSegmentPlay();
      return;
    case 'selectSegmentTransport': {
      const input = deps.resolvePlayFromInput(intent.idx);
      if (!input) return;
      const t = resolveSelectTransportSeekTime({ seekPolicy: intent.seekPolicy, segment: input.segment, pointerTimeSec: intent.pointerTimeSec });
      if (t !== null) await deps.applySeek(t, { suppressFollow: true });
      return;
    }
  }
}

/** Dispatches and logs a failed seek intent instead of raising it. */
export async function dispatchTransportIntentLogged(intent: TransportIntent, deps: TransportDispatchDeps): Promise<void> {
  try {
    await dispatchTransportIntent(intent, deps);
  } catch (err) {
    if (intent.kind !== 'seek') throw err;
    logDesktopUi('ERROR', `[s4] seek transport failed (${intent.source}): ${err instanceof Error ? err.message : String(err)}`);
  }
}

export interface OrderedSeekInput {
  timeSec: number;
  durationSec: number;
  beginVisualSeek(t: number, o?: { deferViewportFrame?: boolean }): void;
  endVisualSeek?(t: number): void;
  snapPlaybackViewportAfterSeek?(t: number): void;
  setTime(t: number): Promise<void> | void;
  commitSeekUi?(t: number): void;
  suppressFollow?: boolean;
  suppressPlaybackFollow?(): void;
  skipViewportSnap?: boolean;
}

/** The ordered seek; gives the clamped target. The visual pin is released even when the seek fails. */
export async function applyPeaksOrderedSeek(o: OrderedSeekInput): Promise<number> {
  const t = resolveSeekTargetTime({ timeSec: o.timeSec, durationSec: o.durationSec });
  if (o.suppressFollow) o.suppressPlaybackFollow?.();
  const snap = o.snapPlaybackViewportAfterSeek && !o.skipViewportSnap ? o.snapPlaybackViewportAfterSeek : null;
  o.beginVisualSeek(t, snap ? { deferViewportFrame: true } : undefined);
  snap?.(t);
  try {
    await o.setTime(t);
  } catch (err) {
    o.endVisualSeek?.(t);
    throw err;
  }
  o.endVisualSeek?.(t);
  o.commitSeekUi?.(t);
  return t;
}
