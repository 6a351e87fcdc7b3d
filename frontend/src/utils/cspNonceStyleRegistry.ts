// Style rules the page writes itself: one nonce-carrying <style> element per
// scope in the head. The release policy refuses style attributes and style
// elements without the per-load nonce, so rules wait in a queue until the
// nonce is readable.
import { isReleaseBuild, isShellRuntime } from '../config/env';
import { readElementNonce, readShellStyleCspNonce } from './shellStyleCspNonce';

const SCOPE_ELEMENT_PREFIX = 'velto-csp-scope-';
const pending = new Map<string, string>();

// Set by tests only; null reads the page's runtime.
let nonceRequiredOverride: boolean | null = null;

/** Only the shell's release page carries a nonce; the development server has none. */
export function isStyleNonceRequired(): boolean {
  if (nonceRequiredOverride !== null) return nonceRequiredOverride;
  return isShellRuntime() && isReleaseBuild();
}

/** For tests: force the requirement on or off (null restores the default). */
export function setStyleNonceRequiredForTests(required: boolean | null): void {
  nonceRequiredOverride = required;
}

function scopeElementId(scopeId: string): string {
  return SCOPE_ELEMENT_PREFIX + scopeId;
}

function createScopeElement(scopeId: string, nonce: string | null, text: string): HTMLStyleElement {
  const el = document.createElement('style');
  el.id = scopeElementId(scopeId);
  // The nonce must be in place before the element is inserted: the policy is
  // checked when the sheet is created, not when the attribute changes later.
  if (nonce) el.setAttribute('nonce', nonce);
  el.textContent = text;
  document.head.appendChild(el);
  return el;
}

function writeScope(scopeId: string, text: string, nonce: string | null): void {
  pending.delete(scopeId);
  const existing = document.getElementById(scopeElementId(scopeId));
  if (!existing || (nonce && readElementNonce(existing) !== nonce)) {
    existing?.remove();
    createScopeElement(scopeId, nonce, text);
    return;
  }
  if (existing.textContent !== text) existing.textContent = text;
}

/** Writes (or, for an empty text, removes) the rules of one scope. */
export function upsertCspScopeRules(scopeId: string, ruleText: string): void {
  const text = ruleText.trim();
  if (text === '') {
    removeCspScopeRules(scopeId);
    return;
  }
  const nonce = readShellStyleCspNonce();
  if (!nonce && isStyleNonceRequired()) {
    pending.set(scopeId, text);
    return;
  }
  writeScope(scopeId, text, nonce);
}

export function removeCspScopeRules(scopeId: string): void {
  pending.delete(scopeId);
  document.getElementById(scopeElementId(scopeId))?.remove();
}

/** The applied rule text of a scope, else its queued text, else "". */
export function readCspScopeRules(scopeId: string): string {
  const el = document.getElementById(scopeElementId(scopeId));
  if (el) return el.textContent ?? '';
  return pending.get(scopeId) ?? '';
}

/**
 * Writes queued scopes once the nonce is readable, and repairs scope elements
 * that carry no nonce or another one.
 */
export function flushPendingCspScopeRules(): void {
  const nonce = readShellStyleCspNonce();
  if (!nonce && isStyleNonceRequired()) return;
  for (const [scopeId, text] of [...pending]) writeScope(scopeId, text, nonce);
  if (!nonce) return;
  for (const el of Array.from(document.head.querySelectorAll(`style[id^="${SCOPE_ELEMENT_PREFIX}"]`))) {
    if (readElementNonce(el) === nonce) continue;
    const scopeId = el.id.slice(SCOPE_ELEMENT_PREFIX.length);
    const text = el.textContent ?? '';
    el.remove();
    createScopeElement(scopeId, nonce, text);
  }
}

export function pendingCspScopeCount(): number {
  return pending.size;
}

const LATE_WATCH_MS = 10_000;

// Once per animation frame; a page that is not painted yet (a window still
// hidden) gets no frames, so a timer keeps the wait bounded.
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    if (typeof requestAnimationFrame === 'function') {
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      });
    }
  });
}

/**
 * Waits for the nonce before the first render. Resolves true when it was found
 * (or is not required); after maxWaitMs resolves false and keeps watching in
 * the background so that queued rules still apply once it appears.
 */
export async function bootstrapCspStyleNonce(maxWaitMs = 3_000): Promise<boolean> {
  if (!isStyleNonceRequired()) {
    flushPendingCspScopeRules();
    return true;
  }
  const start = performance.now();
  while (performance.now() - start < maxWaitMs) {
    if (readShellStyleCspNonce()) {
      flushPendingCspScopeRules();
      return true;
    }
    await nextFrame();
  }
  if (readShellStyleCspNonce()) {
    flushPendingCspScopeRules();
    return true;
  }
  if (isReleaseBuild()) console.warn('[csp] style nonce unavailable after bootstrap wait; layout fallbacks may apply');
  void (async () => {
    const lateStart = performance.now();
    while (performance.now() - lateStart < LATE_WATCH_MS) {
      await nextFrame();
      if (readShellStyleCspNonce()) {
        flushPendingCspScopeRules();
        return;
      }
    }
  })();
  return false;
}
