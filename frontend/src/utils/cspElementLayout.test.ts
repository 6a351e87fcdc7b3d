import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  clearCspLayoutRules,
  readCspLayoutRulesForElement,
  setCspLayoutRules,
  setDirectLayoutStyle,
} from './cspElementLayout';
import {
  bootstrapCspStyleNonce,
  flushPendingCspScopeRules,
  pendingCspScopeCount,
  readCspScopeRules,
  setStyleNonceRequiredForTests,
  upsertCspScopeRules,
} from './cspNonceStyleRegistry';
import { readShellStyleCspNonce, readStyleNonceProbeState } from './shellStyleCspNonce';

const scopeElements = () => Array.from(document.head.querySelectorAll('style[id^="velto-csp-scope-"]'));

function setProbe(nonce: string | null): void {
  document.getElementById('velto-shell-style-csp-nonce')?.remove();
  if (nonce === null) return;
  const el = document.createElement('style');
  el.id = 'velto-shell-style-csp-nonce';
  el.setAttribute('nonce', nonce);
  document.head.prepend(el);
}

function ruleBody(el: Element): string {
  return /\{(.*)\}$/.exec(readCspLayoutRulesForElement(el))?.[1] ?? '';
}

beforeEach(() => {
  document.head.innerHTML = '';
  document.body.innerHTML = '';
  setStyleNonceRequiredForTests(false);
});

afterEach(() => setStyleNonceRequiredForTests(null));

describe('element layout rules', () => {
  it.each([
    [{ width: 0 }, 'width:0px'],
    [{ opacity: 0 }, 'opacity:0'],
    [{ zIndex: 5, flexGrow: 1, lineHeight: 1.4 }, 'z-index:5;flex-grow:1;line-height:1.4'],
    [{ marginTop: 12, transform: 'translateX(3px)' }, 'margin-top:12px;transform:translateX(3px)'],
    [{ '--band-left': '10%' }, '--band-left:10%'],
    [{ WebkitLineClamp: '2' }, '-webkit-line-clamp:2'],
  ])('%o gives %s', (decls, body) => {
    const el = document.createElement('div');
    setCspLayoutRules(el, decls);
    expect(ruleBody(el)).toBe(body);
    const id = el.getAttribute('data-csp-layout-id');
    expect(id).toBeTruthy();
    expect(readCspScopeRules(`layout-${id}`)).toBe(`[data-csp-layout-id="${id}"]{${body}}`);
  });

  it('lets the imperative owner win over the declarative one, then the named owners', () => {
    const el = document.createElement('div');
    setCspLayoutRules(el, { width: 100, height: 20 }, 'declarative');
    setCspLayoutRules(el, { width: 200 }, 'imperative');
    expect(ruleBody(el)).toBe('height:20px;width:200px');
    setCspLayoutRules(el, { height: 30 }, 'office-accent');
    expect(ruleBody(el)).toBe('width:200px;height:30px');
    clearCspLayoutRules(el, 'imperative');
    expect(ruleBody(el)).toBe('width:100px;height:30px');
  });

  it('removes a property for an empty value and the scope once nothing is left', () => {
    const el = document.createElement('div');
    setCspLayoutRules(el, { width: 10, left: 4 });
    setCspLayoutRules(el, { left: null, width: '' });
    expect(readCspLayoutRulesForElement(el)).toBe('');
    expect(scopeElements()).toHaveLength(0);
  });

  it('writes per-frame geometry to the style object, not to a scope', () => {
    const el = document.createElement('div');
    setDirectLayoutStyle(el, { transform: 'translateX(5px)', width: 3 });
    expect(el.style.getPropertyValue('transform')).toBe('translateX(5px)');
    expect(el.style.getPropertyValue('width')).toBe('3px');
    setDirectLayoutStyle(el, { width: null });
    expect(el.style.getPropertyValue('width')).toBe('');
    expect(scopeElements()).toHaveLength(0);
  });
});

describe('style nonce', () => {
  it.each<[string, () => void, string | null]>([
    ['probe element', () => setProbe('abc123'), 'abc123'],
    ['placeholder probe', () => setProbe('__SHELL_STYLE_NONCE__'), null],
    ['blank probe', () => setProbe('  '), null],
    [
      'policy meta after a placeholder probe',
      () => {
        setProbe('__SHELL_STYLE_NONCE__');
        const m = document.createElement('meta');
        m.setAttribute('http-equiv', 'Content-Security-Policy');
        m.setAttribute('content', "default-src 'self'; style-src 'self' 'nonce-fromMeta'");
        document.head.appendChild(m);
      },
      'fromMeta',
    ],
    [
      'any style element in the head',
      () => {
        const s = document.createElement('style');
        s.setAttribute('nonce', 'fromStyle');
        document.head.appendChild(s);
      },
      'fromStyle',
    ],
  ])('is read from %s', (_name, setup, expected) => {
    setup();
    expect(readShellStyleCspNonce()).toBe(expected);
  });

  it.each<[string | null, string]>([
    [null, 'no-probe'],
    ['', 'no-probe'],
    ['__SHELL_STYLE_NONCE__', 'placeholder'],
    ['r4nd0m', 'runtime'],
  ])('probe %s is reported as %s', (nonce, state) => {
    setProbe(nonce);
    expect(readStyleNonceProbeState()).toBe(state);
  });

  it('queues rules while a required nonce is missing and writes them with it once known', async () => {
    setStyleNonceRequiredForTests(true);
    setProbe('__SHELL_STYLE_NONCE__');
    upsertCspScopeRules('toast-bottom-inset', ' :root{--velto-toast-bottom:30px} ');
    expect(scopeElements()).toHaveLength(0);
    expect(pendingCspScopeCount()).toBe(1);
    expect(readCspScopeRules('toast-bottom-inset')).toBe(':root{--velto-toast-bottom:30px}');

    expect(await bootstrapCspStyleNonce(30)).toBe(false);
    setProbe('n0nce');
    flushPendingCspScopeRules();
    const [el] = scopeElements();
    expect(el?.id).toBe('velto-csp-scope-toast-bottom-inset');
    expect(el?.getAttribute('nonce')).toBe('n0nce');
    expect(pendingCspScopeCount()).toBe(0);
  });

  it('re-creates scope elements that carry another nonce', () => {
    setProbe('first');
    upsertCspScopeRules('a', '.a{color:red}');
    const before = scopeElements()[0];
    setProbe('second');
    flushPendingCspScopeRules();
    const after = scopeElements()[0];
    expect(after).not.toBe(before);
    expect(after?.getAttribute('nonce')).toBe('second');
    expect(after?.textContent).toBe('.a{color:red}');
  });

  it('resolves at once when no nonce is required', async () => {
    expect(await bootstrapCspStyleNonce()).toBe(true);
    upsertCspScopeRules('b', '.b{color:blue}');
    expect(scopeElements()[0]?.hasAttribute('nonce')).toBe(false);
    upsertCspScopeRules('b', '');
    expect(scopeElements()).toHaveLength(0);
  });
});
