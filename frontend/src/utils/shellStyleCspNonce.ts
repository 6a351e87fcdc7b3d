// The per-load style nonce that the shell writes into index.html.

export const SHELL_STYLE_NONCE_PLACEHOLDER = '__SHELL_STYLE_NONCE__';
export const SHELL_STYLE_NONCE_PROBE_ID = 'velto-shell-style-csp-nonce';

function usable(value: string | null | undefined): string | null {
  const v = (value ?? '').trim();
  if (v === '' || v === SHELL_STYLE_NONCE_PLACEHOLDER) return null;
  return v;
}

/** The nonce of an element: browsers hide the attribute once applied, the property keeps it. */
export function readElementNonce(el: Element): string {
  const prop = (el as HTMLElement).nonce;
  if (typeof prop === 'string' && prop !== '') return prop;
  return el.getAttribute('nonce') ?? '';
}

/**
 * The nonce, read in order: the probe element (property, then attribute), a
 * 'nonce-…' source of a policy meta element, any style element or style-sheet
 * link in the head. The placeholder or a blank value counts as none.
 */
export function readShellStyleCspNonce(doc: Document = document): string | null {
  const probe = doc.getElementById(SHELL_STYLE_NONCE_PROBE_ID);
  if (probe) {
    const fromProp = usable((probe as HTMLElement).nonce);
    if (fromProp) return fromProp;
    const fromAttr = usable(probe.getAttribute('nonce'));
    if (fromAttr) return fromAttr;
  }
  for (const meta of Array.from(doc.querySelectorAll('meta[http-equiv]'))) {
    if ((meta.getAttribute('http-equiv') ?? '').toLowerCase() !== 'content-security-policy') continue;
    const m = /'nonce-([^']+)'/.exec(meta.getAttribute('content') ?? '');
    const fromMeta = usable(m?.[1]);
    if (fromMeta) return fromMeta;
  }
  const head = doc.head;
  if (head) {
    for (const el of Array.from(head.querySelectorAll('style, link[rel~="stylesheet"]'))) {
      const n = usable(readElementNonce(el));
      if (n) return n;
    }
  }
  return null;
}

export type StyleNonceProbeState = 'no-probe' | 'placeholder' | 'runtime';

/** What the probe element holds: nothing, the unreplaced placeholder, or a real nonce. */
export function readStyleNonceProbeState(doc: Document = document): StyleNonceProbeState {
  const probe = doc.getElementById(SHELL_STYLE_NONCE_PROBE_ID);
  if (!probe) return 'no-probe';
  const value = readElementNonce(probe).trim();
  if (value === '') return 'no-probe';
  if (value === SHELL_STYLE_NONCE_PLACEHOLDER) return 'placeholder';
  return 'runtime';
}
