// A toolbar button that opens a menu panel in the document body, so the
// toolbar's clipping never cuts it. The panel sits 4 px below the trigger,
// centred on it or right-aligned, and follows resizes and scrolling.
import { IconChevronDown } from '@tabler/icons-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { CspLayout } from '../CspLayout';

export interface WorkbenchOverflowMenuProps {
  label: string;
  ariaLabel: string;
  /** Shown engaged while one of its dialogs is open. */
  engaged?: boolean;
  align?: 'center' | 'end';
  panelMinWidth?: number;
  className?: string;
  children: ReactNode | ((close: () => void) => ReactNode);
}

const GAP_PX = 4;
const MIN_PANEL_PX = 176;

export function WorkbenchOverflowMenu({ label, ariaLabel, engaged, align = 'center', panelMinWidth, className, children }: WorkbenchOverflowMenuProps) {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const panel = useRef<HTMLDivElement | null>(null);
  const [rect, setRect] = useState<{ left: number; right: number; bottom: number; width: number } | null>(null);
  const close = useCallback(() => setOpen(false), []);

  const place = useCallback(() => {
    const r = trigger.current?.getBoundingClientRect();
    if (r) setRect({ left: r.left, right: r.right, bottom: r.bottom, width: r.width });
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);

  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: PointerEvent) => {
      const t = e.target;
      if (t instanceof Node && (trigger.current?.contains(t) || panel.current?.contains(t))) return;
      setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      setOpen(false);
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place]);

  const minWidth = Math.max(panelMinWidth ?? 0, MIN_PANEL_PX, rect?.width ?? 0);
  const layout =
    rect === null
      ? { visibility: 'hidden' }
      : align === 'end'
        ? { top: rect.bottom + GAP_PX, right: window.innerWidth - rect.right, minWidth }
        : { top: rect.bottom + GAP_PX, left: rect.left + rect.width / 2, minWidth, transform: 'translateX(-50%)' };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className={`btn btn--small workbench-overflow__trigger${engaged || open ? ' btn--engaged' : ''}${className ? ` ${className}` : ''}`}
        aria-label={ariaLabel}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {label}
        <IconChevronDown size={14} aria-hidden />
      </button>
      {open
        ? createPortal(
            <div className="workbench-overflow__layer">
              <CspLayout as="div" className="workbench-overflow__panel" layout={layout} role="menu" aria-label={ariaLabel}>
                <div ref={panel}>{typeof children === 'function' ? children(close) : children}</div>
              </CspLayout>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}
