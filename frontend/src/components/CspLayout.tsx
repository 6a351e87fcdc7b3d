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

/** A ref callback that applies the declarations to the element under the declarative owner. */
export function useCspLayout<E extends Element>(declarations: LayoutDeclarations): (el: E | null) => void {
  const elRef = useRef<E | null>(null);
  const applied = useRef<LayoutDeclarations>({});
  const key = layoutKey(declarations);
  const latest = useRef(declarations);
  latest.current = declarations;

  const apply = useCallback((el: Element) => {
    const next = latest.current;
    const merged: Record<string, LayoutValue> = {};
    for (const k of Object.keys(applied.current)) merged[k] = null;
    Object.assign(merged, next);
    setCspLayoutRules(el, merged, DECLARATIVE_OWNER);
    applied.current = next;
  }, []);

  useLayoutEffect(() => {
    if (elRef.current) apply(elRef.current);
  }, [key, apply]);

  return useCallback(
    (el: E | null) => {
      const prev = elRef.current;
      if (prev && prev !== el) {
        clearCspLayoutRules(prev);
        applied.current = {};
      }
      elRef.current = el;
      if (el) apply(el);
    },
    [apply],
  );
}

/**
 * The same declarations written to the element's style object: for sizes
 * that change while a screen is open (a timeline's width at each zoom), where
 * a rewritten scope rule would restyle the whole document each time.
 */
export function useDirectLayoutStyle<E extends HTMLElement>(declarations: LayoutDeclarations): (el: E | null) => void {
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
    setDirectLayoutStyle(el, merged);
    applied.current = next;
  }, []);
  useLayoutEffect(() => {
    if (elRef.current) apply(elRef.current);
  }, [key, apply]);
  return useCallback(
    (el: E | null) => {
      elRef.current = el;
      if (el) apply(el);
    },
    [apply],
  );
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
