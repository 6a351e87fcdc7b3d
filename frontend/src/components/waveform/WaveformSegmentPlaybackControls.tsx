// The play and loop buttons floating on the selected segment, centred on
// its visible part; placed in timeline coordinates so they move with the
// scroll and the follow's sub-pixel shift.
import { IconPlayerPlay, IconPlayerStop, IconRepeat } from '@tabler/icons-react';
import { memo, useEffect, useRef, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import type { SegmentDto } from '../../ipc/types/project';
import { getTranscriptProjectionSnapshot, subscribeTranscriptSelectionProjection } from '../editor/core/transcriptProjection';
import { readTierViewportMetricsDuringScrollFrame, subscribeTierScrollFrame } from '../../services/waveform/tierScrollFrameCoordinator';
import { timeToTimelinePx } from '../../services/waveform/waveformProjection';
import { resolveSegmentPlaybackControlsOverlayLayout } from '../../services/waveform/waveformSelectionRenderProjection';
import { playheadStore } from '../../stores/playheadStore';
import { selectionStore } from '../../stores/selectionStore';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';

export const SEGMENT_LOOP_ON_LABEL = '关闭语段循环播放';
export const SEGMENT_LOOP_OFF_LABEL = '开启语段循环播放';
export const SEGMENT_STOP_LABEL = '停止语段播放';
export const SEGMENT_PLAY_LABEL = '播本语段（至段尾）';

export const WaveformSegmentPlaybackControls = memo(function WaveformSegmentPlaybackControls(p: {
  disabled: boolean;
  segments: readonly SegmentDto[];
  rulerBandHeightPx: number;
  timelineWidthPx: number;
  durationSec: number;
  tierScrollLive: { scrollLeftRef: { current: number }; clientWidthRef: { current: number } };
  onToggleLoop(): void;
  onTogglePlay(): void;
}) {
  const ref = useRef<HTMLDivElement | null>(null);
  const props = useRef(p);
  props.current = p;
  const primary = useSyncExternalStore(subscribeTranscriptSelectionProjection, () => getTranscriptProjectionSnapshot().primaryIdx);
  const fallback = useStore(selectionStore, (s) => s.selectedIdx);
  const idx = primary >= 0 ? primary : fallback;
  const playing = useStore(playheadStore, (s) => s.isSelectedSegmentPlaying);
  const loop = useStore(playheadStore, (s) => s.segmentLoopPlayback);
  const last = useRef({ key: '' });
  const loopVisible = useRef(false);
  const loopRef = useRef<HTMLButtonElement | null>(null);

  const place = () => {
    const el = ref.current;
    const q = props.current;
    const seg = q.segments[idx];
    if (!el) return;
    if (!seg || !(q.durationSec > 0)) {
      if (last.current.key !== 'none') setDirectLayoutStyle(el, { display: 'none' });
      last.current.key = 'none';
      return;
    }
    const m = readTierViewportMetricsDuringScrollFrame() ?? { scrollLeftPx: q.tierScrollLive.scrollLeftRef.current, viewportWidthPx: q.tierScrollLive.clientWidthRef.current };
    const L = timeToTimelinePx(Math.min(seg.start_sec, seg.end_sec), q.timelineWidthPx, q.durationSec);
    const R = timeToTimelinePx(Math.max(seg.start_sec, seg.end_sec), q.timelineWidthPx, q.durationSec);
    const l = resolveSegmentPlaybackControlsOverlayLayout({ segmentLeftPx: L, segmentRightPx: R, scrollLeftPx: m.scrollLeftPx, viewportWidthPx: m.viewportWidthPx });
    const key = l.visible ? `${Math.round(l.leftPx * 1000)}:${Math.round(l.widthPx * 1000)}:${l.showLoop}` : 'none';
    if (key === last.current.key) return;
    last.current.key = key;
    if (!l.visible) {
      setDirectLayoutStyle(el, { display: 'none' });
      return;
    }
    setDirectLayoutStyle(el, { display: 'flex', left: l.leftPx, width: l.widthPx, bottom: q.rulerBandHeightPx + 4 });
    loopVisible.current = l.showLoop;
    if (loopRef.current) loopRef.current.hidden = !l.showLoop;
  };
  const placeRef = useRef(place);
  placeRef.current = place;

  useEffect(() => subscribeTierScrollFrame(() => placeRef.current()), []);
  useEffect(() => {
    last.current.key = '';
    placeRef.current();
  }, [idx, p.segments, p.timelineWidthPx, p.durationSec, p.rulerBandHeightPx]);

  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div ref={ref} className="waveform-segment-controls" onPointerDown={stop} onClick={stop} onDoubleClick={stop}>
      <button
        ref={(el) => {
          loopRef.current = el;
          if (el) el.hidden = !loopVisible.current;
        }}
        type="button"
        className={`waveform-segment-controls__button${loop ? ' is-active' : ''}`}
        aria-pressed={loop}
        aria-label={loop ? SEGMENT_LOOP_ON_LABEL : SEGMENT_LOOP_OFF_LABEL}
        title={`${loop ? SEGMENT_LOOP_ON_LABEL : SEGMENT_LOOP_OFF_LABEL}（⌘/Ctrl+L）`}
        disabled={p.disabled}
        onClick={(e) => {
          e.stopPropagation();
          p.onToggleLoop();
        }}
      >
        <IconRepeat size={15} aria-hidden />
      </button>
      <button
        type="button"
        className={`waveform-segment-controls__button${playing ? ' is-active' : ''}`}
        aria-label={playing ? SEGMENT_STOP_LABEL : SEGMENT_PLAY_LABEL}
        title={playing ? SEGMENT_STOP_LABEL : SEGMENT_PLAY_LABEL}
        disabled={p.disabled}
        onClick={(e) => {
          e.stopPropagation();
          p.onTogglePlay();
        }}
      >
        {playing ? <IconPlayerStop size={15} aria-hidden /> : <IconPlayerPlay size={15} aria-hidden />}
      </button>
    </div>
  );
});
