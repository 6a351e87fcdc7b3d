// Computed sizes and positions given as declarations while rendering; they
// reach the page as nonce-carrying scope rules, never as style attributes.
import { createElement, useCallback, useLayoutEffect, useRef, type HTMLAttributes, type ReactNode } from 'react';
import {
  DECLARATIVE_OWNER,
  clearCspLayoutRules,
  setCspLayoutRules,
  setDirectLayoutStyle,
  type LayoutDeclarations,
  type LayoutValue,
} from '../utils/cspElementLayout';

function layoutKey(d: LayoutDeclarations): string {
  return JSON.stringify(Object.entries(d).filter(([, v]) => v !== undefined));
}

/**
 * A ref callback that writes the declarations to its element with `write`,
 * again whenever they change; a key dropped since the last write is written
 * as null, and `release` undoes the writes on an element the ref lets go of.
 */
function useLayoutWriter<E extends Element>(
  declarations: LayoutDeclarations,
  write: (el: E, declarations: Record<string, LayoutValue>) => void,
  release?: (el: E) => void,
): (el: E | null) => void {
  const elRef = useRef<E | null>(null);
  const applied = useRef<LayoutDeclarations>({});
  const key = layoutKey(declarations);
  const latest = useRef(declarations);
  latest.current = declarations;

  const apply = useCallback((el: E) => {
    const next = latest.current;
    const merged: Record<string, LayoutValue> = {};
    for (const k of Object.keys(applied.current)) merged[k] = null;
    Object.assign(merged, next);
    write(el, merged);
    applied.current = next;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    if (elRef.current) apply(elRef.current);
  }, [key, apply]);

  return useCallback(
    (el: E | null) => {
      const prev = elRef.current;
      if (release && prev && prev !== el) {
        release(prev);
        applied.current = {};
      }
      elRef.current = el;
      if (el) apply(el);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [apply],
  );
}

const writeScopeRules = (el: Element, d: Record<string, LayoutValue>) => setCspLayoutRules(el, d, DECLARATIVE_OWNER);

/** A ref callback that applies the declarations to the element under the declarative owner. */
export function useCspLayout<E extends Element>(declarations: LayoutDeclarations): (el: E | null) => void {
  return useLayoutWriter<E>(declarations, writeScopeRules, clearCspLayoutRules);
}

/**
 * The same declarations written to the element's style object: for sizes
 * that change while a screen is open (a timeline's width at each zoom), where
 * a rewritten scope rule would restyle the whole document each time.
 */
export function useDirectLayoutStyle<E extends HTMLElement>(declarations: LayoutDeclarations): (el: E | null) => void {
  return useLayoutWriter<E>(declarations, setDirectLayoutStyle);
}

type LayoutTag = 'div' | 'span' | 'section' | 'aside' | 'main' | 'header' | 'footer' | 'nav' | 'ul' | 'li';

export interface CspLayoutProps extends HTMLAttributes<HTMLElement> {
  as?: LayoutTag;
  layout: LayoutDeclarations;
  children?: ReactNode;
}

/** An element whose computed layout is given as declarations. */
export function CspLayout({ as = 'div', layout, children, ...rest }: CspLayoutProps) {
  const ref = useCspLayout<HTMLElement>(layout);
  return createElement(as, { ...rest, ref }, children);
}

export function clampPercent(percent: number): number {
  if (!Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, percent));
}

export interface CspProgressFillProps {
  percent: number;
  className?: string;
  label?: string;
}

/** A determinate bar: the full-width fill scaled horizontally from the left. */
export function CspProgressFill({ percent, className, label }: CspProgressFillProps) {
  const p = clampPercent(percent);
  return (
    <div
      className={className ? `csp-progress ${className}` : 'csp-progress'}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(p)}
      aria-label={label}
    >
      <CspLayout className="csp-progress__fill" layout={{ transform: `scaleX(${p / 100})` }} />
    </div>
  );
}
