// The waveform library writes its own style element inside a shadow root;
// under the release policy it needs the page's nonce like ours do.
import { readElementNonce, readShellStyleCspNonce } from './shellStyleCspNonce';

/** The library's creation options with the nonce added when one is known. */
export function withWaveSurferCspNonce<T extends object>(options: T): T & { cspNonce?: string } {
  const nonce = readShellStyleCspNonce();
  return nonce ? { ...options, cspNonce: nonce } : options;
}

/**
 * Gives the nonce to style elements inside the library's shadow root that
 * lack it; they are re-inserted because the policy is checked on insertion.
 */
export function applyWaveSurferShadowCspNonce(container: Element | null): void {
  const nonce = readShellStyleCspNonce();
  if (!nonce || !container) return;
  const roots: ShadowRoot[] = [];
  if (container.shadowRoot) roots.push(container.shadowRoot);
  for (const el of Array.from(container.querySelectorAll('*'))) if (el.shadowRoot) roots.push(el.shadowRoot);
  for (const root of roots) {
    for (const style of Array.from(root.querySelectorAll('style'))) {
      if (readElementNonce(style) === nonce) continue;
      const fresh = style.cloneNode(true) as HTMLStyleElement;
      fresh.setAttribute('nonce', nonce);
      style.replaceWith(fresh);
    }
  }
}
