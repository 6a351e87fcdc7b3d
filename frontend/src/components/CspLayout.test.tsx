import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { useDirectLayoutStyle } from './CspLayout';
import type { LayoutDeclarations } from '../utils/cspElementLayout';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Box({ layout }: { layout: LayoutDeclarations }) {
  return <div data-testid="box" ref={useDirectLayoutStyle<HTMLDivElement>(layout)} />;
}

describe('useDirectLayoutStyle', () => {
  it('writes the declarations to the style object, follows changes and drops what is no longer declared, without scope rules', () => {
    const host = document.createElement('div');
    const root = createRoot(host);
    const box = () => host.querySelector<HTMLDivElement>('[data-testid="box"]')!;
    act(() => root.render(<Box layout={{ width: 1, '--stage-height': '220px', transform: 'scaleY(0.5)' }} />));
    expect(box().style.width).toBe('1px');
    expect(box().style.getPropertyValue('--stage-height')).toBe('220px');
    expect(box().style.transform).toBe('scaleY(0.5)');
    act(() => root.render(<Box layout={{ width: 168_000, '--stage-height': '220px', transform: null }} />));
    expect(box().style.width).toBe('168000px');
    expect(box().style.transform).toBe('');
    act(() => root.render(<Box layout={{ height: 40 }} />));
    expect(box().style.width).toBe('');
    expect(box().style.getPropertyValue('--stage-height')).toBe('');
    expect(box().style.height).toBe('40px');
    expect(box().hasAttribute('data-csp-layout-id')).toBe(false);
    expect(document.head.querySelector('style[id^="velto-csp-scope-"]')).toBeNull();
    act(() => root.unmount());
  });
});
