// The waveform's one horizontal scroll authority: the tier scrollport. All
// writes (wheel, scrub, overview, reveal, fit, follow) go through one path
// whose time windows tell programmatic writes from the user's; painters read
// live values inside the coalesced frame; the scroll keeps its centre time
// when the timeline or the view is resized.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import {
  flushTierScrollFrame,
  isTierScrollFrameActive,
  registerTierScrollFrameMetricsSupplier,
  scheduleTierScrollFrame,
} from '../../services/waveform/tierScrollFrameCoordinator';
import { clampTimelineScrollLeftPx, scrollPxCenterTimeInViewport, timelinePxToTime } from '../../services/waveform/waveformProjection';
import { resolveWaveformTierWheelScrollDelta } from '../../services/waveform/waveformWheel';
import { noteScrollProfileScroll } from '../../services/waveform/waveformDevProfiles';

export const WAVEFORM_SCROLL_SYNC_EPSILON_PX = 0.5;
export const WAVEFORM_PROGRAMMATIC_SCROLL_SUPPRESS_MS = 400;
const USER_FOLLOW_SUPPRESS_MS = 2500;
const PROGRAMMATIC_WINDOW_MS = 80;
const FOLLOW_WRITE_WINDOW_MS = 250;
const DEFERRED_COMMIT_MS = 120;
const BURST_MS = 120;

export type TransientMotionReason = 'selectionReveal' | 'pointer' | 'wheel' | 'minimap' | 'manualScroll' | 'nativeScroll' | 'resize' | 'playback';

export interface TierScrollLayout {
  scrollLeftPx: number;
  clientWidthPx: number;
}

