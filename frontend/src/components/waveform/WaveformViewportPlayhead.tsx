// The full-height playhead over the waveform, in the layer pinned to the
// view: only its horizontal translation is written, per frame, and only
// when it changes. Inside a follow frame it stands where the follow put it,
// so needle, scroll and band tint come from the same frame.
import { memo, useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import {
  readPlaybackFractionalPx,
  readPlaybackRenderSnapshot,
  readPlaybackTimeDuringViewportFrame,
  readTierViewportMetricsDuringScrollFrame,
  subscribePlaybackFrame,
  subscribeTierScrollFrame,
} from '../../services/waveform/tierScrollFrameCoordinator';
import { timeToTimelinePx } from '../../services/waveform/waveformProjection';
import { playheadStore } from '../../stores/playheadStore';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';

export interface WaveformViewportPlayheadProps {
  durationSec: number;
  timelineWidthPx: number;
  tierScrollLive: { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
  isPlaying: boolean;
  isReady: boolean;
  currentTimeSec: number;
  getDisplayPlayheadTimeSec(): number;
}

export const WaveformViewportPlayhead = memo(function WaveformViewportPlayhead(p: WaveformViewportPlayheadProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const props = useRef(p);
  props.current = p;
  const lastX = useRef<number | null>(null);
  const chrome = useStore(playheadStore, (s) => s.chromeMode);

  const paint = (time: number) => {
    const el = ref.current;
    const q = props.current;
    if (!el || !(q.durationSec > 0) || !(q.timelineWidthPx > 0)) return;
    let x: number;
    const snap = readPlaybackRenderSnapshot();
    if (snap) x = snap.playheadViewportLeftPx;
    else {
      // The time's place on screen; while the follow drives, scroll and offset keep it on the middle (or 15 %).
      const m = readTierViewportMetricsDuringScrollFrame() ?? { scrollLeftPx: q.tierScrollLive.scrollLeftRef.current, viewportWidthPx: q.tierScrollLive.clientWidthRef.current };
      x = timeToTimelinePx(time, q.timelineWidthPx, q.durationSec) - (m.scrollLeftPx + readPlaybackFractionalPx());
    }
    const rounded = Math.round(x * 1000) / 1000;
    if (rounded === lastX.current) return;
    lastX.current = rounded;
    setDirectLayoutStyle(el, { transform: `translateX(${rounded}px)` });
  };
  const paintRef = useRef(paint);
  paintRef.current = paint;

  useEffect(() => {
    const a = subscribePlaybackFrame((t) => paintRef.current(t), 1);
    const b = subscribeTierScrollFrame(() => paintRef.current(readPlaybackTimeDuringViewportFrame() ?? props.current.getDisplayPlayheadTimeSec()));
    return () => {
      a();
      b();
    };
  }, []);
  useEffect(() => {
    lastX.current = null;
    if (!p.isPlaying) paintRef.current(p.getDisplayPlayheadTimeSec());
  }, [p.currentTimeSec, p.isPlaying, p.timelineWidthPx, p.durationSec, p.isReady, p]);

  if (!p.isReady || !(p.durationSec > 0) || !(p.timelineWidthPx > 0)) return null;
  return <div ref={ref} className={`waveform-viewport-playhead${chrome === 'global' ? ' is-global-playhead' : ''}`} aria-hidden />;
});
