// The listening group of the editor's workbench: the global play button,
// the playback time and the global speed menu; and the follow-mode switch
// of the viewing group.
import { IconArrowsLeftRight, IconCrosshair, IconPlayerPause, IconPlayerPlay } from '@tabler/icons-react';
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useStore } from 'zustand';
import { formatMediaTime } from '../../utils/formatMediaTime';
import {
  formatWaveformPlaybackRateLabel,
  formatWaveformPlaybackRatePresetMenuLabel,
  WAVEFORM_PLAYBACK_RATE_FASTER_PRESETS,
  WAVEFORM_PLAYBACK_RATE_SLOWER_PRESETS,
} from '../../services/playback/waveformPlaybackRate';
import {
  WAVEFORM_PLAYBACK_SCROLL_FOLLOW_GROUP_LABEL,
  WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES,
  type WaveformPlaybackScrollFollowMode,
} from '../../services/playback/playbackScrollFollow';
import { isSegmentPlaybackSession } from '../../services/playback/segmentPlaybackRules';
import { playheadStore } from '../../stores/playheadStore';
import { setDirectLayoutStyle } from '../../utils/cspElementLayout';

export const GLOBAL_PLAY_LABEL = '全局播放';
export const GLOBAL_PAUSE_LABEL = '暂停全局播放';
export const GLOBAL_CONTINUE_LABEL = '改为全局通读';

export const WaveformGlobalPlayButton = memo(function WaveformGlobalPlayButton(p: { disabled: boolean; isPlaying: boolean; onToggle(): void }) {
  const session = useStore(playheadStore, (s) => s.session);
  const segmentPlaying = p.isPlaying && isSegmentPlaybackSession(session);
  const label = segmentPlaying ? GLOBAL_CONTINUE_LABEL : p.isPlaying ? GLOBAL_PAUSE_LABEL : GLOBAL_PLAY_LABEL;
  return (
    <button type="button" className="icon-button waveform-global-play" aria-label={label} title={label} disabled={p.disabled} onClick={p.onToggle} data-playing={p.isPlaying && !segmentPlaying ? '1' : '0'}>
      {p.isPlaying && !segmentPlaying ? <IconPlayerPause size={18} aria-hidden /> : <IconPlayerPlay size={18} aria-hidden />}
    </button>
  );
});

/** The toolbar's time: the label clock's time (at most four updates a second while playing) and the duration. */
export const WaveformPlaybackTime = memo(function WaveformPlaybackTime(p: { className?: string; isReady: boolean; durationSec: number }) {
  const t = useStore(playheadStore, (s) => s.labelTimeSec);
  return (
    <span className={`waveform-playback-time${p.className ? ` ${p.className}` : ''}`} aria-live="polite">
      {formatMediaTime(p.isReady ? t : 0)} / {formatMediaTime(p.durationSec)}
    </span>
  );
});

const PENDING_MS = 360;