export interface TierScrollApi {
  tierScrollLayout: TierScrollLayout;
  tierScrollLive: { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
  setTierScrollPx(px: number, o?: { timelineWidthPx?: number; deferLayoutCommit?: boolean; immediate?: boolean }): void;
  revealSelectionScroll(px: number, o?: { timelineWidthPx?: number }): void;
  minimapScrubScroll(px: number): void;
  playbackFollowScroll(px: number, o?: { deferLayoutCommit?: boolean }): void;
  userScrubScroll(px: number): void;
  applyWheelScrollDelta(deltaPx: number): void;
  cancelTransientScrollMotion(reason: TransientMotionReason): void;
  refreshTierScrollLayout(): void;
  onTierScroll(): void;
  centerTierAtClientX(clientX: number): void;
  centerTierAtTime(timeSec: number): void;
}

const now = () => performance.now();

/**
 * The view's width for the layers that are as wide as the view (marked
 * data-tier-viewport-layer), set on them rather than on the tier: a custom
 * property set on the tier restyles every element of the pane it holds.
 */
function writeTierViewportWidth(tier: HTMLElement, px: number): void {
  for (const el of tier.querySelectorAll<HTMLElement>('[data-tier-viewport-layer]')) el.style.setProperty('--waveform-tier-viewport-width', `${px}px`);
}

export function useTierScrollSync(o: {
  tierScrollRef: React.RefObject<HTMLDivElement | null>;
  timelineWidthPx: number;
  mediaDurationSec: number;
  waveformReady: boolean;
  mediaUrl: string | null;
  fileId: string | null;
  playbackFollowSuppressUntilRef: { current: number };
  onRendererScroll?: (scrollLeftPx: number) => void;
  wheelTargets?: Array<React.RefObject<HTMLElement | null>>;
}): TierScrollApi {
  const [layout, setLayout] = useState<TierScrollLayout>({ scrollLeftPx: 0, clientWidthPx: 0 });
  const liveScroll = useRef(0);
  const liveWidth = useRef(0);
  const committed = useRef(0);
  const programmaticUntil = useRef(0);
  const followWriteUntil = useRef(0);
  const deferredCommitUntil = useRef(0);
  const pending = useRef<{ px: number; defer: boolean; frame: number } | null>(null);
  const burstTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const opts = useRef(o);
  opts.current = o;

  const el = () => opts.current.tierScrollRef.current;

  const commitLayout = useCallback(() => {
    const next = { scrollLeftPx: liveScroll.current, clientWidthPx: liveWidth.current };
    setLayout((prev) => (Math.abs(prev.scrollLeftPx - next.scrollLeftPx) < 0.01 && prev.clientWidthPx === next.clientWidthPx ? prev : next));
  }, []);

  const refreshTierScrollLayout = useCallback(() => {
    const e = el();
    if (!e) return;
    if (pending.current) {
      cancelAnimationFrame(pending.current.frame);
      const p = pending.current;
      pending.current = null;
      e.scrollLeft = p.px;
    }
    liveScroll.current = e.scrollLeft;
    liveWidth.current = e.clientWidth;
    committed.current = e.scrollLeft;
    writeTierViewportWidth(e, e.clientWidth);
    commitLayout();
  }, [commitLayout]);

  const cancelTransientScrollMotion = useCallback((_reason: TransientMotionReason) => {
    if (pending.current) {
      cancelAnimationFrame(pending.current.frame);
      pending.current = null;
    }
  }, []);

  const startBurst = useCallback(() => {
    if (burstTimer.current !== null) clearTimeout(burstTimer.current);
    burstTimer.current = setTimeout(() => {
      burstTimer.current = null;
      if (now() < deferredCommitUntil.current) return;
      commitLayout();
    }, BURST_MS);
  }, [commitLayout]);

  const commitWrite = useCallback(
    (target: number, source: 'tier' | 'program', follow: boolean, defer: boolean) => {
      const e = el();
      if (!e) return;
      const eps = follow && defer ? 0 : WAVEFORM_SCROLL_SYNC_EPSILON_PX;
      if (Math.abs(committed.current - target) <= eps && Math.abs(e.scrollLeft - target) <= eps) {
        opts.current.onRendererScroll?.(target);
        scheduleTierScrollFrame();
        return;
      }
      if (Math.abs(e.scrollLeft - target) > eps) {
        if (source === 'program') {
          if (follow) followWriteUntil.current = now() + FOLLOW_WRITE_WINDOW_MS;
          else programmaticUntil.current = now() + PROGRAMMATIC_WINDOW_MS;
        }
        if (defer) deferredCommitUntil.current = now() + DEFERRED_COMMIT_MS;
        e.scrollLeft = target;
      }
      committed.current = target;
      liveScroll.current = target;
      opts.current.onRendererScroll?.(target);
      scheduleTierScrollFrame();
      if (source === 'program' && !defer) commitLayout();
    },
    [commitLayout],
  );

  const applyScrollLeftPx = useCallback(
    (px: number, source: 'tier' | 'program', w: { timelineWidthPx?: number; immediate?: boolean; deferLayoutCommit?: boolean; follow?: boolean } = {}) => {
      const e = el();
      const tw = Math.max(w.timelineWidthPx ?? opts.current.timelineWidthPx, 1);
      const target = clampTimelineScrollLeftPx(px, tw, e?.clientWidth ?? liveWidth.current);
      if (source === 'program' && !w.immediate) {
        if (pending.current) cancelAnimationFrame(pending.current.frame);
        const frame = requestAnimationFrame(() => {
          const p = pending.current;
          pending.current = null;
          if (p) commitWrite(p.px, 'program', false, p.defer);
        });
        pending.current = { px: target, defer: !!w.deferLayoutCommit, frame };
        return;
      }
      commitWrite(target, source, !!w.follow, !!w.deferLayoutCommit);
    },
    [commitWrite],
  );

  const suppressFollow = (ms: number) => {
    const ref = opts.current.playbackFollowSuppressUntilRef;
    ref.current = Math.max(ref.current, now() + ms);
  };

  const onTierScroll = useCallback(() => {
    const e = el();
    if (!e) return;
    noteScrollProfileScroll();
    const s = e.scrollLeft;
    if (Math.abs(s - committed.current) > WAVEFORM_SCROLL_SYNC_EPSILON_PX) cancelTransientScrollMotion('nativeScroll');
    const t = now();
    const ours = t < followWriteUntil.current || t < programmaticUntil.current;
    committed.current = s;
    liveScroll.current = s;
    liveWidth.current = e.clientWidth;
    opts.current.onRendererScroll?.(s);
    scheduleTierScrollFrame();
    startBurst();
    if (!ours) suppressFollow(USER_FOLLOW_SUPPRESS_MS);
    if (!isTierScrollFrameActive()) flushTierScrollFrame();
  }, [cancelTransientScrollMotion, startBurst]);

  // Metrics for the frame's painters: the live scroll and the widest known width.
  useEffect(() => {
    return registerTierScrollFrameMetricsSupplier(() => ({ scrollLeftPx: liveScroll.current, viewportWidthPx: liveWidth.current || el()?.clientWidth || 0 }));
  }, []);

  // Native scroll, resizes and the wheel, on the tier element of the last
  // commit: attached when the pane mounts (also late, or anew), kept while
  // the element stays (the recording becoming ready does not re-attach it,
  // which would read the tier's width again in the middle of the commit).
  const attached = useRef<{ el: HTMLElement; detach(): void } | null>(null);
  useEffect(() => {
    const e = el();
    if (attached.current?.el === e) return;
    attached.current?.detach();
    attached.current = null;
    if (!e) return;
    e.addEventListener('scroll', onTierScroll, { passive: true });
    const ro = new ResizeObserver(() => {
      const w = e.clientWidth;
      if (Math.abs(w - liveWidth.current) <= 1) return;
      const oldW = liveWidth.current;
      liveWidth.current = w;
      writeTierViewportWidth(e, w);
      const { timelineWidthPx: tw, mediaDurationSec: d } = opts.current;
      if (oldW > 0 && tw > 0 && d > 0) {
        const centre = timelinePxToTime(liveScroll.current + oldW / 2, tw, d);
        applyScrollLeftPx(scrollPxCenterTimeInViewport({ timeSec: centre, timelineWidthPx: tw, durationSec: d, viewportWidthPx: w }), 'program', { immediate: true });
      }
      commitLayout();
      scheduleTierScrollFrame();
    });
    ro.observe(e);
    liveWidth.current = e.clientWidth;
    writeTierViewportWidth(e, e.clientWidth);
    commitLayout();
    // The tier lies inside the shell and both listen in the capture phase:
    // one turn of the wheel passes both and must move the view once.
    const handled = new WeakSet<Event>();
    const wheel = (ev: WheelEvent) => {
      if (handled.has(ev)) return;
      handled.add(ev);
      const delta = resolveWaveformTierWheelScrollDelta(ev);
      if (delta === 0) return;
      ev.preventDefault();
      applyScrollLeftPx(liveScroll.current + delta, 'tier', { immediate: true });
      suppressFollow(USER_FOLLOW_SUPPRESS_MS);
    };
    const down = () => cancelTransientScrollMotion('pointer');
    const targets = [e, ...(opts.current.wheelTargets ?? []).map((r) => r.current).filter((x): x is HTMLElement => !!x)];
    for (const t of targets) {
      t.addEventListener('wheel', wheel, { passive: false, capture: true });
      t.addEventListener('pointerdown', down);
    }
    attached.current = {
      el: e,
      detach: () => {
        e.removeEventListener('scroll', onTierScroll);
        ro.disconnect();
        for (const t of targets) {
          t.removeEventListener('wheel', wheel, { capture: true } as EventListenerOptions);
          t.removeEventListener('pointerdown', down);
        }
      },
    };
  });
  useEffect(
    () => () => {
      attached.current?.detach();
      attached.current = null;
    },
    [],
  );

  // A new recording starts at the left edge. A scrollport known to be there
  // (as a new one is) is not written: the write would force a layout during
  // the mount.
  useLayoutEffect(() => {
    const e = el();
    const moved = pending.current !== null || committed.current !== 0 || liveScroll.current !== 0;
    pending.current = null;
    committed.current = 0;
    liveScroll.current = 0;
    if (e && moved) {
      programmaticUntil.current = now() + PROGRAMMATIC_WINDOW_MS;
      e.scrollLeft = 0;
    }
    commitLayout();
  }, [o.mediaUrl, commitLayout]);

  // Timeline width changes keep the centre time, unless a programmatic write just happened.
  const prev = useRef({ tw: o.timelineWidthPx, d: o.mediaDurationSec });
  useLayoutEffect(() => {
    const p = prev.current;
    prev.current = { tw: o.timelineWidthPx, d: o.mediaDurationSec };
    const e = el();
    if (!e || !o.waveformReady) return;
    const vw = e.clientWidth;
    const grew = o.mediaDurationSec - p.d > 0.5 && p.d > 0 && o.mediaDurationSec > p.d * 1.02;
    if (grew) {
      applyScrollLeftPx(0, 'program', { immediate: true });
      return;
    }
    if (Math.abs(o.timelineWidthPx - p.tw) > 0.5) {
      if (pending.current || now() < programmaticUntil.current) {
        applyScrollLeftPx(pending.current?.px ?? e.scrollLeft, 'program', { immediate: true, timelineWidthPx: o.timelineWidthPx });
        return;
      }
      if (p.tw > 0 && p.d > 0) {
        const centre = timelinePxToTime(liveScroll.current + vw / 2, p.tw, p.d);
        const target = scrollPxCenterTimeInViewport({ timeSec: centre, timelineWidthPx: o.timelineWidthPx, durationSec: o.mediaDurationSec, viewportWidthPx: vw });
        applyScrollLeftPx(target, 'program', { immediate: true, timelineWidthPx: o.timelineWidthPx });
        return;
      }
    }
    applyScrollLeftPx(liveScroll.current, 'program', { immediate: true });
  }, [o.timelineWidthPx, o.mediaDurationSec, o.waveformReady, applyScrollLeftPx]);

  const centerTierAtTime = useCallback(
    (timeSec: number) => {
      const e = el();
      const { timelineWidthPx: tw, mediaDurationSec: d } = opts.current;
      if (!e || tw <= 0 || d <= 0) return;
      cancelTransientScrollMotion('manualScroll');
      applyScrollLeftPx(scrollPxCenterTimeInViewport({ timeSec, timelineWidthPx: tw, durationSec: d, viewportWidthPx: e.clientWidth }), 'program', { immediate: true });
      suppressFollow(USER_FOLLOW_SUPPRESS_MS);
    },
    [applyScrollLeftPx, cancelTransientScrollMotion],
  );

  return {
    tierScrollLayout: layout,
    tierScrollLive: { scrollLeftRef: liveScroll, clientWidthRef: liveWidth },
    setTierScrollPx: (px, w = {}) => applyScrollLeftPx(px, 'program', w),
    revealSelectionScroll: (px, w = {}) => {
      cancelTransientScrollMotion('selectionReveal');
      applyScrollLeftPx(px, 'program', { ...w, immediate: true });
    },
    minimapScrubScroll: (px) => {
      cancelTransientScrollMotion('minimap');
      applyScrollLeftPx(px, 'program', { immediate: true });
    },
    playbackFollowScroll: (px, w = {}) => applyScrollLeftPx(px, 'program', { immediate: true, follow: true, deferLayoutCommit: w.deferLayoutCommit ?? true }),
    userScrubScroll: (px) => {
      cancelTransientScrollMotion('manualScroll');
      applyScrollLeftPx(px, 'tier', { immediate: true });
      suppressFollow(USER_FOLLOW_SUPPRESS_MS);
    },
    applyWheelScrollDelta: (delta) => {
      applyScrollLeftPx(liveScroll.current + delta, 'tier', { immediate: true });
      suppressFollow(USER_FOLLOW_SUPPRESS_MS);
    },
    cancelTransientScrollMotion,
    refreshTierScrollLayout,
    onTierScroll,
    centerTierAtClientX: (clientX) => {
      const e = el();
      const { timelineWidthPx: tw, mediaDurationSec: d } = opts.current;
      if (!e || tw <= 0 || d <= 0) return;
      const rect = e.getBoundingClientRect();
      centerTierAtTime(timelinePxToTime(liveScroll.current + clientX - rect.left, tw, d));
    },
    centerTierAtTime,
  };
}

