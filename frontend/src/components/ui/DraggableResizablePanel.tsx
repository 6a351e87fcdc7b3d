// A floating panel: a title bar that drags, eight resize handles, a close
// button, and a size and position remembered per panel id and kept inside
// the window when it changes.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { readStoredString, writeStoredString } from '../../utils/safeStorage';
import { CspLayout } from '../CspLayout';
import { ProductMaskIcon } from './ProductMaskIcon';
import {
  RESIZE_HANDLES,
  centredPosition,
  defaultPanelSize,
  handleChangesHeight,
  initialPanelPlacement,
  isCentred,
  movePanel,
  panelLayoutDeclarations,
  parseStoredPanelState,
  readViewport,
  reconcilePanelWithViewport,
  resizePanel,
  serialisePanelState,
  clampPanelRect,
  type PanelLimits,
  type PanelPlacement,
  type PanelPosition,
  type PanelSize,
  type ResizeHandle,
  type Viewport,
} from './panelGeometry';

export const PANEL_STATE_KEY_PREFIX = 'panel-state-';

export interface DraggableResizablePanelProps {
  id: string;
  title: ReactNode;
  limits: PanelLimits;
  layer: number;
  remembered?: boolean;
  layoutRev: number;
  phaseKey?: string;
  autoHeight: boolean;
  defaultSize?: PanelSize;
  defaultPosition?: PanelPosition;
  preferredPosition?: (size: PanelSize, viewport: Viewport) => PanelPosition;
  onClose: () => void;
  closeDisabled?: boolean;
  role?: 'dialog' | 'alertdialog';
  className?: string;
  ariaDescribedBy?: string;
  children?: ReactNode;
  footer?: ReactNode;
  footerAlign?: 'start' | 'end' | 'between';
}

type Gesture =
  | { kind: 'move'; start: PanelPlacement; x: number; y: number; pointerId: number }
  | { kind: 'resize'; handle: ResizeHandle; start: PanelPlacement; x: number; y: number; pointerId: number };

function sameViewport(a: Viewport, b: Viewport): boolean {
  return a.width === b.width && a.height === b.height && a.offsetX === b.offsetX && a.offsetY === b.offsetY;
}

