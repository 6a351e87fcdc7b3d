import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CompactConfirmDialog } from './CompactConfirmDialog';

declare global {
  // eslint-disable-next-line no-var
  var IS_REACT_ACT_ENVIRONMENT: boolean;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

function render(node: React.ReactNode): void {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root!.render(node));
}

const escape = () =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
  });

describe('confirmation dialogs', () => {
  it('closes only the upper of two open dialogs on Escape', () => {
    const lower = vi.fn();
    const upper = vi.fn();
    render(
      <>
        <CompactConfirmDialog id="lower" open title="下层" body="一" confirmLabel="确定" onConfirm={() => undefined} onCancel={lower} />
        <CompactConfirmDialog id="upper" open title="上层" body="二" confirmLabel="确定" onConfirm={() => undefined} onCancel={upper} />
      </>,
    );
    expect(document.querySelectorAll('[role="alertdialog"]')).toHaveLength(2);
    escape();
    expect(upper).toHaveBeenCalledTimes(1);
    expect(lower).not.toHaveBeenCalled();
  });

  it('takes the keyboard when it opens: its confirm button, or its cancel button while it cannot confirm', () => {
    const editor = document.createElement('div');
    editor.tabIndex = 0;
    document.body.appendChild(editor);
    editor.focus();
    render(<CompactConfirmDialog id="ask" open title="删除语段" body="确定？" confirmLabel="确认删除" danger onConfirm={() => undefined} onCancel={() => undefined} />);
    expect(document.activeElement?.textContent).toBe('确认删除');
    act(() => root?.unmount());
    editor.focus();
    render(<CompactConfirmDialog id="ask2" open confirmDisabled title="恢复" body="确定？" confirmLabel="恢复此版本" onConfirm={() => undefined} onCancel={() => undefined} />);
    expect(document.activeElement?.textContent).toBe('取消');
  });

  it('ignores Escape, the scrim and its cancel button while busy', () => {
    const cancel = vi.fn();
    render(<CompactConfirmDialog id="busy" open busy title="删除项目" body="确定？" confirmLabel="确认删除" danger onConfirm={() => undefined} onCancel={cancel} />);
    escape();
    act(() => (document.querySelector('.floating-panel-scrim') as HTMLElement).click());
    const cancelButton = [...document.querySelectorAll('button')].find((b) => b.textContent === '取消')!;
    expect(cancelButton.disabled).toBe(true);
    expect(cancel).not.toHaveBeenCalled();
    const panel = document.querySelector('[data-panel-id="busy"]')!;
    expect(panel.getAttribute('role')).toBe('alertdialog');
    expect(panel.querySelector('button[title="关闭 (Esc)"]')?.hasAttribute('disabled')).toBe(true);
  });
});
