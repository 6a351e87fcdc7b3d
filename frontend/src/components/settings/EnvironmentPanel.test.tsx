import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NO_ENVIRONMENT_FOCUS, bumpEnvironmentFocus, resolveEnvironmentFocusSection } from '../../config/environmentPanelNav';
import { EnvironmentPanel } from './EnvironmentPanel';
import { EnvPanelSelect } from './EnvPanelSelect';
import type { EnvironmentPageSlots } from './environmentPageSlots';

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

const page = () => document.querySelector('[data-env-page]')?.getAttribute('data-env-page');
const navButton = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>('.env-nav__item')].find((b) => b.textContent?.includes(label))!;

describe('focus counters', () => {
  it.each([
    [{ localAsr: 1, onlineStt: 0, llm: 0 }, 'local-asr'],
    [{ localAsr: 0, onlineStt: 2, llm: 0 }, 'online-stt'],
    [{ localAsr: 0, onlineStt: 0, llm: 1 }, 'llm'],
    // Two requests racing: the local-ASR counter wins.
    [{ localAsr: 1, onlineStt: 0, llm: 3 }, 'local-asr'],
    [NO_ENVIRONMENT_FOCUS, null],
  ] as const)('%o → %s', (counters, expected) => {
    expect(resolveEnvironmentFocusSection(counters)).toBe(expected);
  });

  it('opening for one section zeroes the other two', () => {
    expect(bumpEnvironmentFocus({ localAsr: 2, onlineStt: 1, llm: 0 }, 'llm')).toEqual({ localAsr: 0, onlineStt: 0, llm: 1 });
  });
});

describe('settings panel', () => {
  const mounted = vi.fn();
  const pages: EnvironmentPageSlots = {
    'online-stt': {
      render: (ctx) => {
        mounted('online-stt');
        return <p data-testid="online">在线页 {ctx.section}</p>;
      },
      useStatusTone: () => 'ok',
    },
    llm: { render: () => <p>LLM 页</p>, useStatusTone: () => 'error' },
  };

  it('opens on the local-ASR page with its placeholder, the page named by a focus counter, and switches by the navigation', () => {
    render(<EnvironmentPanel onClose={() => undefined} pages={pages} />);
    expect(document.querySelector('[data-panel-id="environment-v3"]')).not.toBeNull();
    expect(document.querySelector('.floating-panel__title')?.textContent).toBe('设置');
    expect(page()).toBe('local-asr');
    expect(document.querySelector('[data-env-placeholder="local-asr"]')).not.toBeNull();
    act(() => navButton('在线 STT').click());
    expect(page()).toBe('online-stt');
    expect(document.querySelector('[data-testid="online"]')?.textContent).toBe('在线页 online-stt');
    // Only the selected page is mounted.
    act(() => navButton('快捷键').click());
    expect(document.querySelector('[data-testid="online"]')).toBeNull();
  });

  it('follows a focus counter that changes while open', () => {
    const { rerender } = (() => {
      render(<EnvironmentPanel onClose={() => undefined} pages={pages} focus={{ localAsr: 0, onlineStt: 0, llm: 1 }} />);
      return { rerender: (n: React.ReactNode) => act(() => root!.render(n)) };
    })();
    expect(page()).toBe('llm');
    rerender(<EnvironmentPanel onClose={() => undefined} pages={pages} focus={{ localAsr: 0, onlineStt: 1, llm: 0 }} />);
    expect(page()).toBe('online-stt');
  });

  it('renders the page once on opening, and scrolls a focused section into view', () => {
    const renders = vi.fn();
    const scrolled = vi.fn();
    const slots: EnvironmentPageSlots = {
      'local-asr': { render: () => (renders(), <p>本机页</p>) },
      llm: { render: () => <p data-env-section-anchor="llm">LLM 页</p> },
    };
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    HTMLElement.prototype.scrollIntoView = scrolled;
    render(<EnvironmentPanel onClose={() => undefined} pages={slots} />);
    expect(renders).toHaveBeenCalledTimes(1);
    act(() => root!.render(<EnvironmentPanel onClose={() => undefined} pages={slots} focus={{ localAsr: 0, onlineStt: 0, llm: 1 }} />));
    expect(page()).toBe('llm');
    frames.forEach((cb) => cb(0));
    expect(scrolled).toHaveBeenCalledWith({ block: 'start' });
    vi.restoreAllMocks();
  });

  it('shows the status dots of the engine pages in their tones, "关于" at the bottom', () => {
    render(<EnvironmentPanel onClose={() => undefined} pages={pages} />);
    const tone = (label: string) => navButton(label).querySelector('.status-dot')?.getAttribute('data-tone');
    expect(tone('本机 ASR')).toBe('idle');
    expect(tone('在线 STT')).toBe('ok');
    expect(tone('LLM 配置')).toBe('error');
    expect(navButton('偏好设置').querySelector('.status-dot')).toBeNull();
    expect(document.querySelector('.env-nav__bottom')?.textContent).toContain('关于');
  });
});

describe('settings drop-down', () => {
  const key = (k: string) =>
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    });

  it('opens in the body, chooses by keyboard, and Escape closes the list but not the panel around it', () => {
    const onChange = vi.fn();
    const onClose = vi.fn();
    const pages: EnvironmentPageSlots = {
      'local-asr': {
        render: () => (
          <EnvPanelSelect label="界面缩放" value="1" options={[{ value: '1', label: '100%' }, { value: '1.1', label: '110%' }]} onChange={onChange} />
        ),
      },
    };
    render(<EnvironmentPanel onClose={onClose} pages={pages} />);
    const trigger = document.querySelector<HTMLButtonElement>('[role="combobox"]')!;
    act(() => trigger.focus());
    key('ArrowDown');
    const list = document.querySelector('[role="listbox"]')!;
    expect(list.parentElement).toBe(document.body);
    key('ArrowDown');
    key('Enter');
    expect(onChange).toHaveBeenCalledWith('1.1');
    expect(document.querySelector('[role="listbox"]')).toBeNull();
    key('ArrowDown');
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    });
    expect(document.querySelector('[role="listbox"]')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
