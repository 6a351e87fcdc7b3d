// A segment's right-click menu: entries with key hints and ticks, nested
// submenus opened by hovering, at the click point kept inside the viewport.
// A press in the first 300 ms (the release of the right click) never closes
// it, and a second activation of one entry within 400 ms is ignored.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { CspLayout } from '../CspLayout';
import { clampContextMenuPosition, readViewport } from '../ui/panelGeometry';
import type { SegmentMenuItem } from '../../services/editor/segmentContextMenuModel';

const CLOSE_GUARD_MS = 300;
const REPEAT_GUARD_MS = 400;

export function estimateSegmentMenuSize(count: number): { width: number; height: number } {
  return { width: 200, height: Math.max(72, count * 36 + 8) };
}

function MenuLevel({ items, path, openPath, setOpenPath, onChoose, nested }: {
  items: readonly SegmentMenuItem[];
  path: string[];
  openPath: string[];
  setOpenPath(p: string[]): void;
  onChoose(item: SegmentMenuItem): void;
  nested: boolean;
}) {
  const level = path.length;
  const box = useRef<HTMLDivElement | null>(null);
  const [flip, setFlip] = useState({ up: false, left: false });
  // A submenu that would leave the window opens upwards or to the left instead.
  useLayoutEffect(() => {
    if (!nested || !box.current) return;
    const r = box.current.getBoundingClientRect();
    setFlip({ up: r.bottom > window.innerHeight - 8, left: r.right > window.innerWidth - 8 });
  }, [nested]);
  // Long leaf lists (fonts, sizes) scroll; a list holding submenus must not clip them.
  const cls = nested
    ? `context-menu context-menu--sub${items.some((i) => i.children) ? '' : ' segment-menu__sub'}${flip.up ? ' segment-menu__sub--up' : ''}${flip.left ? ' segment-menu__sub--left' : ''}`
    : undefined;
  return (
    <div ref={box} className={cls} role={nested ? 'menu' : undefined}>
      {items.map((item) => {
        const open = openPath[level] === item.key;
        const label = item.labelStyle ? (
          <CspLayout
            as="span"
            layout={{ fontFamily: item.labelStyle.fontFamily ? `"${item.labelStyle.fontFamily}"` : undefined, fontSize: item.labelStyle.fontSizePx }}
          >
            {item.label}
          </CspLayout>
        ) : (
          <span>{item.label}</span>
        );
        return (
          <div
            key={item.key}
            className="context-menu__entry"
            onPointerEnter={() => setOpenPath(item.children ? [...path, item.key] : path)}
          >
            <button
              type="button"
              role={item.checked !== undefined ? 'menuitemcheckbox' : 'menuitem'}
              aria-checked={item.checked !== undefined ? item.checked : undefined}
              className="context-menu__item"
              disabled={item.disabled}
              aria-haspopup={item.children ? 'menu' : undefined}
              aria-expanded={item.children ? open : undefined}
              data-menu-key={item.key}
              onClick={() => (item.children ? setOpenPath([...path, item.key]) : onChoose(item))}
            >
              {label}
              <span className="segment-menu__aside">
                {item.shortcutHint ? <kbd className="segment-menu__hint">{item.shortcutHint}</kbd> : null}
                {item.checked ? <span aria-hidden>✓</span> : null}
                {item.children ? <span aria-hidden>▸</span> : null}
              </span>
            </button>
            {item.children && open ? (
              <MenuLevel items={item.children} path={[...path, item.key]} openPath={openPath} setOpenPath={setOpenPath} onChoose={onChoose} nested />
            ) : null}
          </div>
        );
      })}
    </div>
  );
}

export function SegmentContextMenu({ x, y, items, onSelect, onClose }: {
  x: number;
  y: number;
  items: readonly SegmentMenuItem[];
  onSelect(key: string): void;
  onClose(): void;
}) {
  const ref = useRef<HTMLDivElement | null>(null);
  const openedAt = useRef(performance.now());
  const lastChoice = useRef<{ key: string; at: number } | null>(null);
  const [openPath, setOpenPath] = useState<string[]>([]);
  const at = { x: x + 2, y: y + 2 };
  const [pos, setPos] = useState(() => clampContextMenuPosition(at, estimateSegmentMenuSize(items.length), readViewport()));

  // Re-placed when the position or the open submenu changes, not when the entries do.
  useLayoutEffect(() => {
    const r = ref.current?.getBoundingClientRect();
    const size = r && r.width > 0 ? { width: r.width, height: r.height } : estimateSegmentMenuSize(items.length);
    setPos(clampContextMenuPosition({ x: x + 2, y: y + 2 }, size, readViewport()));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [x, y, openPath.join('/')]);

  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      if (e.button !== 0) return;
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      if (performance.now() - openedAt.current < CLOSE_GUARD_MS) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      onClose();
    };
    window.addEventListener('pointerdown', onDown, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onDown, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [onClose]);

  const choose = (item: SegmentMenuItem) => {
    if (item.disabled) return;
    const now = performance.now();
    const last = lastChoice.current;
    if (last && last.key === item.key && now - last.at < REPEAT_GUARD_MS) return;
    lastChoice.current = { key: item.key, at: now };
    onSelect(item.key);
    onClose();
  };

  return createPortal(
    <CspLayout as="div" className="context-menu segment-menu" layout={{ left: pos.x, top: pos.y }} role="menu" aria-label="语段菜单">
      <div ref={ref}>
        <MenuLevel items={items} path={[]} openPath={openPath} setOpenPath={setOpenPath} onChoose={choose} nested={false} />
      </div>
    </CspLayout>,
    document.body,
  );
}
