// Computed layout of single elements without style attributes: each element
// gets a data-csp-layout-id and one nonce-carrying scope rule keyed on it.
// Several owners may contribute declarations; later slots win per property.
import { readCspScopeRules, removeCspScopeRules, upsertCspScopeRules } from './cspNonceStyleRegistry';

export type LayoutValue = string | number | null | undefined;
export type LayoutDeclarations = Readonly<Record<string, LayoutValue>>;

export const DECLARATIVE_OWNER = 'declarative';
export const IMPERATIVE_OWNER = 'imperative';
export const LAYOUT_ID_ATTRIBUTE = 'data-csp-layout-id';

const UNITLESS = new Set(['opacity', 'zIndex', 'fontWeight', 'lineHeight', 'flexGrow', 'flexShrink', 'order']);

const slotsByElement = new WeakMap<Element, Map<string, Map<string, string>>>();

/** camelCase to kebab-case; custom properties stay as they are. */
export function cssPropertyName(name: string): string {
  if (name.startsWith('--')) return name;
  const kebab = name.replace(/[A-Z]/g, (m) => `-${m.toLowerCase()}`);
  return kebab.startsWith('ms-') ? `-${kebab}` : kebab;
}

/** A declaration's text, or null when the value removes the property. */
export function cssValueText(name: string, value: LayoutValue): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return null;
    return UNITLESS.has(name) ? String(value) : `${value}px`;
  }
  return value.trim() === '' ? null : value;
}

function randomLayoutId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `csp-${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
}

function layoutIdOf(el: Element): string {
  let id = el.getAttribute(LAYOUT_ID_ATTRIBUTE);
  if (!id) {
    id = randomLayoutId();
    el.setAttribute(LAYOUT_ID_ATTRIBUTE, id);
  }
  return id;
}

function scopeIdOf(el: Element): string {
  return `layout-${layoutIdOf(el)}`;
}

function orderedOwners(slots: Map<string, Map<string, string>>): string[] {
  const rest = [...slots.keys()].filter((o) => o !== DECLARATIVE_OWNER && o !== IMPERATIVE_OWNER);
  return [DECLARATIVE_OWNER, IMPERATIVE_OWNER, ...rest].filter((o) => slots.has(o));
}

function writeElementScope(el: Element, slots: Map<string, Map<string, string>>): void {
  const merged = new Map<string, string>();
  for (const owner of orderedOwners(slots)) {
    for (const [prop, value] of slots.get(owner) ?? []) {
      merged.delete(prop); // keep the winning slot's position in the output
      merged.set(prop, value);
    }
  }
  const scopeId = scopeIdOf(el);
  if (merged.size === 0) {
    removeCspScopeRules(scopeId);
    return;
  }
  const body = [...merged].map(([p, v]) => `${p}:${v}`).join(';');
  upsertCspScopeRules(scopeId, `[${LAYOUT_ID_ATTRIBUTE}="${layoutIdOf(el)}"]{${body}}`);
}

/** Merges declarations into one owner's slot (empty values delete) and rewrites the element's rule. */
export function setCspLayoutRules(el: Element, declarations: LayoutDeclarations, owner: string = IMPERATIVE_OWNER): void {
  let slots = slotsByElement.get(el);
  if (!slots) {
    slots = new Map();
    slotsByElement.set(el, slots);
  }
  const slot = new Map(slots.get(owner) ?? []);
  for (const [name, value] of Object.entries(declarations)) {
    const prop = cssPropertyName(name);
    const text = cssValueText(name, value);
    if (text === null) slot.delete(prop);
    else slot.set(prop, text);
  }
  const before = slots.get(owner);
  if (before && sameEntries(before, slot)) return;
  if (slot.size === 0) slots.delete(owner);
  else slots.set(owner, slot);
  writeElementScope(el, slots);
}

function sameEntries(a: Map<string, string>, b: Map<string, string>): boolean {
  if (a.size !== b.size) return false;
  const ea = [...a];
  const eb = [...b];
  return ea.every(([k, v], i) => eb[i]?.[0] === k && eb[i]?.[1] === v);
}

/** Clears one owner's slot, or every slot when no owner is given. */
export function clearCspLayoutRules(el: Element, owner?: string): void {
  const slots = slotsByElement.get(el);
  if (!slots) return;
  if (owner === undefined) slots.clear();
  else if (!slots.delete(owner)) return;
  if (slots.size === 0) slotsByElement.delete(el);
  if (!el.hasAttribute(LAYOUT_ID_ATTRIBUTE)) return;
  writeElementScope(el, slots);
}

export function readCspLayoutRulesForElement(el: Element): string {
  if (!el.hasAttribute(LAYOUT_ID_ATTRIBUTE)) return '';
  return readCspScopeRules(scopeIdOf(el));
}

/**
 * Per-frame geometry (playhead, bands, ruler): written straight to the
 * element's style object, which the policy allows and which avoids the
 * whole-document style recalculation a rule rewrite costs.
 */
export function setDirectLayoutStyle(el: HTMLElement | SVGElement, declarations: LayoutDeclarations): void {
  for (const [name, value] of Object.entries(declarations)) {
    const prop = cssPropertyName(name);
    const text = cssValueText(name, value);
    if (text === null) el.style.removeProperty(prop);
    else el.style.setProperty(prop, text);
  }
}
