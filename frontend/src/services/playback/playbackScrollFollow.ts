// The waveform following the playhead: "edge" turns a page when the
// playhead nears an edge, "center" keeps it on the middle line. The motion
// is a sub-pixel offset applied as a transform; the integer scroll position
// is rewritten only when the offset grows past the reconcile limit.
import { timeToTimelinePx } from '../waveform/waveformProjection';
import {
  flushTierScrollFrame,
  readPlaybackFractionalPx,
  schedulePlaybackViewportFrame,
  scheduleTierScrollFrame,
  setPlaybackFractionalPx,
  writePlaybackRenderSnapshot,
  type PlaybackRenderSnapshot,
} from '../waveform/tierScrollFrameCoordinator';
import { clamp } from '../../utils/clamp';

export type WaveformPlaybackScrollFollowMode = 'center' | 'edge';

export const WAVEFORM_EDGE_FOLLOW = { triggerHighFrac: 0.88, triggerLowFrac: 0.12, anchorFrac: 0.15 } as const;
export const PLAYBACK_SUBPIXEL_ENABLED = true;
export const CENTER_FOLLOW_RECONCILE_PX = 200;
export const SUBPIXEL_DEBUG_AMPLIFY = 1;
export const FOLLOW_SCROLL_EPSILON_PX = 0.5;
/** Below this duration there is nothing to follow. */
export const FOLLOW_MIN_DURATION_SEC = 0.5;

export const WAVEFORM_PLAYBACK_SCROLL_FOLLOW_GROUP_LABEL = '播放头滚屏方式';

export const WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES = [
  {
    id: 'edge' as const,
    label: '翻页',
    ariaLabel: '翻页滚屏：接近边缘时翻页',
    title: '翻页滚屏：播放头在视口内移动，接近左右边缘时自动滚屏',
    hint: '播放头在视口内移动，接近左右边缘时自动滚屏',
  },
  {
    id: 'center' as const,
    label: '居中',
    ariaLabel: '居中滚屏：播放头固定中线',
    title: '居中滚屏：播放头固定在视口中线，波形随播放平移',
    hint: '播放头固定在视口中线，波形随播放平移',
  },
];

export interface FollowTargetInput {
  mode: WaveformPlaybackScrollFollowMode;
  timeSec: number;
  timelineWidthPx: number;
  durationSec: number;
  viewportWidthPx: number;
  currentScrollLeftPx: number;
}

const clampScroll = (x: number, tw: number, vw: number) => clamp(x, 0, Math.max(0, tw - vw));

export function resolvePlaybackScrollFollowTargetPx(i: FollowTargetInput): number {
  const vw = Math.max(1, i.viewportWidthPx);
  const x = timeToTimelinePx(i.timeSec, i.timelineWidthPx, i.durationSec);
  if (i.mode === 'center') return clampScroll(x - vw / 2, i.timelineWidthPx, vw);
  const vx = x - i.currentScrollLeftPx;
  if (vx > WAVEFORM_EDGE_FOLLOW.triggerHighFrac * vw || vx < WAVEFORM_EDGE_FOLLOW.triggerLowFrac * vw) {
    return clampScroll(x - WAVEFORM_EDGE_FOLLOW.anchorFrac * vw, i.timelineWidthPx, vw);
  }
  return clampScroll(i.currentScrollLeftPx, i.timelineWidthPx, vw);
}

export function resolveEdgeSeekAnchorScrollPx(i: { timeSec: number; timelineWidthPx: number; durationSec: number; viewportWidthPx: number }): number {
  const vw = Math.max(1, i.viewportWidthPx);
  return clampScroll(timeToTimelinePx(i.timeSec, i.timelineWidthPx, i.durationSec) - WAVEFORM_EDGE_FOLLOW.anchorFrac * vw, i.timelineWidthPx, vw);
}

/** A follow-suppressing seek in "edge" mode leaves the viewport where it is. */
export function shouldSkipInteractiveSeekViewportSnap(i: { suppressFollow?: boolean; followMode: WaveformPlaybackScrollFollowMode }): boolean {
  return !!i.suppressFollow && i.followMode === 'edge';
}

