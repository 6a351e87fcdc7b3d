import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppErrorBoundary } from './AppErrorBoundary';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let failing = true;
function Fragile() {
  if (failing) throw new Error('render failed');
  return <p>工作区</p>;
}

afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

describe('AppErrorBoundary', () => {
  it('shows the error card and renders the frame again on 重试', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    act(() =>
      root.render(
        <AppErrorBoundary>
          <Fragile />
        </AppErrorBoundary>,
      ),
    );
    expect(host.querySelector('[role="alert"] h2')?.textContent).toBe('界面遇到问题');
    expect(host.textContent).toContain('应用遇到意外错误。你可以重试；若问题持续，请重启应用。');
    failing = false;
    const retry = host.querySelector('button');
    expect(retry?.textContent).toBe('重试');
    act(() => retry?.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    expect(host.textContent).toBe('工作区');
    act(() => root.unmount());
  });
});
