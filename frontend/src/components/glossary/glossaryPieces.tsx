// Pieces shared by the glossary page's workspaces: the compact-width
// observer, the editor host (side inspector or bottom sheet), the sort
// select, the status lines and the overflow menu button.
import { IconDotsVertical, IconX } from '@tabler/icons-react';
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import type { GlossaryListSortMode } from '../../services/glossary/glossaryTermHelpers';
import { ContextMenu, type ContextMenuItem } from '../ui/ContextMenu';

export const GLOSSARY_COMPACT_MAX_WIDTH = 1024;

/** Compact while the element is wider than 0 and narrower than 1024 px. */
export function useGlossaryPageCompactFromElement(ref: RefObject<HTMLElement | null>): boolean {
  const [compact, setCompact] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const measure = () => {
      const w = el.getBoundingClientRect().width;
      setCompact(w > 0 && w < GLOSSARY_COMPACT_MAX_WIDTH);
    };
    measure();
    if (typeof ResizeObserver === 'function') {
      const ro = new ResizeObserver(measure);
      ro.observe(el);
      return () => ro.disconnect();
    }
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [ref]);
  return compact;
}

export function GlossaryInspectorPanel(props: { compact: boolean; title: string; onClose: () => void; children: ReactNode }) {
  return (
    <aside className={props.compact ? 'glossary-sheet' : 'glossary-inspector'} aria-label={props.title}>
      <header className="glossary-inspector__head">
        <h3 className="glossary-inspector__title">{props.title}</h3>
        <button type="button" className="icon-btn" title="关闭检视器" aria-label="关闭检视器" onClick={props.onClose}>
          <IconX size={16} aria-hidden="true" />
        </button>
      </header>
      <div className="glossary-inspector__body">{props.children}</div>
    </aside>
  );
}

export const GLOSSARY_SORT_OPTIONS: ReadonlyArray<[GlossaryListSortMode, string]> = [
  ['updated', '更新时间'],
  ['pinyin-asc', '拼音 A→Z'],
  ['pinyin-desc', '拼音 Z→A'],
];

export function GlossarySortSelect(props: { value: GlossaryListSortMode; disabled: boolean; onChange: (v: GlossaryListSortMode) => void }) {
  return (
    <select
      className="field glossary-toolbar__select"
      aria-label="排序"
      value={props.value}
      disabled={props.disabled}
      onChange={(e) => props.onChange(e.target.value as GlossaryListSortMode)}
    >
      {GLOSSARY_SORT_OPTIONS.map(([id, label]) => (
        <option key={id} value={id}>
          {label}
        </option>
      ))}
    </select>
  );
}

export function GlossaryStatusLines({ status, error }: { status: string; error: string }) {
  return (
    <>
      {status ? (
        <p className="glossary-status" role="status">
          {status}
        </p>
      ) : null}
      {error ? (
        <p className="glossary-error" role="alert">
          {error}
        </p>
      ) : null}
    </>
  );
}

export function GlossaryToolbarOverflowMenu(props: { items: ContextMenuItem[]; disabled: boolean; onSelect: (key: string) => void }) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const button = useRef<HTMLButtonElement | null>(null);
  return (
    <>
      <button
        ref={button}
        type="button"
        className="btn"
        aria-haspopup="menu"
        aria-expanded={at !== null}
        disabled={props.disabled}
        onClick={() => {
          const r = button.current?.getBoundingClientRect();
          setAt(r ? { x: r.left, y: r.bottom + 4 } : { x: 0, y: 0 });
        }}
      >
        <IconDotsVertical size={16} aria-hidden="true" />
        更多操作
      </button>
      {at ? (
        <ContextMenu
          x={at.x}
          y={at.y}
          label="更多操作"
          items={props.items}
          onClose={() => setAt(null)}
          onSelect={(key) => {
            setAt(null);
            props.onSelect(key);
          }}
        />
      ) : null}
    </>
  );
}

/** A header check box whose third state follows a partial selection. */
export function IndeterminateCheckbox(props: { checked: boolean; indeterminate: boolean; disabled: boolean; label: string; onChange: (on: boolean) => void }) {
  const ref = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = props.indeterminate;
  }, [props.indeterminate]);
  return (
    <label className="glossary-check">
      <input ref={ref} type="checkbox" checked={props.checked} disabled={props.disabled} onChange={(e) => props.onChange(e.target.checked)} />
      <span>{props.label}</span>
    </label>
  );
}