export interface PlaybackFollowGeometry {
  scrollWritePx: number | null;
  fractionalPx: number;
  centerFollowDriving: boolean;
  edgeFollowDriving: boolean;
  snapshot: PlaybackRenderSnapshot;
}

export interface PlaybackFollowGeometryInput extends FollowTargetInput {
  /** The offset currently applied. */
  fractionalPx: number;
  /** The playing path: the offset carries the motion. */
  subpixel: boolean;
}

export function followReconcileLimitPx(mode: WaveformPlaybackScrollFollowMode, viewportWidthPx: number): number {
  return mode === 'edge' ? Math.max(CENTER_FOLLOW_RECONCILE_PX, 0.85 * viewportWidthPx) : CENTER_FOLLOW_RECONCILE_PX;
}

export function calculatePlaybackFollowGeometry(i: PlaybackFollowGeometryInput): PlaybackFollowGeometry {
  const vw = Math.max(1, i.viewportWidthPx);
  const t = i.durationSec > 0 ? Math.min(Math.max(0, i.timeSec), i.durationSec) : Math.max(0, i.timeSec);
  const scroll = i.currentScrollLeftPx;
  const target = resolvePlaybackScrollFollowTargetPx({ ...i, timeSec: t, viewportWidthPx: vw });
  const edgeDriving = i.mode === 'edge' && Math.abs(target - scroll) > FOLLOW_SCROLL_EPSILON_PX;
  let scrollWritePx: number | null = null;
  let fractionalPx = i.fractionalPx;
  let centerFollowDriving = false;
  let edgeFollowDriving = false;
  if (PLAYBACK_SUBPIXEL_ENABLED && i.subpixel && (i.mode === 'center' || edgeDriving)) {
    if (i.mode === 'center') centerFollowDriving = true;
    else edgeFollowDriving = true;
    const offset = target - scroll;
    if (Math.abs(offset) >= followReconcileLimitPx(i.mode, vw)) {
      scrollWritePx = Math.round(target);
      fractionalPx = target - scrollWritePx;
    } else {
      fractionalPx = offset;
    }
  } else if (i.subpixel) {
    // "edge" in the middle band: sink what is left of a page turn.
    if (fractionalPx !== 0) {
      scrollWritePx = Math.round(scroll + fractionalPx);
      fractionalPx = 0;
    }
  } else {
    fractionalPx = 0;
    const want = i.mode === 'center' ? Math.round(target) : target;
    const eps = i.mode === 'center' ? 0 : FOLLOW_SCROLL_EPSILON_PX;
    if (Math.abs(want - scroll) > eps) scrollWritePx = want;
  }
  const committedScroll = scrollWritePx ?? scroll;
  // Where the time is on screen: the middle (or 15 %) while the follow drives
  // freely, but the true place when the target is clamped at either end of
  // the recording, where a fixed needle would point at the wrong time.
  const playheadViewportLeftPx = timeToTimelinePx(t, i.timelineWidthPx, i.durationSec) - (committedScroll + fractionalPx);
  return {
    scrollWritePx,
    fractionalPx,
    centerFollowDriving,
    edgeFollowDriving,
    snapshot: { timeSec: t, scrollLeftPx: committedScroll, fractionalPx, centerFollowDriving, edgeFollowDriving, playheadViewportLeftPx },
  };
}

// ---- driving flags (one pair per application) --------------------------------

// Which follow mode is moving the view now; one pair per page.
const driving: {
  centerDriving: boolean;
  edgeDriving: boolean;
} = {
  centerDriving: false,
  edgeDriving: false,
};

export const setCenterFollowDriving = (on: boolean) => {
  driving.centerDriving = on;
};
export const isCenterFollowDriving = () => driving.centerDriving;
export const setEdgeFollowDriving = (on: boolean) => {
  driving.edgeDriving = on;
};
export const isEdgeFollowDriving = () => driving.edgeDriving;
export function clearPlaybackFollowDriving(): void {
  driving.centerDriving = false;
  driving.edgeDriving = false;
}

// ---- commit and the seek landing ---------------------------------------------

