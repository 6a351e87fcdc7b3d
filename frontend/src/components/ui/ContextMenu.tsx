// A context menu at the pointer, with one level of submenus. Choosing an
// entry reports its key and closes the menu; a press outside or Escape
// closes it.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { CspLayout } from '../CspLayout';
import { clampContextMenuPosition, estimateContextMenuSize, readViewport } from './panelGeometry';

export interface ContextMenuItem {
  key: string;
  label: string;
  disabled?: boolean;
  children?: ContextMenuItem[];
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: readonly ContextMenuItem[];
  label: string;
  onSelect: (key: string) => void;
  onClose: () => void;
}

export function ContextMenu({ x, y, items, label, onSelect, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLElement | null>(null);
  const [pos, setPos] = useState(() => clampContextMenuPosition({ x, y }, estimateContextMenuSize(items.length), readViewport()));
  const [openSub, setOpenSub] = useState<string | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    const r = el?.getBoundingClientRect();
    const size = r && r.width > 0 ? { width: r.width, height: r.height } : estimateContextMenuSize(items.length);
    setPos(clampContextMenuPosition({ x, y }, size, readViewport()));
  }, [x, y, items.length]);

  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onClose();
      }
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', onClose);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', onClose);
    };
  }, [onClose]);

  const choose = (item: ContextMenuItem) => {
    if (item.disabled) return;
    if (item.children) {
      setOpenSub(item.key);
      return;
    }
    onSelect(item.key);
  };

  return createPortal(
    <CspLayout as="div" className="context-menu" layout={{ left: pos.x, top: pos.y }} role="menu" aria-label={label}>
      <MenuRef target={ref} />
      {items.map((item) => (
        <div key={item.key} className="context-menu__entry" onPointerEnter={() => item.children && !item.disabled && setOpenSub(item.key)}>
          <button
            type="button"
            role="menuitem"
            className="context-menu__item"
            disabled={item.disabled}
            aria-haspopup={item.children ? 'menu' : undefined}
            aria-expanded={item.children ? openSub === item.key : undefined}
            data-menu-key={item.key}
            onClick={() => choose(item)}
          >
            <span>{item.label}</span>
            {item.children ? <span aria-hidden="true">›</span> : null}
          </button>
          {item.children && openSub === item.key && !item.disabled ? (
            <div className="context-menu context-menu--sub" role="menu" aria-label={item.label}>
              {item.children.map((c) => (
                <button
                  key={c.key}
                  type="button"
                  role="menuitem"
                  className="context-menu__item"
                  disabled={c.disabled}
                  data-menu-key={c.key}
                  onClick={() => !c.disabled && onSelect(c.key)}
                >
                  {c.label}
                </button>
              ))}
            </div>
          ) : null}
        </div>
      ))}
    </CspLayout>,
    document.body,
  );
}

function MenuRef({ target }: { target: { current: HTMLElement | null } }) {
  const ref = useRef<HTMLSpanElement | null>(null);
  useLayoutEffect(() => {
    target.current = ref.current?.parentElement ?? null;
  }, [target]);
  return <span ref={ref} hidden />;
}
