import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applyOfficeAccentColor } from '../../services/ui/officeAccentColor';
import type { EditorDisplayPrefsPort, EditorDisplayPrefsState } from '../../services/ui/editorDisplayPrefsPort';
import { EnvAppearanceSections } from './EnvAppearanceSections';
import { EnvEditorDisplaySection } from './EnvEditorDisplaySection';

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

/** A port over a plain record that clamps the height as the store does. */
function fakePort(): EditorDisplayPrefsPort & { state: EditorDisplayPrefsState } {
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((l) => l());
  const port = {
    state: {
      waveformHeightPx: 220,
      transcriptFontPx: 13,
      minimapEnabled: true,
      playbackScrollFollowMode: 'center' as const,
      globalPlaybackRate: 1,
      tabAdvanceLoopsSegment: false,
      transcriptPlaybackFollow: true,
    },
    read: () => ({ ...port.state }),
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    setWaveformHeightPx: vi.fn((px: number) => {
      port.state.waveformHeightPx = Math.min(280, Math.max(56, Math.round(px)));
      notify();
    }),
    setTranscriptFontPx: vi.fn(),
    setMinimapEnabled: vi.fn((on: boolean) => {
      port.state.minimapEnabled = on;
      notify();
    }),
    setPlaybackScrollFollowMode: vi.fn(),
    setGlobalPlaybackRate: vi.fn(),
    setTabAdvanceLoopsSegment: vi.fn(),
    setTranscriptPlaybackFollow: vi.fn(),
    resetLayoutDefaults: vi.fn(),
  };
  return port;
}

function heightField(): HTMLInputElement {
  return [...document.querySelectorAll<HTMLInputElement>('input')].find((i) => i.labels?.[0]?.textContent?.startsWith('波形高度'))!;
}

function typeInto(input: HTMLInputElement, text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('display preferences', () => {
  it('stores "300" as 280 on leaving the field; "abc" is dropped and the stored value shows again', () => {
    const port = fakePort();
    render(<EnvEditorDisplaySection port={port} />);
    const field = heightField();
    expect(field.labels?.[0]?.textContent).toBe('波形高度（56–280）');
    typeInto(field, '300');
    expect(port.setWaveformHeightPx).not.toHaveBeenCalled();
    act(() => field.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(port.setWaveformHeightPx).toHaveBeenCalledWith(280);
    expect(heightField().value).toBe('280');
    typeInto(heightField(), 'abc');
    act(() => heightField().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    act(() => heightField().dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(port.setWaveformHeightPx).toHaveBeenCalledTimes(1);
    expect(heightField().value).toBe('280');
  });

  it('follows a change made elsewhere and writes switches at once', () => {
    const port = fakePort();
    render(<EnvEditorDisplaySection port={port} />);
    act(() => port.setWaveformHeightPx(120));
    expect(heightField().value).toBe('120');
    const minimap = document.querySelector<HTMLInputElement>('input[role="switch"][aria-describedby]');
    const rows = [...document.querySelectorAll('.env-switch-row')];
    const minimapSwitch = rows.find((r) => r.textContent?.includes('显示波形总览条'))!.querySelector<HTMLInputElement>('input')!;
    expect(minimap).not.toBeNull();
    act(() => minimapSwitch.click());
    expect(port.setMinimapEnabled).toHaveBeenCalledWith(false);
    expect(minimapSwitch.checked).toBe(false);
  });
});

describe('appearance', () => {
  beforeEach(() => localStorage.clear());

  it('disables "重置" while the accent is the brand colour', () => {
    applyOfficeAccentColor('#c58a43');
    render(<EnvAppearanceSections />);
    const reset = [...document.querySelectorAll('button')].find((b) => b.textContent === '重置')!;
    expect(reset.disabled).toBe(true);
    act(() => {
      applyOfficeAccentColor('#0078d4');
    });
    expect(reset.disabled).toBe(false);
    act(() => reset.click());
    expect(localStorage.getItem('velto.office-accent-color.v2')).toBe('#c58a43');
    expect(reset.disabled).toBe(true);
  });
});