export function commitPlaybackFollowGeometry(o: {
  geometry: PlaybackFollowGeometry;
  playbackFollowScroll(px: number, o?: { deferLayoutCommit?: boolean }): void;
  deferLayoutCommit?: boolean;
  /** The playing path: the snapshot holds for this frame's painters. */
  writeSnapshot?: boolean;
}): void {
  const g = o.geometry;
  writePlaybackRenderSnapshot(o.writeSnapshot ? g.snapshot : null);
  setCenterFollowDriving(g.centerFollowDriving);
  setEdgeFollowDriving(g.edgeFollowDriving);
  if (g.scrollWritePx !== null) o.playbackFollowScroll(g.scrollWritePx, o.deferLayoutCommit !== undefined ? { deferLayoutCommit: o.deferLayoutCommit } : undefined);
  setPlaybackFractionalPx(g.fractionalPx);
}

/** Sinks a remaining offset into the scroll position (playback stopped or inputs changed). */
export function sinkPlaybackFollowOffset(o: { scrollLeftPx: number; playbackFollowScroll(px: number, o?: { deferLayoutCommit?: boolean }): void }): void {
  clearPlaybackFollowDriving();
  const f = readPlaybackFractionalPx();
  if (f !== 0) o.playbackFollowScroll(Math.round(o.scrollLeftPx + f), { deferLayoutCommit: false });
  setPlaybackFractionalPx(0);
  scheduleTierScrollFrame();
}

export interface SnapAfterSeekInput {
  timeSec: number;
  followMode: WaveformPlaybackScrollFollowMode;
  timelineWidthPx: number;
  durationSec: number;
  viewportWidthPx: number;
  hasTier: boolean;
  playbackFollowScroll(px: number, o?: { deferLayoutCommit?: boolean }): void;
  suppressUntilRef?: { current: number };
  suppressMs?: number;
  now?: number;
}

/** The viewport lands on the follow target of a seek in one frame. */
export function snapPlaybackViewportAfterSeek(i: SnapAfterSeekInput): void {
  if (!i.hasTier || i.durationSec < FOLLOW_MIN_DURATION_SEC || !(i.timelineWidthPx > 0)) {
    clearPlaybackFollowDriving();
    setPlaybackFractionalPx(0);
    flushTierScrollFrame();
    return;
  }
  if (!(i.viewportWidthPx > 0)) return;
  const vw = i.viewportWidthPx;
  let snapshot: PlaybackRenderSnapshot;
  if (i.followMode === 'center') {
    const target = resolvePlaybackScrollFollowTargetPx({ mode: 'center', timeSec: i.timeSec, timelineWidthPx: i.timelineWidthPx, durationSec: i.durationSec, viewportWidthPx: vw, currentScrollLeftPx: 0 });
    const write = Math.round(target);
    i.playbackFollowScroll(write, { deferLayoutCommit: false });
    setPlaybackFractionalPx(target - write);
    setCenterFollowDriving(true);
    setEdgeFollowDriving(false);
    snapshot = { timeSec: i.timeSec, scrollLeftPx: write, fractionalPx: target - write, centerFollowDriving: true, edgeFollowDriving: false, playheadViewportLeftPx: vw / 2 };
  } else {
    const target = resolveEdgeSeekAnchorScrollPx({ timeSec: i.timeSec, timelineWidthPx: i.timelineWidthPx, durationSec: i.durationSec, viewportWidthPx: vw });
    const write = Math.round(target);
    i.playbackFollowScroll(write, { deferLayoutCommit: false });
    setPlaybackFractionalPx(0);
    clearPlaybackFollowDriving();
    const x = timeToTimelinePx(i.timeSec, i.timelineWidthPx, i.durationSec) - write;
    snapshot = { timeSec: i.timeSec, scrollLeftPx: write, fractionalPx: 0, centerFollowDriving: false, edgeFollowDriving: false, playheadViewportLeftPx: x };
  }
  if (i.suppressUntilRef && i.suppressMs && i.suppressMs > 0) {
    i.suppressUntilRef.current = Math.max(i.suppressUntilRef.current, (i.now ?? performance.now()) + i.suppressMs);
  }
  schedulePlaybackViewportFrame(i.timeSec);
  writePlaybackRenderSnapshot(snapshot);
  flushTierScrollFrame();
}
