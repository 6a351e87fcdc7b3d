// The settings panel's drop-down: its list lives in the document body above
// the panel (layer 120), 4 px below the trigger and as wide as it, and
// follows the trigger when anything scrolls or resizes.
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useCspLayout } from '../CspLayout';
import { useDialogEscapeClose } from '../ui/dialogEscapeStack';
import { ProductMaskIcon } from '../ui/ProductMaskIcon';

export interface EnvPanelSelectOption<V extends string> {
  value: V;
  label: string;
  /** Shown before the label in the list and in the trigger (a swatch, a font sample). */
  preview?: ReactNode;
}

export interface EnvPanelSelectProps<V extends string> {
  label: string;
  value: V;
  options: readonly EnvPanelSelectOption<V>[];
  onChange: (value: V) => void;
  disabled?: boolean;
  id?: string;
  className?: string;
  /** The trigger's text when the value is not among the options (kept but not offered). */
  valueLabel?: string;
}

interface ListPlacement {
  top: number;
  left: number;
  width: number;
}

export const ENV_PANEL_SELECT_LAYER = 120;

function placeBelow(trigger: HTMLElement): ListPlacement {
  const r = trigger.getBoundingClientRect();
  return { top: Math.round(r.bottom + 4), left: Math.round(r.left), width: Math.round(r.width) };
}

export function EnvPanelSelect<V extends string>(p: EnvPanelSelectProps<V>) {
  const autoId = useId();
  const id = p.id ?? autoId;
  const listId = `${id}-list`;
  const trigger = useRef<HTMLButtonElement | null>(null);
  const list = useRef<HTMLUListElement | null>(null);
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  const [active, setActive] = useState(-1);
  const selected = p.options.find((o) => o.value === p.value) ?? null;

  const close = useCallback((refocus = false) => {
    setOpen(false);
    if (refocus) trigger.current?.focus();
  }, []);
  useDialogEscapeClose(open, () => close(true));

  const show = () => {
    if (p.disabled || !trigger.current) return;
    setPlacement(placeBelow(trigger.current));
    setActive(Math.max(0, p.options.findIndex((o) => o.value === p.value)));
    setOpen(true);
  };

  const choose = (value: V) => {
    close(true);
    if (value !== p.value) p.onChange(value);
  };

  useLayoutEffect(() => {
    if (!open) return undefined;
    const follow = () => {
      if (trigger.current) setPlacement(placeBelow(trigger.current));
    };
    const onPointerDown = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (t && (trigger.current?.contains(t) || list.current?.contains(t))) return;
      close();
    };
    window.addEventListener('scroll', follow, true);
    window.addEventListener('resize', follow);
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => {
      window.removeEventListener('scroll', follow, true);
      window.removeEventListener('resize', follow);
      document.removeEventListener('pointerdown', onPointerDown, true);
    };
  }, [open, close]);

  useEffect(() => {
    if (!open || active < 0) return;
    list.current?.querySelector<HTMLElement>(`[data-option-index="${active}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [open, active]);

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    const n = p.options.length;
    if (n === 0) return;
    if (!open) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp' || e.key === 'Enter' || e.key === ' ') {
        e.preventDefault();
        show();
      }
      return;
    }
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setActive((i) => (i + 1) % n);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setActive((i) => (i <= 0 ? n - 1 : i - 1));
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      const o = p.options[active];
      if (o) choose(o.value);
    } else if (e.key === 'Tab') {
      close();
    }
  };

  return (
    <div className={`env-select${p.className ? ` ${p.className}` : ''}`}>
      <span className="env-select__label" id={`${id}-label`}>
        {p.label}
      </span>
      <button
        ref={trigger}
        id={id}
        type="button"
        className="env-select__trigger field"
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        aria-labelledby={`${id}-label ${id}`}
        aria-activedescendant={open && active >= 0 ? `${id}-opt-${active}` : undefined}
        disabled={p.disabled}
        onClick={() => (open ? close() : show())}
        onKeyDown={onKeyDown}
      >
        {selected?.preview ? <span className="env-select__preview">{selected.preview}</span> : null}
        <span className="env-select__value">{selected?.label ?? p.valueLabel ?? ''}</span>
        <ProductMaskIcon name="selectExpand" size={14} />
      </button>
      {open && placement
        ? createPortal(
            <EnvSelectList list={list} placement={placement} listId={listId} id={id} options={p.options} value={p.value} active={active} onActive={setActive} onChoose={choose} />,
            document.body,
          )
        : null}
    </div>
  );
}

function EnvSelectList<V extends string>(p: {
  list: { current: HTMLUListElement | null };
  placement: ListPlacement;
  listId: string;
  id: string;
  options: readonly EnvPanelSelectOption<V>[];
  value: V;
  active: number;
  onActive: (i: number) => void;
  onChoose: (v: V) => void;
}) {
  const layoutRef = useCspLayout<HTMLUListElement>({
    top: `${p.placement.top}px`,
    left: `${p.placement.left}px`,
    width: `${p.placement.width}px`,
    zIndex: ENV_PANEL_SELECT_LAYER,
  });
  const { list } = p;
  const setList = useCallback(
    (el: HTMLUListElement | null) => {
      list.current = el;
      layoutRef(el);
    },
    [list, layoutRef],
  );
  return (
    <ul
      ref={setList}
      className="env-select__list"
      role="listbox"
      id={p.listId}
      aria-labelledby={`${p.id}-label`}
      // Choosing with the pointer keeps the focus on the trigger.
      onMouseDown={(e) => e.preventDefault()}
    >
      {p.options.map((o, i) => (
        <li
          key={o.value}
          id={`${p.id}-opt-${i}`}
          data-option-index={i}
          role="option"
          aria-selected={o.value === p.value}
          className={`env-select__option${i === p.active ? ' env-select__option--active' : ''}${o.value === p.value ? ' env-select__option--selected' : ''}`}
          onPointerEnter={() => p.onActive(i)}
          onClick={() => p.onChoose(o.value)}
        >
          {o.preview ? <span className="env-select__preview">{o.preview}</span> : null}
          <span>{o.label}</span>
        </li>
      ))}
    </ul>
  );
}