export function DraggableResizablePanel(props: DraggableResizablePanelProps) {
  const {
    id,
    title,
    limits,
    layer,
    remembered = true,
    layoutRev,
    phaseKey,
    autoHeight,
    onClose,
    closeDisabled,
    role = 'dialog',
    children,
    footer,
    footerAlign = 'end',
  } = props;
  const storageKey = `${PANEL_STATE_KEY_PREFIX}${id}`;
  const [viewport, setViewport] = useState<Viewport>(() => readViewport());
  const [placement, setPlacement] = useState<PanelPlacement>(() =>
    initialPanelPlacement({
      viewport,
      limits,
      stored: remembered ? parseStoredPanelState(readStoredString(storageKey), layoutRev) : null,
      autoHeight,
      ...(props.defaultSize ? { defaultSize: props.defaultSize } : {}),
      ...(props.defaultPosition ? { defaultPosition: props.defaultPosition } : {}),
      ...(props.preferredPosition ? { preferredPosition: props.preferredPosition } : {}),
      ...(phaseKey !== undefined ? { phaseKey } : {}),
    }),
  );
  const panelRef = useRef<HTMLElement | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const latest = useRef({ placement, viewport, limits });
  latest.current = { placement, viewport, limits };
  const titleId = `${id}-title`;

  const store = useCallback(
    (p: PanelPlacement, vp: Viewport) => {
      if (!remembered) return;
      const previous = parseStoredPanelState(readStoredString(storageKey), layoutRev);
      writeStoredString(storageKey, serialisePanelState(p, vp, p.userSized, layoutRev, phaseKey, previous));
    },
    [remembered, storageKey, layoutRev, phaseKey],
  );

  // The window, the visual viewport and the document's size all may move the panel.
  useEffect(() => {
    const onChange = () => {
      const next = readViewport();
      const { placement: p, viewport: prev, limits: lim } = latest.current;
      if (sameViewport(prev, next)) return;
      const moved = reconcilePanelWithViewport(p, next, lim, props.preferredPosition);
      setViewport(next);
      setPlacement(moved);
      if (moved.position.x !== p.position.x || moved.position.y !== p.position.y || moved.size !== p.size) store(moved, next);
    };
    window.addEventListener('resize', onChange);
    const vv = window.visualViewport;
    vv?.addEventListener('resize', onChange);
    vv?.addEventListener('scroll', onChange);
    let ro: ResizeObserver | null = null;
    if (typeof ResizeObserver === 'function') {
      ro = new ResizeObserver(onChange);
      ro.observe(document.documentElement);
    }
    return () => {
      window.removeEventListener('resize', onChange);
      vv?.removeEventListener('resize', onChange);
      vv?.removeEventListener('scroll', onChange);
      ro?.disconnect();
    };
  }, [store, props.preferredPosition]);

  // Limits may change with the display scale.
  useLayoutEffect(() => {
    setPlacement((p) => {
      const r = clampPanelRect(p, latest.current.viewport, limits);
      // Unchanged (as on mount, where the placement was made within these limits): no second render.
      const same = r.position.x === p.position.x && r.position.y === p.position.y && r.size.width === p.size.width && r.size.height === p.size.height;
      return same ? p : { ...p, ...r };
    });
  }, [limits]);

  const renderedRect = (): PanelPlacement => {
    const p = latest.current.placement;
    const el = panelRef.current;
    if (!el) return p;
    const r = el.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return p;
    return {
      ...p,
      centred: false,
      position: { x: Math.round(r.left), y: Math.round(r.top) },
      size: { width: Math.round(r.width), height: Math.round(r.height) },
    };
  };

  const beginGesture = (e: ReactPointerEvent<HTMLElement>, make: (start: PanelPlacement) => Gesture) => {
    if (e.button !== 0) return;
    if ((e.target as HTMLElement).closest('button')) return;
    e.preventDefault();
    const start = renderedRect();
    gesture.current = make(start);
    setPlacement(start);
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
    document.body.classList.add('csp-drag-session');
  };

  const onPointerMove = (e: ReactPointerEvent<HTMLElement>) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    const { viewport: vp, limits: lim } = latest.current;
    const dx = e.clientX - g.x;
    const dy = e.clientY - g.y;
    if (g.kind === 'move') {
      const r = movePanel(g.start, dx, dy, vp, lim);
      setPlacement({ ...g.start, ...r, centred: false });
    } else {
      const r = resizePanel(g.start, g.handle, dx, dy, vp, lim);
      const toManual = handleChangesHeight(g.handle);
      setPlacement({
        ...g.start,
        ...r,
        centred: false,
        heightMode: toManual ? 'manual' : g.start.heightMode,
        userSized: toManual ? true : g.start.userSized,
      });
    }
  };

  const endGesture = (e: ReactPointerEvent<HTMLElement>) => {
    const g = gesture.current;
    if (!g || g.pointerId !== e.pointerId) return;
    gesture.current = null;
    document.body.classList.remove('csp-drag-session');
    (e.currentTarget as HTMLElement).releasePointerCapture?.(e.pointerId);
    const p = latest.current.placement;
    const next: PanelPlacement = { ...p, userMoved: g.kind === 'move' ? true : p.userMoved };
    next.centred = isCentred(next, latest.current.viewport) && !next.userMoved;
    setPlacement(next);
    store(next, latest.current.viewport);
  };

  useEffect(() => () => document.body.classList.remove('csp-drag-session'), []);

  const restoreDefault = () => {
    const { viewport: vp, limits: lim, placement: p } = latest.current;
    const size =
      p.heightMode === 'auto' || autoHeight
        ? p.size
        : defaultPanelSize(lim, vp, props.defaultSize);
    const rect = clampPanelRect({ position: centredPosition(size, vp), size }, vp, lim);
    const next: PanelPlacement = {
      ...rect,
      centred: true,
      userMoved: false,
      userSized: false,
      heightMode: autoHeight ? 'auto' : 'manual',
    };
    setPlacement(next);
    store(next, vp);
  };

  const layout = { ...panelLayoutDeclarations(placement, viewport, limits), zIndex: layer };
  const tooltip = autoHeight
    ? '拖拽标题栏移动；拖边或角调整大小；双击恢复自动高度'
    : '拖拽标题栏移动；拖边或角调整大小';

  return (
    <CspLayout
      as="section"
      className={`floating-panel${placement.heightMode === 'auto' ? ' floating-panel--auto' : ''}${props.className ? ` ${props.className}` : ''}`}
      layout={layout}
      data-panel-id={id}
      role={role}
      aria-modal="true"
      aria-labelledby={titleId}
      {...(props.ariaDescribedBy ? { 'aria-describedby': props.ariaDescribedBy } : {})}
    >
      <PanelRefBridge target={panelRef} />
      <header
        className="floating-panel__titlebar"
        title={tooltip}
        onPointerDown={(e) => beginGesture(e, (start) => ({ kind: 'move', start, x: e.clientX, y: e.clientY, pointerId: e.pointerId }))}
        onPointerMove={onPointerMove}
        onPointerUp={endGesture}
        onPointerCancel={endGesture}
        onDoubleClick={restoreDefault}
      >
        <h2 className="floating-panel__title" id={titleId}>
          {title}
        </h2>
        <button
          type="button"
          className="icon-btn floating-panel__close"
          title="关闭 (Esc)"
          aria-label="关闭"
          disabled={closeDisabled}
          onClick={onClose}
        >
          <ProductMaskIcon name="panelClose" size={16} />
        </button>
      </header>
      <div className="floating-panel__body">{children}</div>
      {footer ? <footer className={`floating-panel__footer floating-panel__footer--${footerAlign}`}>{footer}</footer> : null}
      {RESIZE_HANDLES.map((h) => (
        <span
          key={h}
          className={`floating-panel__handle floating-panel__handle--${h}`}
          aria-hidden="true"
          onPointerDown={(e) =>
            beginGesture(e, (start) => ({ kind: 'resize', handle: h, start, x: e.clientX, y: e.clientY, pointerId: e.pointerId }))
          }
          onPointerMove={onPointerMove}
          onPointerUp={endGesture}
          onPointerCancel={endGesture}
        />
      ))}
    </CspLayout>
  );
}

/** Hands the enclosing panel element to a ref without a second ref on CspLayout. */
function PanelRefBridge({ target }: { target: { current: HTMLElement | null } }) {
  const ref = useRef<HTMLSpanElement | null>(null);
  useLayoutEffect(() => {
    target.current = ref.current?.parentElement ?? null;
    return () => {
      target.current = null;
    };
  }, [target]);
  return <span ref={ref} hidden />;
}