export const WaveformPlaybackRateMenu = memo(function WaveformPlaybackRateMenu(p: {
  disabled: boolean;
  playbackRate: number;
  onPlaybackRateChange(rate: number): void;
  variant?: 'global' | 'segment';
  tierScrollRef?: React.RefObject<HTMLElement | null>;
}) {
  const [open, setOpen] = useState(false);
  const [pending, setPending] = useState(false);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const upper = useRef<HTMLDivElement | null>(null);
  const lower = useRef<HTMLDivElement | null>(null);
  const label = formatWaveformPlaybackRateLabel(p.playbackRate);

  const place = () => {
    const r = trigger.current?.getBoundingClientRect();
    if (!r) return;
    if (upper.current) setDirectLayoutStyle(upper.current, { left: r.left, width: r.width, bottom: window.innerHeight - r.top + 1 });
    if (lower.current) setDirectLayoutStyle(lower.current, { left: r.left, width: r.width, top: r.bottom - 1 });
  };
  useLayoutEffect(() => {
    if (open) place();
  });
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (trigger.current?.contains(t) || upper.current?.contains(t) || lower.current?.contains(t)) return;
      setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setOpen(false);
    };
    const tier = p.tierScrollRef?.current;
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    tier?.addEventListener('scroll', place);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      tier?.removeEventListener('scroll', place);
    };
  }, [open, p.tierScrollRef]);
  useEffect(() => {
    if (!pending) return undefined;
    const t = setTimeout(() => setPending(false), PENDING_MS);
    return () => clearTimeout(t);
  }, [pending]);

  const pick = (rate: number) => {
    setPending(true);
    p.onPlaybackRateChange(rate);
    setOpen(false);
  };
  const onTrigger = () => {
    if (p.disabled) return;
    if (!open) setOpen(true);
    else if (p.playbackRate === 1) setOpen(false);
    else pick(1);
  };
  const cls = ['waveform-rate-trigger', `waveform-rate-trigger--${p.variant ?? 'global'}`];
  if (p.playbackRate !== 1) cls.push('is-rate-active');
  if (open && p.playbackRate === 1) cls.push('is-engaged');
  if (pending) cls.push('is-pending');
  const option = (r: number) => (
    <button key={r} type="button" role="menuitemradio" aria-checked={r === p.playbackRate} className={`waveform-rate-option${r === p.playbackRate ? ' is-selected' : ''}`} onClick={() => pick(r)}>
      {formatWaveformPlaybackRatePresetMenuLabel(r)}×
    </button>
  );
  return (
    <>
      <button
        ref={trigger}
        type="button"
        className={cls.join(' ')}
        title={open ? undefined : `播放速度 ${label}`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-busy={pending}
        disabled={p.disabled}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={onTrigger}
      >
        {open ? '1.0×' : label}
      </button>
      {open
        ? createPortal(
            <>
              <div ref={upper} className="waveform-rate-list waveform-rate-list--faster" role="menu" aria-label="播放速度（更快）">
                {WAVEFORM_PLAYBACK_RATE_FASTER_PRESETS.map(option)}
              </div>
              <div ref={lower} className="waveform-rate-list waveform-rate-list--slower" role="menu" aria-label="播放速度（更慢）">
                {[...WAVEFORM_PLAYBACK_RATE_SLOWER_PRESETS].reverse().map(option)}
              </div>
            </>,
            document.body,
          )
        : null}
    </>
  );
});

export function WaveformGlobalPlaybackSpeed(p: { disabled: boolean; playbackRate: number; onPlaybackRateChange(rate: number): void; tierScrollRef?: React.RefObject<HTMLElement | null> }) {
  return <WaveformPlaybackRateMenu {...p} variant="global" />;
}

const FOLLOW_ICONS = { edge: IconArrowsLeftRight, center: IconCrosshair } as const;

export const WaveformPlaybackScrollFollowModeControl = memo(function WaveformPlaybackScrollFollowModeControl(p: {
  disabled: boolean;
  mode: WaveformPlaybackScrollFollowMode;
  onModeChange(mode: WaveformPlaybackScrollFollowMode): void;
}) {
  return (
    <div className="waveform-follow-mode" role="group" aria-label={WAVEFORM_PLAYBACK_SCROLL_FOLLOW_GROUP_LABEL}>
      {WAVEFORM_PLAYBACK_SCROLL_FOLLOW_UI_MODES.map((m) => {
        const Icon = FOLLOW_ICONS[m.id];
        return (
          <button
            key={m.id}
            type="button"
            className={`icon-button waveform-follow-mode__button${p.mode === m.id ? ' is-active' : ''}`}
            aria-label={m.ariaLabel}
            title={m.title}
            aria-pressed={p.mode === m.id}
            disabled={p.disabled}
            onClick={() => p.onModeChange(m.id)}
          >
            <Icon size={16} aria-hidden />
          </button>
        );
      })}
    </div>
  );
});
