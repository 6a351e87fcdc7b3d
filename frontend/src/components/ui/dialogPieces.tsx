// Small pieces shared by dialogs: progress displays, segment rows, the
// hover-reveal line, the bottom resize strip and remembered expansions.
import { useCallback, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { CspLayout, CspProgressFill } from '../CspLayout';
import { hoverRevealDurationSec } from './panelGeometry';

export interface PanelAsyncProgressProps {
  message?: string;
  title?: string;
  stepLabel?: string;
  stepDetail?: string;
  percent?: number | null;
  compact?: boolean;
  onCancel?: () => void;
}

/** A spinner with a message, or a determinate bar with its title and step. */
export function PanelAsyncProgress(p: PanelAsyncProgressProps) {
  if (p.percent === undefined || p.percent === null) {
    return (
      <div className="panel-progress" role="status">
        <span className="spinner" aria-hidden="true" />
        <span>{p.message}</span>
      </div>
    );
  }
  const step = [p.stepLabel, p.stepDetail].filter((s) => s && s.trim() !== '').join(' · ');
  return (
    <div className={`panel-progress panel-progress--bar${p.compact ? ' panel-progress--compact' : ''}`} role="status">
      {p.title ? <div className="panel-progress__title">{p.title}</div> : null}
      {step ? <div className="panel-progress__step">{step}</div> : null}
      <div className="panel-progress__row">
        <CspProgressFill percent={p.percent} {...(p.title ? { label: p.title } : {})} />
        <span className="panel-progress__percent">{Math.round(p.percent)}%</span>
        {p.onCancel ? (
          <button type="button" className="btn btn--small" onClick={p.onCancel}>
            取消
          </button>
        ) : null}
      </div>
    </div>
  );
}

export interface BlockingProgressCardProps {
  title: string;
  lead?: string;
  detail?: string;
  elapsedSec?: number;
  preflightLines?: readonly string[];
  /** 0..1 for a determinate bar; absent for an indeterminate one. */
  value?: number | null;
  onStop?: () => void;
  cancelling?: boolean;
  cancellingLabel?: string;
}

export function BlockingProgressCard(p: BlockingProgressCardProps) {
  return (
    <div className="blocking-progress" role="status" aria-live="polite">
      <div className="blocking-progress__title">{p.title}</div>
      {p.lead ? <div className="blocking-progress__lead">{p.lead}</div> : null}
      {p.detail ? <div className="blocking-progress__detail">{p.detail}</div> : null}
      {p.elapsedSec !== undefined && p.elapsedSec > 0 ? <div className="blocking-progress__elapsed">{p.elapsedSec} s</div> : null}
      {p.preflightLines && p.preflightLines.length > 0 ? (
        <ul className="blocking-progress__lines">
          {p.preflightLines.map((l) => (
            <li key={l}>{l}</li>
          ))}
        </ul>
      ) : null}
      {p.value === undefined || p.value === null ? (
        <div className="csp-progress csp-progress--indeterminate" role="progressbar" aria-label={p.title}>
          <span className="csp-progress__runner" />
        </div>
      ) : (
        <CspProgressFill percent={p.value * 100} label={p.title} />
      )}
      {p.onStop ? (
        <button type="button" className="btn btn--danger" disabled={p.cancelling} onClick={p.onStop}>
          {p.cancelling ? (p.cancellingLabel ?? '正在停止…') : '停止转写'}
        </button>
      ) : null}
    </div>
  );
}

export function FloatingPanelSegmentList({ children, count }: { children: ReactNode; count: number }) {
  if (count <= 0) return null;
  return <ul className="panel-segment-list">{children}</ul>;
}

export interface FloatingPanelSegmentRowProps {
  number: number;
  timeLabel?: string;
  suffix?: string;
  body: ReactNode;
  wrap?: boolean;
  active?: boolean;
  trailing?: ReactNode;
  onClick?: () => void;
  id?: string;
}

export function FloatingPanelSegmentRow(p: FloatingPanelSegmentRowProps) {
  const meta = [p.timeLabel, p.suffix].filter((s) => s && s !== '').join(' · ');
  const cls = `panel-segment-row${p.onClick ? ' panel-segment-row--clickable' : ''}${p.active ? ' panel-segment-row--active' : ''}`;
  return (
    <li className={cls} onClick={p.onClick} {...(p.id ? { id: p.id } : {})}>
      <span className={`panel-segment-row__meta${meta ? '' : ' panel-segment-row__meta--narrow'}`}>
        <span title={`语段 ${p.number}`}>{p.number}</span>
        {meta ? <span className="panel-segment-row__time">{meta}</span> : null}
      </span>
      <span className={`panel-segment-row__body${p.wrap ? ' panel-segment-row__body--wrap' : ''}`}>{p.body}</span>
      {p.trailing ? <span className="panel-segment-row__trailing">{p.trailing}</span> : null}
    </li>
  );
}

/**
 * One line cut off normally; while its row is hovered or focused and the
 * text overflows, it slides to show the rest.
 */
export function HoverRevealText({ text, className }: { text: string; className?: string }) {
  const outer = useRef<HTMLSpanElement | null>(null);
  const inner = useRef<HTMLSpanElement | null>(null);
  const [overflow, setOverflow] = useState(0);
  useLayoutEffect(() => {
    const measure = () => {
      const o = outer.current;
      const i = inner.current;
      if (!o || !i) return;
      setOverflow(Math.max(0, Math.ceil(i.scrollWidth - o.clientWidth)));
    };
    if (typeof ResizeObserver !== 'function' || !outer.current) {
      measure();
      return undefined;
    }
    // Measured from the observer's reports (the first comes after layout), so
    // a list of these forces no layout while it mounts.
    const ro = new ResizeObserver(measure);
    ro.observe(outer.current);
    return () => ro.disconnect();
  }, [text]);
  const layout =
    overflow > 0
      ? { '--hover-reveal-shift': `-${overflow}px`, '--hover-reveal-duration': `${hoverRevealDurationSec(overflow).toFixed(2)}s` }
      : {};
  return (
    <CspLayout as="span" className={`hover-reveal${overflow > 0 ? ' hover-reveal--overflow' : ''}${className ? ` ${className}` : ''}`} layout={layout} title={text}>
      <span ref={outer} className="hover-reveal__clip">
        <span ref={inner} className="hover-reveal__text">
          {text}
        </span>
      </span>
    </CspLayout>
  );
}

/** A 16 px strip along the bottom edge that starts a vertical resize. */
export function ResizeBottomHit({
  disabled,
  onStart,
}: {
  disabled?: boolean;
  onStart: (e: ReactPointerEvent<HTMLDivElement>) => void;
}) {
  return (
    <div
      className="resize-bottom-hit"
      aria-hidden="true"
      onPointerDown={(e) => {
        if (!disabled && e.button === 0) onStart(e);
      }}
    />
  );
}

const expansionMemory = new Map<string, boolean>();

/** Open state of expandable sections, remembered by key for the page's life. */
export function useFloatingPanelDetailsExpansion(key: string, initial = false): [boolean, (open: boolean) => void] {
  const [open, setOpenState] = useState(() => expansionMemory.get(key) ?? initial);
  const setOpen = useCallback(
    (v: boolean) => {
      expansionMemory.set(key, v);
      setOpenState(v);
    },
    [key],
  );
  return [open, setOpen];
}
