// The small building blocks every settings page uses: a titled group, a
// switch row, the banner-form-footer stack and the vendor chips.
import { useId, type ReactNode } from 'react';

export interface EnvPrefGroupShellProps {
  title: string;
  description?: ReactNode;
  children?: ReactNode;
  id?: string;
  className?: string;
}

export function EnvPrefGroupShell(p: EnvPrefGroupShellProps) {
  const autoId = useId();
  const headingId = `${p.id ?? autoId}-title`;
  return (
    <section className={`env-group${p.className ? ` ${p.className}` : ''}`} aria-labelledby={headingId} id={p.id}>
      <header className="env-group__header">
        <h3 className="env-group__title" id={headingId}>
          {p.title}
        </h3>
        {p.description ? <p className="env-group__description">{p.description}</p> : null}
      </header>
      <div className="env-group__body">{p.children}</div>
    </section>
  );
}

export interface EnvPrefSwitchRowProps {
  label: string;
  hint?: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}

export function EnvPrefSwitchRow(p: EnvPrefSwitchRowProps) {
  const id = useId();
  return (
    <div className="env-switch-row">
      <div className="env-switch-row__text">
        <label className="env-switch-row__label" htmlFor={id}>
          {p.label}
        </label>
        {p.hint ? (
          <p className="env-switch-row__hint" id={`${id}-hint`}>
            {p.hint}
          </p>
        ) : null}
      </div>
      <input
        id={id}
        type="checkbox"
        role="switch"
        className="env-switch"
        checked={p.checked}
        disabled={p.disabled}
        aria-describedby={p.hint ? `${id}-hint` : undefined}
        onChange={(e) => p.onChange(e.currentTarget.checked)}
      />
    </div>
  );
}

export interface EnvFlatConfigStackProps {
  banner?: ReactNode;
  middle?: ReactNode;
  form: ReactNode;
  footer?: ReactNode;
  trailingNote?: ReactNode;
}

/** Banner, optional middle part, form, optional footer and trailing note with even gaps. */
export function EnvFlatConfigStack(p: EnvFlatConfigStackProps) {
  return (
    <div className="env-flat-stack">
      {p.banner ?? null}
      {p.middle ?? null}
      {p.form}
      {p.footer ?? null}
      {p.trailingNote ? <p className="env-flat-stack__note">{p.trailingNote}</p> : null}
    </div>
  );
}

export interface EnvVendorChip<V extends string> {
  id: V;
  label: string;
  title?: string;
}

export interface EnvVendorChipsProps<V extends string> {
  label: string;
  chips: readonly EnvVendorChip<V>[];
  selected: V | null;
  onSelect: (id: V) => void;
  disabled?: boolean;
}

/** One chip per vendor; the selected one is outlined and bold. */
export function EnvVendorChips<V extends string>(p: EnvVendorChipsProps<V>) {
  return (
    <div className="env-vendor-chips" role="radiogroup" aria-label={p.label}>
      {p.chips.map((c) => (
        <button
          key={c.id}
          type="button"
          role="radio"
          aria-checked={c.id === p.selected}
          className={`env-vendor-chip${c.id === p.selected ? ' env-vendor-chip--selected' : ''}`}
          title={c.title}
          disabled={p.disabled}
          onClick={() => p.onSelect(c.id)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}
